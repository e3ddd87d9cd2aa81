/*
 * Writes numbers and dates into a caller's character buffer as fixed-width fields and returns the
 * position of the terminator, so calls can be chained. The date formatters go through
 * DateFields250, which splits the date into a Clock250 or refuses it; a refused date fills the
 * whole field with '?' or blanks, so later columns stay in place. The caller provides room for the
 * field and its NUL.
 */
#include "protocols/tls350/Tls250FieldFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/time/OleDate.h"
#include "protocols/tls350/TlsReplyBuilder.h"

namespace zem::protocols {
namespace {

constexpr const char* kUpperMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                          "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
// These widths must match the snprintf layouts below, because the blank fill for a refused date
// uses them: 9 + 12 = 21 with the year, 9 + 7 = 16 without.
constexpr int kTimeWidth = 9;       // " hh:mm AM"
constexpr int kYearDateWidth = 12;  // " MMM dd,yyyy"
constexpr int kDayDateWidth = 7;    // " MMM dd"
constexpr int kDisplayDateWidth = 22;

struct Clock250 {
  int year, month, day, hour, minute;
  unsigned Hour12() const { return static_cast<unsigned>(hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour)); }
  const char* Suffix() const { return hour < 12 ? "AM" : "PM"; }
  // Shifts months 1 to 12 to indexes 0 to 11: month 1 gives 12 % 12 = 0, month 12 gives 23 % 12 =
  // 11.
  const char* Month() const { return kUpperMonths[(month + 11) % 12]; }
};

bool DateFields250(double date, Clock250* out) {
  // Written as a negation so that NaN is refused too.
  if (!(date > 0)) return false;
  zem::time::CalendarTime t;
  if (!zem::time::OleDateToFields(date, &t)) return false;
  *out = {t.year, t.month, t.day, t.hour, t.minute};
  return true;
}

// Writes count + 1 bytes, the last being the NUL.
char* Fill250(char* position, int count, char c) {
  std::memset(position, c, static_cast<std::size_t>(count));
  position[count] = '\0';
  return position + count;
}

// The position after what snprintf wrote, room bytes at most (terminator included).
char* Written250(char* position, int written, int room) { return position + std::clamp(written, 0, room - 1); }

char* Stamp(char* position, const Clock250& t) {
  return Written250(position, std::snprintf(position, 9, "%02d%02d%02d%02d", t.month, t.day, t.hour, t.minute), 9);
}

}  // namespace

char* Cmd250Number(char* position, double value, int width, int decimals) {
  if (width <= 0) {
    position[0] = '\0';
    return position;
  }
  const double scaled = value * std::pow(10.0, decimals);
  // Tested after scaling, so a product that overflows to infinity is caught as well.
  if (!std::isfinite(scaled)) return Fill250(position, width, '?');
  char text[400];  // room for the largest finite double
  const int n = std::snprintf(text, sizeof text, "%0*.0f", width, scaled);
  // The width in the format is a minimum, so a longer number shows up as n above width.
  if (n < 0 || n > width) return Fill250(position, width, '?');
  std::memcpy(position, text, static_cast<std::size_t>(n) + 1);
  return position + n;
}

char* Cmd250NowStamp(char* position) {
  const auto t = CTlsReplyBuilder::LocalNow();
  return Stamp(position, {t.year, t.month, t.day, t.hour, t.minute});
}

char* FormatDateShort(char* position, double date) {
  Clock250 t{};
  if (!DateFields250(date, &t)) return Fill250(position, 8, '?');
  return Stamp(position, t);
}

char* FormatDisplayTime(char* position, double date, bool withYear) {
  Clock250 t{};
  if (!DateFields250(date, &t)) return Fill250(position, kTimeWidth + (withYear ? kYearDateWidth : kDayDateWidth), ' ');
  constexpr int kRoom = 40;
  const int n = withYear ? std::snprintf(position, kRoom, " %2u:%02u %s %3s %2d,%4d", t.Hour12(),
                                         static_cast<unsigned>(t.minute), t.Suffix(), t.Month(), t.day, t.year)
                         : std::snprintf(position, kRoom, " %2u:%02u %s %3s %2d", t.Hour12(),
                                         static_cast<unsigned>(t.minute), t.Suffix(), t.Month(), t.day);
  return Written250(position, n, kRoom);
}

char* FormatDisplayDate(char* position, double date) {
  Clock250 t{};
  if (!DateFields250(date, &t)) return Fill250(position, kDisplayDateWidth, ' ');
  constexpr int kRoom = 40;
  return Written250(position,
                    std::snprintf(position, kRoom, "%3s %2d, %4d  %2u:%02u %s", t.Month(), t.day, t.year, t.Hour12(),
                                  static_cast<unsigned>(t.minute), t.Suffix()),
                    kRoom);
}

}  // namespace zem::protocols
