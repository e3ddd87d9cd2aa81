// The checksum of a computer-format reply, computed apart from the builder: the four hex
// digits that make the 16-bit sum of the bytes (each a signed 8-bit value) zero.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zem::protocols::test {

inline std::string ChecksumOf(const std::string& bytes) {
  std::uint16_t sum = 0;
  for (char c : bytes) sum = static_cast<std::uint16_t>(sum + static_cast<std::int8_t>(c));
  char text[5];
  std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(static_cast<std::uint16_t>(-sum)));
  return text;
}

}  // namespace zem::protocols::test
