// The TLS-250 field formatters: the computer number field (a negative value keeps the
// field's width), the short and display dates with the 12-hour rule and month names.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "platform/time/OleDate.h"
#include "protocols/tls350/Tls250FieldFormat.h"

namespace zem::protocols::test {
namespace {

// EXPECT_TRUE rather than ASSERT_TRUE, because ASSERT needs a void function; a date that cannot be
// built therefore fails the running test but still returns a value.
double DateOf(int year, int month, int day, int hour, int minute) {
  double date = 0.0;
  EXPECT_TRUE(zem::time::OleDateFromFields(year, month, day, hour, minute, 0, &date));
  return date;
}

// Runs one formatter on a scratch buffer and returns what lies before the end pointer it hands
// back. The text and its terminator must fit in 64 characters.
template <class Writer>
std::string Written(Writer&& write) {
  char buffer[64];
  // On a zeroed buffer the terminator check below would pass even if the formatter wrote none.
  std::memset(buffer, 'x', sizeof buffer);
  const char* end = write(buffer);
  EXPECT_EQ(*end, '\0');
  return std::string(buffer, static_cast<std::size_t>(end - buffer));
}

// The decimal point is implied: 63.27 with two decimals becomes 6327, padded with zeros to 06327.
// What has no number or does not fit fills the whole width with question marks, so later fields
// keep their place.
TEST(Tls250Format, NumberFieldKeepsItsWidth) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double value;
    int width, decimals;
    const char* text;
  } const cases[] = {
      {63.27, 5, 2, "06327"},
      {-1.5, 4, 1, "-015"},  // the sign takes one of the four characters
      {-0.13, 3, 1, "-01"},
      {-999.9, 4, 1, "????"},  // -9999 does not fit
      {99999.5, 5, 0, "?????"},  // rounds to 100000
      {1234567, 6, 0, "??????"},
      {0.0, 3, 1, "000"},
      {kNaN, 3, 1, "???"},
      {std::numeric_limits<double>::infinity(), 4, 0, "????"},
      {1e300, 6, 2, "??????"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Written([&](char* p) { return Cmd250Number(p, c.value, c.width, c.decimals); }), c.text)
        << c.value << " width " << c.width;
}

// Hours 0 and 12 both show as 12, told apart by AM and PM. Date 0.0 counts as no date: question
// marks in the short form, blanks of the usual width in the display forms.
TEST(Tls250Format, DatesAndTimes) {
  struct Case {
    double date;
    const char* shortDate;
    const char* timeWithYear;
    const char* timeWithoutYear;
    const char* displayDate;
  } const cases[] = {
      {DateOf(2026, 3, 5, 0, 7), "03050007", " 12:07 AM MAR  5,2026", " 12:07 AM MAR  5", "MAR  5, 2026  12:07 AM"},
      {DateOf(2024, 6, 15, 12, 30), "06151230", " 12:30 PM JUN 15,2024", " 12:30 PM JUN 15", "JUN 15, 2024  12:30 PM"},
      {DateOf(2025, 12, 31, 23, 59), "12312359", " 11:59 PM DEC 31,2025", " 11:59 PM DEC 31", "DEC 31, 2025  11:59 PM"},
      {DateOf(2025, 1, 2, 9, 5), "01020905", "  9:05 AM JAN  2,2025", "  9:05 AM JAN  2", "JAN  2, 2025   9:05 AM"},
      {0.0, "????????", "                     ", "                ", "                      "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Written([&](char* p) { return FormatDateShort(p, c.date); }), c.shortDate);
    // The flag adds only the comma and year, five characters at the end.
    EXPECT_EQ(Written([&](char* p) { return FormatDisplayTime(p, c.date, true); }), c.timeWithYear);
    EXPECT_EQ(Written([&](char* p) { return FormatDisplayTime(p, c.date, false); }), c.timeWithoutYear);
    EXPECT_EQ(Written([&](char* p) { return FormatDisplayDate(p, c.date); }), c.displayDate);
  }
}

}  // namespace
}  // namespace zem::protocols::test
