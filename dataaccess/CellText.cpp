/*
 * Converts cell texts to numbers and dates and back, yielding zeros instead of errors for what
 * cannot be read.
 */
#include "dataaccess/CellText.h"

#include <charconv>
#include <cstdio>

namespace zem::dao {

double ParseDouble(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  // from_chars accepts a minus sign but no plus.
  if (i < s.size() && s[i] == '+') ++i;
  double d = 0;
  const auto r = std::from_chars(s.data() + i, s.data() + s.size(), d);
  return r.ec == std::errc() ? d : 0.0;
}

TDazDateTime ParseDateText(std::string_view s) {
  static constexpr std::size_t kPos[6] = {0, 5, 8, 11, 14, 17};
  std::int32_t f[6] = {};
  for (int k = 0; k < 6; ++k) {
    // Fields past the end stay 0: "2024-02-29" has 10 characters, so hour, minute and second, from
    // position 11 on, are 0.
    if (kPos[k] < s.size()) f[k] = ParseInteger<std::int32_t>(s.substr(kPos[k]));
  }
  return TDazDateTime{f[0], f[1], f[2], f[3], f[4], f[5]};
}

std::string DateText(const TDazDateTime& t) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.m_year, t.m_mon, t.m_mday, t.m_hour, t.m_min,
                t.m_sec);
  return buf;
}

bool AllZero(const TDazDateTime& t) {
  return t.m_year == 0 && t.m_mon == 0 && t.m_mday == 0 && t.m_hour == 0 && t.m_min == 0 && t.m_sec == 0;
}

}  // namespace zem::dao
