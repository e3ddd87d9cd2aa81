/*
 * Cuts fields and numbers out of NUL-terminated text; the scans stop at the NUL, so a missing
 * separator or digit just ends the field there.
 */
#include "probenet/TextFields.h"

#include <cstring>

namespace zem::pnet {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

int ReadDigits(const char* text, std::int32_t* value) {
  std::uint32_t v = 0;  // unsigned: overlong digit runs wrap instead of overflowing
  int n = 0;
  while (text[n] >= '0' && text[n] <= '9') v = v * 10 + static_cast<std::uint32_t>(text[n++] - '0');
  *value = static_cast<std::int32_t>(v);
  return n;
}

}  // namespace

// "AB ,C" with size 8 stores "AB" and returns 4: the blank and the comma count as read.
int CopyField(const char* text, char* destination, std::size_t size) {
  int read = 0;
  std::size_t stored = 0;
  while (text[read] != '\0' && text[read] != ',') {
    if (stored < size) destination[stored++] = text[read];
    ++read;
  }
  while (stored > 1 && IsBlank(destination[stored - 1])) --stored;
  if (stored < size) destination[stored] = '\0';
  return text[read] == ',' ? read + 1 : read;
}

char* DupField(const char* text, const char** next, char separator) {
  std::size_t n = 0;
  while (text[n] != '\0' && text[n] != separator) ++n;
  // Set before the empty-field return, so a caller can step over empty fields.
  if (next) *next = text[n] == '\0' ? text + n : text + n + 1;
  if (n == 0) return nullptr;
  char* copy = new char[n + 1];
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

// "12.34" gives 1234, but "12.5" gives 12 * 100 + 5 = 1205, as the digits after the point are not
// scaled.
int ParseDecimal(const char* text, std::int32_t* value, int* point) {
  int read = ReadDigits(text, value);
  if (point) *point = 0;
  if (text[read] == '.') {
    std::int32_t fraction = 0;
    read += 1 + ReadDigits(text + read + 1, &fraction);
    *value = static_cast<std::int32_t>(static_cast<std::uint32_t>(*value) * 100u + static_cast<std::uint32_t>(fraction));
    if (point) *point = 1;
  }
  return read;
}

}  // namespace zem::pnet
