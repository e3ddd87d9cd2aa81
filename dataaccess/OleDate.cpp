#include <cmath>
#include <cstdint>

#include "dataaccess/DaoTypes.h"

namespace zem::dao {
namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

const std::int64_t kEpoch = DaysFromCivil(1899, 12, 30);

bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

bool OleDateFromFields(int year, int month, int day, int hour, int minute, int second, double* out) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  const int mdays = kDays[month - 1] + (month == 2 && Leap(year) ? 1 : 0);
  if (day > mdays || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return false;
  const std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpoch;
  const double frac = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  *out = days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
  return true;
}

bool OleDateToFields(double date, TDazDateTime* out) {
  if (!std::isfinite(date) || date < -657434.0 || date >= 2958466.0) return false;
  std::int64_t days = static_cast<std::int64_t>(std::trunc(date));
  std::int64_t secs = std::llround(std::fabs(date - static_cast<double>(days)) * 86400.0);
  if (secs >= 86400) {
    secs -= 86400;
    days += 1;
  }
  int y, m, d;
  CivilFromDays(days + kEpoch, y, m, d);
  if (y > 9999) return false;
  out->m_year = y;
  out->m_mon = m;
  out->m_mday = d;
  out->m_hour = static_cast<int>(secs / 3600);
  out->m_min = static_cast<int>(secs / 60 % 60);
  out->m_sec = static_cast<int>(secs % 60);
  return true;
}

}  // namespace zem::dao
