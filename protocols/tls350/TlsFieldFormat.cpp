/*
 * Turns dates, numbers and codes into the fixed-width text of report lines. The formatters write
 * at a given position and return the position of the closing NUL, so calls can be chained and the
 * next field overwrites that NUL. The caller's buffer must have room for the field and the NUL;
 * the sizes given to snprintf here are limits of each format, not of that buffer. Dates go through
 * Broken, which splits them into calendar fields or reports that they have none.
 */
#include "protocols/tls350/TlsFieldFormat.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <limits>

#include "platform/time/OleDate.h"
#include "protocols/FieldFormat.h"

namespace zem::protocols {
namespace {

constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

struct Fields {
  int year, month, day, hour, minute;
  // Hour 0 becomes 12 and hour 13 becomes 1; with Suffix, 0:05 reads 12:05 AM and 12:05 reads
  // 12:05 PM.
  int Hour12() const { return hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour); }
  const char* Suffix() const { return hour < 12 ? "AM" : "PM"; }
  const char* Month() const { return kMonthNames[(month + 11) % 12]; }
};

// False for dates not above 0 and for dates without a calendar form.
bool Broken(double date, Fields* f) {
  // Written as a negation so that NaN, which compares false with everything, is turned away too.
  if (!(date > 0)) return false;
  zem::time::CalendarTime t;
  if (!zem::time::OleDateToFields(date, &t)) return false;
  *f = {t.year, t.month, t.day, t.hour, t.minute};
  return true;
}

char* Blanks(char* position, std::size_t count) {
  std::memset(position, ' ', count);
  position[count] = '\0';
  return position + count;
}

// The position after what snprintf wrote into room bytes.
char* After(char* position, int written, std::size_t room) {
  return position + (written > 0 ? std::min<std::size_t>(static_cast<std::size_t>(written), room - 1) : 0);
}

}  // namespace

char* ProductCodeChar(char* position, int product) {
  char c = '?';
  if (product >= 0 && product <= 9) c = static_cast<char>('0' + product);
  else if (product >= 10 && product <= 35) c = static_cast<char>('A' + product - 10);
  position[0] = c;
  position[1] = '\0';
  return position + 1;
}

char* FormatFloatHex(char* position, double value) {
  if (std::isnan(value)) {
    // Nine bytes: the eight question marks and the NUL.
    std::memcpy(position, "????????", 9);
    return position + 8;
  }
  const float narrow = static_cast<float>(value);
  std::uint32_t bits = 0;
  // Copies the bit pattern instead of converting the number, so 1.0 gives "3F800000".
  std::memcpy(&bits, &narrow, sizeof bits);
  char* end = FormatHexField(position, bits, 8);
  *end = '\0';
  return end;
}

char* FormatReportDate(char* position, double date, int form) {
  static constexpr std::size_t kWidth[6] = {0, 8, 12, 15, 0, 21};
  // Width 0 marks form 4 as unused, so it is treated like a form outside 1 to 5.
  if (form < 1 || form > 5 || kWidth[form] == 0) {
    position[0] = '\0';
    return position;
  }
  Fields f{};
  if (!Broken(date, &f)) return Blanks(position, kWidth[form]);
  switch (form) {
    // 26 March 2018 gives " 3-26-18", eight characters like the blanks that stand in for a missing
    // date.
    case 1: return After(position, std::snprintf(position, 16, "%2d-%02d-%02d", f.month, f.day, f.year - 2000), 16);
    case 2: return After(position, std::snprintf(position, 24, "%3s %2d, %4d", f.Month(), f.day, f.year), 24);
    case 3: return After(position, std::snprintf(position, 24, "%3s %02d %2d:%02d %2s", f.Month(), f.day, f.Hour12(), f.minute, f.Suffix()), 24);
    default:
      return After(position, std::snprintf(position, 32, "%3s %2d, %4d %2d:%02d %2s", f.Month(), f.day, f.year, f.Hour12(), f.minute,
                   f.Suffix()), 32);
  }
}

char* FormatReportTime(char* position, double date) {
  Fields f{};
  if (!Broken(date, &f)) return Blanks(position, 8);
  return After(position, std::snprintf(position, 16, "%2u:%02u %s", static_cast<unsigned>(f.Hour12()), static_cast<unsigned>(f.minute),
               f.Suffix()), 16);
}

int SecondsBetween(std::int64_t later, std::int64_t earlier) {
  std::int64_t units = 0;
  // A difference beyond 64 bits is beyond 32 bits of seconds too.
  if (__builtin_sub_overflow(later, earlier, &units))
    return later > earlier ? std::numeric_limits<std::int32_t>::max() : std::numeric_limits<std::int32_t>::min();
  // There are 10,000,000 units of 100 ns in a second, and division drops the fraction: 19,999,999
  // units give 1 and -19,999,999 give -1.
  const std::int64_t seconds = units / 10'000'000;
  if (seconds > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (seconds < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<int>(seconds);
}

int SensorTypeCode(std::string_view model) {
  // Tested first, so a model that holds this code and one of those below gives 4.
  if (model.find("5813-") != std::string_view::npos) return 4;
  for (const char* code : {"5808-S", "5809-", "5810-", "5812-", "5814-"})
    if (model.find(code) != std::string_view::npos) return 3;
  return 28;
}

char* FormatComputerDate(char* position, double date) {
  Fields f{};
  // A date without calendar fields gives ten zeros here, not blanks: year 2000 less 2000 is 0,
  // like the other four fields.
  if (!Broken(date, &f)) f = {2000, 0, 0, 0, 0};
  return After(position, std::snprintf(position, 16, "%02d%02d%02d%02d%02d", f.year - 2000, f.month, f.day, f.hour, f.minute), 16);
}

int LiquidSensorCategory(int location) {
  if (location == 1) return 1;
  if (location == 18) return 2;
  return 0;
}

}  // namespace zem::protocols
