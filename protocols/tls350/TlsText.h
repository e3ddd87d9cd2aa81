// TlsText: one piece of a TLS reply as the handlers build it, in a buffer that grows as
// needed; bytes stay in the order they were added (NUL bytes included). Fields are
// written in place at the end, so a piece costs no copies beyond its own bytes.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace zem::protocols {

class TlsText {
 public:
  TlsText() = default;
  TlsText(const TlsText&) = delete;
  TlsText& operator=(const TlsText&) = delete;
  // A moved-from piece is empty and usable.
  TlsText(TlsText&& other) noexcept { *this = std::move(other); }
  TlsText& operator=(TlsText&& other) noexcept {
    if (this != &other) {
      buffer_ = std::move(other.buffer_);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }

  void Clear() { size_ = 0; }
  TlsText& Add(std::string_view text) {
    if (!text.empty()) {
      Room(text.size());
      std::memcpy(buffer_.get() + size_, text.data(), text.size());
      size_ += text.size();
    }
    return *this;
  }
  TlsText& Add(char c) {
    Room(1);
    buffer_[size_++] = c;
    return *this;
  }
  // printf-style; the whole result is added, however long.
  TlsText& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // value as "%<width>.<precision>f", in exactly width characters: with fewer decimals
  // when it does not fit, at the largest magnitude that fits (all nines) when even
  // no decimals do not. NaN gives blanks.
  TlsText& Fixed(double value, int width, int precision);
  TlsText& Blanks(std::size_t count) {
    Room(count);
    std::memset(buffer_.get() + size_, ' ', count);
    size_ += count;
    return *this;
  }
  // Runs a field formatter of the kind "char* F(char* position, ...)" that writes at most
  // room bytes and a terminator; keeps what it wrote up to the position it returns.
  template <class Writer>
  TlsText& Put(std::size_t room, Writer&& write) {
    Room(room + 1);
    char* at = buffer_.get() + size_;
    const char* end = write(at);
    size_ += static_cast<std::size_t>(end - at);
    return *this;
  }

  const char* data() const { return buffer_ ? buffer_.get() : ""; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data(), size_}; }

 private:
  // Makes room for count more bytes after the end.
  void Room(std::size_t count) {
    if (capacity_ - size_ < count) Grow(count);
  }
  void Grow(std::size_t count);

  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace zem::protocols
