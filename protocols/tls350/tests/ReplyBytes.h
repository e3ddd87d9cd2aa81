// Reply fields computed apart from the builder: the checksum of a computer-format reply
// (the four hex digits that make the 16-bit sum of the bytes, each a signed 8-bit value,
// zero) and a number field (the single-precision bits of the value as eight hex digits).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace zem::protocols::test {

inline std::string ChecksumOf(const std::string& bytes) {
  std::uint16_t sum = 0;
  for (char c : bytes) sum = static_cast<std::uint16_t>(sum + static_cast<std::int8_t>(c));
  char text[5];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(static_cast<std::uint16_t>(-sum)));
  return text;
}

inline std::string FloatHexOf(double value) {
  const float f = static_cast<float>(value);
  std::uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(bits));
  return text;
}

}  // namespace zem::protocols::test
