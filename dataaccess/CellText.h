// The text forms of cell values: numbers read from a text as the platform's string
// conversions read them, and the "YYYY-MM-DD hh:mm:ss" form of a date and time.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "dataaccess/DaoTypes.h"

namespace zem::dao {

// White space as the C library classifies it in the "C" locale.
inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Decimal prefix of a text as the platform's string-to-long reads it: leading white
// space, a sign, digits; saturated at the limits of T; 0 without digits.
template <typename T>
T ParseInteger(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  using U = std::uint64_t;
  const U limit = neg ? static_cast<U>(std::numeric_limits<T>::max()) + 1 : static_cast<U>(std::numeric_limits<T>::max());
  U v = 0;
  bool over = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    const U digit = static_cast<U>(s[i] - '0');
    if (!over && v > (limit - digit) / 10) over = true;
    if (!over) v = v * 10 + digit;
  }
  if (over) v = limit;
  if (neg) return v == 0 ? 0 : static_cast<T>(-static_cast<std::int64_t>(v - 1) - 1);
  return static_cast<T>(v);
}

// The number at the start of a text (leading white space and a '+' skipped); 0.0 without one.
double ParseDouble(std::string_view s);

// The fields of "%04d-%02d-%02d %02d:%02d:%02d", each read from its fixed position.
TDazDateTime ParseDateText(std::string_view s);
std::string DateText(const TDazDateTime& t);
bool AllZero(const TDazDateTime& t);

}  // namespace zem::dao
