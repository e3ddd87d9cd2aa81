/*
 * Converts between file times (100 ns units since 1601), DATE doubles and calendar fields. The
 * common ground is a day number counted from 1970-01-01, which two inverse helpers map to and from
 * year, month and day, and which two constants shift to the 1601 and 1899 epochs. File time to
 * DATE goes through calendar fields, while DATE to file time works on day numbers and uses the
 * calendar only to check the year.
 */
#include "platform/time/OleDate.h"

#include <cmath>

namespace zem::time {
namespace {

constexpr std::int64_t kUnitsPerSecond = 10'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

// Days since 1970-01-01 of a proleptic Gregorian date: days from the civil date, counted in
// 400-year eras that begin on 1 March (CivilFromDays is its inverse).
constexpr std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February belong to the previous counted year, which puts the leap day last.
  // 1970-01-01 thus becomes year 1969 with doy 306, and the result is 0.
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years, which keeps yoe within
  // 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Five months from March have 153 days, so the formula gives the days before a month: 31 for
  // April, 61 for May.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

constexpr void CivilFromDays(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. For the last day of an era, 146096 - 100 + 4 -
  // 1 = 145999 gives year 399, not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

constexpr std::int64_t kDays1601 = DaysFromCivil(1601, 1, 1);
constexpr std::int64_t kDays1899 = DaysFromCivil(1899, 12, 30);

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1..12, as it indexes the table; callers test the month earlier in the same condition.
unsigned MonthLength(unsigned y, unsigned m) {
  static constexpr unsigned kLen[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kLen[m - 1];
}

}  // namespace

bool FileTimeToCalendar(std::uint64_t fileTime, CalendarTime* out) {
  if (!out || fileTime >= 0x8000000000000000ULL) return false;
  // A millisecond is 10,000 units, and the remainder is dropped, not rounded.
  std::uint64_t totalMs = fileTime / 10'000;
  std::uint64_t secs = totalMs / 1000;
  std::int64_t days = static_cast<std::int64_t>(secs / kSecondsPerDay);
  std::uint64_t sod = secs % kSecondsPerDay;
  std::int64_t y;
  unsigned m, d;
  CivilFromDays(days + kDays1601, &y, &m, &d);
  // The largest accepted file time falls in year 30828, so the year fits 16 bits.
  out->year = static_cast<std::uint16_t>(y);
  out->month = static_cast<std::uint16_t>(m);
  out->day = static_cast<std::uint16_t>(d);
  out->hour = static_cast<std::uint16_t>(sod / 3600);
  out->minute = static_cast<std::uint16_t>(sod / 60 % 60);
  out->second = static_cast<std::uint16_t>(sod % 60);
  out->milliseconds = static_cast<std::uint16_t>(totalMs % 1000);
  return true;
}

bool OleDateFromFields(int year, int month, int day, int hour, int minute, int second, double* date) {
  if (!date || year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > static_cast<int>(MonthLength(static_cast<unsigned>(year), static_cast<unsigned>(month))) || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
    return false;
  }
  std::int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kDays1899;
  // Always below 1, as the largest sum is 86399. For 1899-12-28 18:00 days is -2 and the fraction
  // 0.75, stored as -2.75.
  double fraction = static_cast<double>(hour * 3600 + minute * 60 + second) / kSecondsPerDay;
  // Before the epoch the whole part counts back and the fraction forwards into that day.
  *date = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  return true;
}

bool OleDateToFields(double date, CalendarTime* out) {
  if (!out || !std::isfinite(date) || date < -657434.0 || date >= 2958466.0) return false;
  double whole = std::trunc(date);
  auto days = static_cast<std::int64_t>(whole);
  auto secs = static_cast<std::int64_t>(std::llround(std::fabs(date - whole) * kSecondsPerDay));
  // Rounding can reach a full day: 0.999999 gives 86400 seconds. The carry adds a day for negative
  // dates too, as their fraction also counts forwards.
  if (secs >= kSecondsPerDay) {
    secs -= kSecondsPerDay;
    days += 1;
  }
  std::int64_t y;
  unsigned m, d;
  CivilFromDays(days + kDays1899, &y, &m, &d);
  // The last half second of 9999 passes the first range check but is carried into year 10000.
  if (y < 100 || y > 9999) return false;
  out->year = static_cast<std::uint16_t>(y);
  out->month = static_cast<std::uint16_t>(m);
  out->day = static_cast<std::uint16_t>(d);
  out->hour = static_cast<std::uint16_t>(secs / 3600);
  out->minute = static_cast<std::uint16_t>(secs / 60 % 60);
  out->second = static_cast<std::uint16_t>(secs % 60);
  out->milliseconds = 0;
  return true;
}

bool CalendarToFileTime(const CalendarTime& in, std::uint64_t* fileTime) {
  // The year limit keeps the result within a signed 64-bit value.
  if (!fileTime || in.year < 1601 || in.year > 30827 || in.month < 1 || in.month > 12 ||
      in.day < 1 || in.day > MonthLength(in.year, in.month) || in.hour > 23 || in.minute > 59 ||
      in.second > 59 || in.milliseconds > 999) {
    return false;
  }
  std::int64_t days = DaysFromCivil(in.year, in.month, in.day) - kDays1601;
  std::int64_t secs = days * kSecondsPerDay + in.hour * 3600 + in.minute * 60 + in.second;
  *fileTime = static_cast<std::uint64_t>(secs * kUnitsPerSecond + in.milliseconds * 10'000LL);
  return true;
}

}  // namespace zem::time

bool DateFromParts(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour,
                   std::uint16_t minute, std::uint16_t second, double* date) {
  return zem::time::OleDateFromFields(year, month, day, hour, minute, second, date);
}

bool FileTimeToVariantDate(std::uint64_t fileTime, double* date) {
  zem::time::CalendarTime c;
  if (!zem::time::FileTimeToCalendar(fileTime, &c)) return false;
  // Years after 9999 pass the first step and are refused here.
  return DateFromParts(c.year, c.month, c.day, c.hour, c.minute, c.second, date);
}

bool VariantDateToFileTime(double date, std::uint64_t* fileTime) {
  using namespace zem::time;
  // 100-01-01 .. the end of 9999-12-31.
  if (!fileTime || std::isnan(date) || date < -657434.0 || date >= 2958466.0) return false;
  double whole = std::trunc(date);
  auto days = static_cast<std::int64_t>(whole);
  auto secs = static_cast<std::int64_t>(std::llround(std::fabs(date - whole) * kSecondsPerDay));
  if (secs >= kSecondsPerDay) {
    days += 1;
    secs = 0;
  }
  // Moves the count from the 1899 epoch to the 1601 one, 109205 days earlier: DATE 2.0 becomes day
  // 109207.
  std::int64_t since1601 = days + kDays1899 - kDays1601;
  // Must precede the unsigned cast below, which would turn a negative time into a huge one.
  if (since1601 < 0) return false;
  std::int64_t y;
  unsigned m, d;
  CivilFromDays(days + kDays1899, &y, &m, &d);
  if (y > 9999) return false;
  *fileTime = static_cast<std::uint64_t>((since1601 * kSecondsPerDay + secs) * kUnitsPerSecond);
  return true;
}
