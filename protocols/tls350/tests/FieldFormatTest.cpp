// The TLS report field formats as one table: each formatter's text (and where it ends),
// the code functions' values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "platform/time/OleDate.h"
#include "protocols/tls350/TlsFieldFormat.h"
#include "protocols/tls350/TlsText.h"

namespace zem::protocols::test {
namespace {

// Seconds are fixed at zero. A field set the conversion refuses is reported without stopping the
// test, because a helper that returns a value can use EXPECT but not ASSERT.
double Date(int year, int month, int day, int hour, int minute) {
  double d = 0;
  EXPECT_TRUE(zem::time::OleDateFromFields(year, month, day, hour, minute, 0, &d));
  return d;
}

// Runs a formatter on a buffer and checks that the returned position ends the text.
std::string Written(const std::function<char*(char*)>& format) {
  // Room for 63 characters and the terminator; the longest text in the table below is the 21
  // characters of date form 5.
  char buffer[64];
  // With the filler in place, a formatter that forgets its terminator leaves '#' at the returned
  // position instead of a zero byte that happened to be there.
  std::memset(buffer, '#', sizeof buffer);
  char* end = format(buffer);
  // The length comes from the returned pointer, not from a search for the terminator. A pointer
  // that stops short fails the check below, and one that runs past the terminator puts a NUL into
  // the text, which then differs from the expected one.
  const std::string text(buffer, static_cast<std::size_t>(end - buffer));
  EXPECT_EQ(*end, '\0') << text;
  return text;
}

// Dates that are zero, negative or NaN give blanks as wide as the filled form (8, 12, 15 or 21
// characters), so columns keep their place, while the unknown form 4 gives an empty text. Sensor
// codes are found anywhere in the text and with case respected: "5808-S" gives 3, "5808-s" falls
// back to 28.
TEST(TlsFieldFormat, EveryFormatterAndCode) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Hour 0 must print as 12 AM in the report forms but stay 00 in the computer date: 00:07 becomes
  // "12:07 AM" and "0007".
  const double midnight = Date(2026, 3, 5, 0, 7);
  // Hour 12 must stay 12 and turn to PM, not become 0.
  const double noon = Date(2026, 3, 5, 12, 30);
  const double evening = Date(2026, 12, 25, 23, 59);
  // Units per second in the SecondsBetween cases. The result drops the fraction towards zero (5 *
  // s + 9 gives 5, minus 1.5 seconds gives -1) and is held to the 32-bit range, even where the
  // difference itself would overflow 64 bits.
  constexpr std::int64_t s = 10'000'000;
  // Each got is computed while the array is being filled, so a failure inside Written is reported
  // before the loop starts and shows the text rather than the case's name.
  struct Case {
    const char* what;
    std::string got;
    std::string expected;
  } cases[] = {
      {"product 0", Written([](char* p) { return ProductCodeChar(p, 0); }), "0"},
      {"product 9", Written([](char* p) { return ProductCodeChar(p, 9); }), "9"},
      {"product 10", Written([](char* p) { return ProductCodeChar(p, 10); }), "A"},
      {"product 35", Written([](char* p) { return ProductCodeChar(p, 35); }), "Z"},
      {"product 36", Written([](char* p) { return ProductCodeChar(p, 36); }), "?"},
      {"product -1", Written([](char* p) { return ProductCodeChar(p, -1); }), "?"},
      {"float NaN", Written([&](char* p) { return FormatFloatHex(p, nan); }), "????????"},
      {"float 0", Written([](char* p) { return FormatFloatHex(p, 0.0); }), "00000000"},
      {"float 1", Written([](char* p) { return FormatFloatHex(p, 1.0); }), "3F800000"},
      {"float -2.5", Written([](char* p) { return FormatFloatHex(p, -2.5); }), "C0200000"},
      {"float beyond single", Written([](char* p) { return FormatFloatHex(p, 1e40); }), "7F800000"},
      {"date 1 midnight", Written([&](char* p) { return FormatReportDate(p, midnight, 1); }), " 3-05-26"},
      {"date 2 midnight", Written([&](char* p) { return FormatReportDate(p, midnight, 2); }), "Mar  5, 2026"},
      {"date 3 midnight", Written([&](char* p) { return FormatReportDate(p, midnight, 3); }), "Mar 05 12:07 AM"},
      {"date 5 midnight", Written([&](char* p) { return FormatReportDate(p, midnight, 5); }), "Mar  5, 2026 12:07 AM"},
      {"date 3 noon", Written([&](char* p) { return FormatReportDate(p, noon, 3); }), "Mar 05 12:30 PM"},
      {"date 5 evening", Written([&](char* p) { return FormatReportDate(p, evening, 5); }), "Dec 25, 2026 11:59 PM"},
      {"date 1 zero", Written([](char* p) { return FormatReportDate(p, 0.0, 1); }), std::string(8, ' ')},
      {"date 2 negative", Written([](char* p) { return FormatReportDate(p, -3.5, 2); }), std::string(12, ' ')},
      {"date 3 NaN", Written([&](char* p) { return FormatReportDate(p, nan, 3); }), std::string(15, ' ')},
      {"date 5 zero", Written([](char* p) { return FormatReportDate(p, 0.0, 5); }), std::string(21, ' ')},
      {"date form 4", Written([&](char* p) { return FormatReportDate(p, noon, 4); }), ""},
      {"time midnight", Written([&](char* p) { return FormatReportTime(p, midnight); }), "12:07 AM"},
      {"time noon", Written([&](char* p) { return FormatReportTime(p, noon); }), "12:30 PM"},
      {"time morning", Written([](char* p) { return FormatReportTime(p, Date(2026, 3, 5, 9, 5)); }), " 9:05 AM"},
      {"time evening", Written([&](char* p) { return FormatReportTime(p, evening); }), "11:59 PM"},
      {"time zero", Written([](char* p) { return FormatReportTime(p, 0.0); }), std::string(8, ' ')},
      {"computer date", Written([&](char* p) { return FormatComputerDate(p, midnight); }), "2603050007"},
      {"computer date evening", Written([&](char* p) { return FormatComputerDate(p, evening); }), "2612252359"},
      {"seconds", std::to_string(SecondsBetween(5 * s + 9, 0)), "5"},
      {"seconds negative", std::to_string(SecondsBetween(0, 15 * s / 10)), "-1"},
      {"seconds clamped up", std::to_string(SecondsBetween(3'000'000'000LL * s, 0)), "2147483647"},
      {"seconds clamped down", std::to_string(SecondsBetween(0, 3'000'000'000LL * s)), "-2147483648"},
      {"seconds past 64 bits", std::to_string(SecondsBetween(std::numeric_limits<std::int64_t>::max(),
                                                              std::numeric_limits<std::int64_t>::min())),
       "2147483647"},
      {"sensor 5813-", std::to_string(SensorTypeCode("TSP-5813-01")), "4"},
      {"sensor both", std::to_string(SensorTypeCode("5812-5813-")), "4"},
      {"sensor 5808-S", std::to_string(SensorTypeCode("5808-S")), "3"},
      {"sensor 5808- alone", std::to_string(SensorTypeCode("5808-X")), "28"},
      {"sensor 5809-", std::to_string(SensorTypeCode("x5809-")), "3"},
      {"sensor 5810-", std::to_string(SensorTypeCode("5810-")), "3"},
      {"sensor 5814-", std::to_string(SensorTypeCode("5814-2")), "3"},
      {"sensor case", std::to_string(SensorTypeCode("5808-s")), "28"},
      {"sensor empty", std::to_string(SensorTypeCode("")), "28"},
      {"category 1", std::to_string(LiquidSensorCategory(1)), "1"},
      {"category 18", std::to_string(LiquidSensorCategory(18)), "2"},
      {"category 2", std::to_string(LiquidSensorCategory(2)), "0"},
      {"category 0", std::to_string(LiquidSensorCategory(0)), "0"},
  };
  // EXPECT lets the remaining cases run after a mismatch.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// A piece keeps every byte in order, NULs included, while its buffer grows under
// fields, long formats and wide fields.
TEST(TlsText, KeepsTheByteOrderWhileItGrows) {
  TlsText out;
  std::string expected;
  // Each round adds five bytes, 1500 in all, so the text grows in small steps.
  for (int i = 0; i < 300; ++i) {
    // The view needs its explicit length, as a plain literal would end at the NUL. The formatter
    // writes eight digits but returns the position after the second, so Put must keep just what
    // lies before the returned pointer: for i = 1, "3F" out of "3F800000".
    out.Add('x').Add(std::string_view("\0y", 2)).Put(8, [&](char* p) { return FormatFloatHex(p, i) - 6; });
    // Eight digits and the terminator.
    char hex[9];
    FormatFloatHex(hex, i);
    expected += std::string("x\0y", 3) + std::string(hex, 2);
  }
  const std::string longText(1000, 'L');
  // The formatted piece alone is 1004 characters. Fixed pads on the left to its width, 12.345
  // becoming "  12.35", and a value too wide for its field is shown as nines: 1e9 in four places
  // gives "9999".
  out.Format("<%s>%d", longText.c_str(), 42).Blanks(3).Fixed(12.345, 7, 2).Fixed(1e9, 4, 1);
  expected += "<" + longText + ">42" + "   " + "  12.35" + "9999";
  // The size given to Put leaves out the terminator: the callback fills 200 bytes and still writes
  // a NUL at p[200], which must not end up in the text.
  out.Put(200, [](char* p) {
    std::memset(p, 'W', 200);
    p[200] = '\0';
    return p + 200;
  });
  expected += std::string(200, 'W');
  // Compared by length, so the embedded NULs and everything after them count.
  EXPECT_EQ(out.view(), expected);
  EXPECT_EQ(out.size(), expected.size());
  // The move must carry the whole text over; expected holds its own copy, so it can still be
  // compared afterwards.
  TlsText moved(std::move(out));
  EXPECT_EQ(moved.view(), expected);
  EXPECT_TRUE(out.empty());  // NOLINT(bugprone-use-after-move): a moved-from piece is empty and usable
  EXPECT_EQ(out.Add("again").view(), "again");
  moved.Clear();
  EXPECT_TRUE(moved.empty());
}

}  // namespace
}  // namespace zem::protocols::test
