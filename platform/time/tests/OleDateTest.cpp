/*
 * Checks the conversions between calendar fields, FILETIMEs and OLE dates, which count days from
 * 1899-12-30 with the time of day as the fraction. FileTimeOf supplies the expected FILETIMEs
 * through CalendarToFileTime, and KnownDates ties that conversion to two fixed constants, so the
 * other tests can lean on it. Valid ranges, rounding and the untouched output on failure are
 * covered as well.
 */
#include "platform/time/OleDate.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/time/ZemTime.h"

namespace {

using zem::time::CalendarTime;

std::uint64_t FileTimeOf(std::uint16_t y, std::uint16_t mo, std::uint16_t d, std::uint16_t h,
                         std::uint16_t mi, std::uint16_t s, std::uint16_t ms = 0) {
  std::uint64_t ft = 0;
  CalendarTime c{y, mo, d, h, mi, s, ms};
  // EXPECT rather than ASSERT, because ASSERT_TRUE cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(zem::time::CalendarToFileTime(c, &ft));
  return ft;
}

// In the cases, -1.25 is day -1 plus a quarter day forwards, 1899-12-29 06:00, not 1.25 days back
// from the epoch.
TEST(OleDate, KnownDates) {
  struct Case {
    std::uint16_t y, mo, d, h, mi, s;
    double date;
  } cases[] = {
      {1899, 12, 30, 0, 0, 0, 0.0},
      {1899, 12, 31, 6, 0, 0, 1.25},
      {1899, 12, 29, 6, 0, 0, -1.25},  // before the epoch the fraction counts forwards
      {1900, 1, 1, 0, 0, 0, 2.0},
      {2000, 2, 29, 12, 0, 0, 36585.5},
      {1601, 1, 1, 0, 0, 0, -109205.0},
      {9999, 12, 31, 0, 0, 0, 2958465.0},
  };
  for (const Case& c : cases) {
    // No case expects 99, so a call that succeeds without writing is caught even where the date is
    // 0.0.
    double date = 99;
    ASSERT_TRUE(DateFromParts(c.y, c.mo, c.d, c.h, c.mi, c.s, &date)) << c.y;
    EXPECT_DOUBLE_EQ(date, c.date) << c.y << "-" << c.mo << "-" << c.d;
    std::uint64_t ft = 0;
    ASSERT_TRUE(VariantDateToFileTime(c.date, &ft));
    EXPECT_EQ(ft, FileTimeOf(c.y, c.mo, c.d, c.h, c.mi, c.s));
  }
  // 1999-01-01 is the base of the continuous time.
  EXPECT_EQ(FileTimeOf(1999, 1, 1, 0, 0, 0), zem::time::kFileTime1999);
  EXPECT_EQ(FileTimeOf(1970, 1, 1, 0, 0, 0), zem::time::kFileTimeUnixEpoch);
}

TEST(OleDate, DateFromPartsRejectsBadFields) {
  struct Case {
    std::uint16_t y, mo, d, h, mi, s;
  } bad[] = {
      {10000, 1, 1, 0, 0, 0}, {2023, 0, 1, 0, 0, 0}, {2023, 13, 1, 0, 0, 0}, {2023, 4, 31, 0, 0, 0},
      {2023, 2, 29, 0, 0, 0}, {1900, 2, 29, 0, 0, 0}, {2023, 1, 0, 0, 0, 0},  {2023, 1, 1, 24, 0, 0},
      {2023, 1, 1, 0, 60, 0}, {2023, 1, 1, 0, 0, 60},
  };
  for (const Case& c : bad) {
    double date = 7.0;
    EXPECT_FALSE(DateFromParts(c.y, c.mo, c.d, c.h, c.mi, c.s, &date)) << c.y << "-" << c.mo << "-" << c.d;
    EXPECT_EQ(date, 7.0);  // untouched
  }
  double date = 0;
  EXPECT_TRUE(DateFromParts(2024, 2, 29, 23, 59, 59, &date));
  // 2000 is a leap year as a multiple of 400, whereas 1900 in the list above is not.
  EXPECT_TRUE(DateFromParts(2000, 2, 29, 0, 0, 0, &date));
}

TEST(OleDate, FileTimeRoundTripsInWholeSeconds) {
  const std::uint64_t samples[] = {
      FileTimeOf(1601, 1, 1, 0, 0, 0),      FileTimeOf(1899, 12, 29, 23, 59, 59),
      FileTimeOf(1899, 12, 30, 0, 0, 1),    FileTimeOf(1999, 1, 1, 0, 0, 0),
      FileTimeOf(2024, 2, 29, 13, 45, 27),  FileTimeOf(2038, 1, 19, 3, 14, 8),
      FileTimeOf(9999, 12, 31, 23, 59, 59),
  };
  // Near year 9999 a double still resolves about 40 microseconds of a day, so rounding to whole
  // seconds gets the exact value back.
  for (std::uint64_t ft : samples) {
    double date = 0;
    ASSERT_TRUE(FileTimeToVariantDate(ft, &date)) << ft;
    std::uint64_t back = 0;
    ASSERT_TRUE(VariantDateToFileTime(date, &back)) << date;
    EXPECT_EQ(back, ft) << date;
  }
  // Milliseconds are dropped.
  double date = 0, whole = 0;
  ASSERT_TRUE(FileTimeToVariantDate(FileTimeOf(2024, 5, 6, 7, 8, 9, 999), &date));
  ASSERT_TRUE(FileTimeToVariantDate(FileTimeOf(2024, 5, 6, 7, 8, 9), &whole));
  EXPECT_EQ(date, whole);
}

TEST(OleDate, ConversionFailuresLeaveTheOutputAlone) {
  double date = 3.0;
  EXPECT_FALSE(FileTimeToVariantDate(0x8000000000000000ULL, &date));
  // FileTimeOf itself expects year 10000 to convert, so the refusal tested here is that of the
  // date conversion.
  EXPECT_FALSE(FileTimeToVariantDate(FileTimeOf(10000, 1, 1, 0, 0, 0), &date));
  EXPECT_EQ(date, 3.0);

  std::uint64_t ft = 5;
  EXPECT_FALSE(VariantDateToFileTime(std::nan(""), &ft));
  EXPECT_FALSE(VariantDateToFileTime(-200000.0, &ft));     // 1352: before 1601
  EXPECT_FALSE(VariantDateToFileTime(2958466.0, &ft));     // 10000-01-01
  EXPECT_FALSE(VariantDateToFileTime(2958465.999999999, &ft));  // rounds into 10000
  EXPECT_EQ(ft, 5u);
}

TEST(OleDate, RoundsToTheNearestSecond) {
  double date = 0;
  ASSERT_TRUE(DateFromParts(2020, 6, 1, 10, 0, 0, &date));
  std::uint64_t ft = 0;
  // Under half a second either way returns to 10:00:00, whereas FileTimeToVariantDate drops even
  // 999 ms instead of rounding up.
  ASSERT_TRUE(VariantDateToFileTime(date + 0.4 / 86400, &ft));
  EXPECT_EQ(ft, FileTimeOf(2020, 6, 1, 10, 0, 0));
  ASSERT_TRUE(VariantDateToFileTime(date - 0.4 / 86400, &ft));
  EXPECT_EQ(ft, FileTimeOf(2020, 6, 1, 10, 0, 0));
  ASSERT_TRUE(DateFromParts(2020, 5, 31, 23, 59, 59, &date));
  ASSERT_TRUE(VariantDateToFileTime(date + 0.7 / 86400, &ft));  // carries into the next day
  EXPECT_EQ(ft, FileTimeOf(2020, 6, 1, 0, 0, 0));
}

}  // namespace
