// Base64 of RFC 4648 with "=" fill. Encoding gives one line (no line breaks); decoding
// skips blanks, the characters 7 to 13 and anything else outside the alphabet, and takes
// a short last group as filled with "=". The two buffers are kept between calls and only
// grow; each call's result stays valid until the next call of the same side.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zem::delivery {

class Base64Coder {
 public:
  Base64Coder() = default;
  ~Base64Coder() { Wipe(); }
  Base64Coder(const Base64Coder&) = delete;
  Base64Coder& operator=(const Base64Coder&) = delete;

  const std::string& Encode(const void* data, std::size_t length);
  const std::string& EncodeString(std::string_view text) { return Encode(text.data(), text.size()); }
  // The decoded bytes (a NUL follows them in the buffer, as in a C text).
  const std::string& Decode(const char* text, std::size_t length);
  const std::string& DecodeString(std::string_view text) { return Decode(text.data(), text.size()); }

  const std::string& Encoded() const { return encoded_; }
  const std::string& Decoded() const { return decoded_; }

  // Overwrites both buffers (after a secret went through the coder).
  void Wipe() noexcept;

 private:
  std::string encoded_;
  std::string decoded_;
};

}  // namespace zem::delivery
