/*
 * Builds text fields in buffers the caller supplies. The fixed-width functions add no terminator
 * and return the position behind the field, so that the next field can start there; CopyTrimmed
 * does terminate.
 */
#include "protocols/FieldFormat.h"

#include <cstring>

#include "platform/os/Utf8.h"

namespace zem::protocols {

char* FormatDecimalField64(char* begin, std::uint64_t value, std::size_t width, char fill) {
  if (width == 0) return begin;
  char* p = begin + width;
  while (p > begin) {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  // Whatever is left of value did not fit: 1234 in width 3 has written "234" and leaves 1, so fill
  // '*' gives "***" and NUL keeps "234".
  if (value != 0 && fill != '\0') std::memset(begin, fill, width);
  return begin + width;
}

char* FormatDecimalField(char* begin, std::uint32_t value, std::size_t width, char fill) {
  return FormatDecimalField64(begin, value, width, fill);
}

char* FormatHexField(char* begin, std::uint32_t value, std::size_t width) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (char* p = begin + width; p > begin; value >>= 4) *--p = kDigits[value & 0xF];
  return begin + width;
}

char* FillChars(char* begin, std::size_t count, char ch) {
  if (count) std::memset(begin, ch, count);
  return begin + count;
}

std::size_t CopyTrimmed(char* destination, std::string_view text, std::size_t size) {
  if (size == 0) return 0;
  // The longest run of whole characters that leaves room for the terminator.
  std::size_t length = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t next = i;
    zem::os::DecodeUtf8(text, next);
    // With size 4 and "ab" before a three-byte character, next becomes 5, above 3, and only "ab"
    // is copied.
    if (next > size - 1) break;
    i = length = next;
  }
  while (length > 0 && (text[length - 1] == ' ' || (text[length - 1] >= '\t' && text[length - 1] <= '\r'))) --length;
  std::memcpy(destination, text.data(), length);
  destination[length] = '\0';
  return length;
}

}  // namespace zem::protocols
