// TlsText: one piece of a TLS reply as the handlers build it, in a buffer that grows as
// needed; bytes stay in the order they were added (NUL bytes included).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zem::protocols {

class TlsText {
 public:
  void Clear() { s_.clear(); }
  TlsText& Add(std::string_view text) {
    s_.append(text);
    return *this;
  }
  TlsText& Add(char c) {
    s_.push_back(c);
    return *this;
  }
  // printf-style; the whole result is added, however long.
  TlsText& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // value as "%<width>.<precision>f", in exactly width characters: with fewer decimals
  // when it does not fit, at the largest magnitude that fits (all nines) when even
  // no decimals do not. NaN gives blanks.
  TlsText& Fixed(double value, int width, int precision);
  TlsText& Blanks(std::size_t count) {
    s_.append(count, ' ');
    return *this;
  }
  // Runs a field formatter of the kind "char* F(char* position, ...)" that writes at most
  // room bytes and a terminator; keeps what it wrote up to the position it returns.
  template <class Writer>
  TlsText& Put(std::size_t room, Writer&& write) {
    const std::size_t at = s_.size();
    s_.resize(at + room + 1);
    char* end = write(s_.data() + at);
    s_.resize(static_cast<std::size_t>(end - s_.data()));
    return *this;
  }

  const char* data() const { return s_.data(); }
  std::size_t size() const { return s_.size(); }
  bool empty() const { return s_.empty(); }
  std::string_view view() const { return s_; }

 private:
  std::string s_;
};

}  // namespace zem::protocols
