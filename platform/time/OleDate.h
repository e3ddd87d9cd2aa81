// Automation DATE values and their conversion from and to the FILETIME form.
//
// A DATE is a double: whole days since 1899-12-30 00:00, plus the time of day as a
// fraction of a day. Before 1899-12-30 the whole part is negative and the fraction still
// counts forwards into that day, so -1.25 is 1899-12-29 06:00. Conversions are in whole
// seconds; no time zone is applied (a local FILETIME gives a local DATE).
#pragma once

#include <cstdint>

namespace zem::time {

// Calendar fields of a FILETIME (as the platform's SYSTEMTIME, without day of week).
struct CalendarTime {
  std::uint16_t year = 1601;
  std::uint16_t month = 1;
  std::uint16_t day = 1;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t milliseconds = 0;
};

// Fails for file times of 2^63 and above.
bool FileTimeToCalendar(std::uint64_t fileTime, CalendarTime* out);

// The one conversion between a DATE and its calendar fields, for every user of DATEs.
// Fields to DATE: false (DATE untouched) unless 100 <= year <= 9999, month 1..12, day
// 1..length of the month, hour <= 23, minute and second <= 59.
bool OleDateFromFields(int year, int month, int day, int hour, int minute, int second, double* date);
// DATE to fields, rounded to the nearest second (milliseconds 0): false (fields
// untouched) for NaN and dates outside 100-01-01 .. 9999-12-31 23:59:59.
bool OleDateToFields(double date, CalendarTime* out);
// Fails for fields out of range or years outside 1601..30827.
bool CalendarToFileTime(const CalendarTime& in, std::uint64_t* fileTime);

}  // namespace zem::time

// Stores the DATE and returns true when 100 <= year <= 9999, month 1..12, day 1..length of the
// month (Gregorian leap years), hour <= 23, minute and second <= 59; else false and the
// DATE is left untouched.
bool DateFromParts(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour,
                   std::uint16_t minute, std::uint16_t second, double* date);

// FILETIME to DATE in whole seconds (milliseconds dropped). On failure (a time that has
// no calendar form or lies after 9999) returns false and leaves the DATE untouched.
bool FileTimeToVariantDate(std::uint64_t fileTime, double* date);

// DATE to FILETIME, the DATE rounded to the nearest second. Fails (false, file time
// untouched) for NaN, dates outside 100-01-01..9999-12-31 and dates before 1601.
bool VariantDateToFileTime(double date, std::uint64_t* fileTime);
