// The field formatters and code functions of the TLS reports. A formatter writes at a
// position of a line buffer (NUL-terminated) and returns the position after what it
// wrote; dates are automation DATE values in local time.
#pragma once

#include <cstdint>
#include <string_view>

namespace zem::protocols {

// 0..9 → '0'..'9', 10..35 → 'A'..'Z', else '?'.
char* ProductCodeChar(char* position, int product);
// The value narrowed to single precision as eight upper-case hex digits; "????????" for NaN.
char* FormatFloatHex(char* position, double value);
// Forms 1 "%2d-%02d-%02d" (month, day, year - 2000), 2 "%3s %2d, %4d", 3 "%3s %02d
// %2d:%02d %2s", 5 "%3s %2d, %4d %2d:%02d %2s"; a date not above 0 gives blanks of the
// form's width (8, 12, 15, 21). Another form writes nothing.
char* FormatReportDate(char* position, double date, int form);
// "%2u:%02u %s" (12-hour clock); 8 blanks for a date not above 0.
char* FormatReportTime(char* position, double date);
// (later - earlier) of two 100-ns times in whole seconds, truncated toward zero and
// clamped to the signed 32-bit range.
int SecondsBetween(std::int64_t later, std::int64_t earlier);
// 4 for "5813-"; 3 for "5808-S", "5809-", "5810-", "5812-", "5814-"; else 28.
int SensorTypeCode(std::string_view model);
// YYMMDDhhmm of the date.
char* FormatComputerDate(char* position, double date);
// Location 1 → 1, 18 → 2, else 0.
int LiquidSensorCategory(int location);

}  // namespace zem::protocols
