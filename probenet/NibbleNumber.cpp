/*
 * Converts 32-bit values to and from nibble text, in which 0x1AF is "1:?".
 */
#include "probenet/NibbleNumber.h"

namespace zem::pnet {

int FormatNibbleNumber(char* destination, std::uint32_t value) {
  int nibbles = 1;
  while (nibbles < 8 && (value >> (4 * nibbles)) != 0) ++nibbles;
  for (int i = 0; i < nibbles; ++i)
    destination[i] = static_cast<char>(0x30 + ((value >> (4 * (nibbles - 1 - i))) & 0xF));
  destination[nibbles] = '\0';
  return nibbles;
}

int ParseNibbleNumber(const char* text, std::uint32_t* value) {
  std::uint32_t v = 0;
  int read = 0;
  while (read < 8 && text[read] != '\0' && text[read] != ',' && text[read] != '/') {
    // Only the low four bits count, so ':' (0x3A) gives 10; other characters are not rejected.
    // Empty text gives 0.
    v = v * 16 + (static_cast<unsigned char>(text[read]) & 0xF);
    ++read;
  }
  *value = v;
  return text[read] != '\0' ? read + 1 : read;
}

}  // namespace zem::pnet
