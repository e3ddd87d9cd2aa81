// The field formatters of the TLS-250 replies. Like those of TlsFieldFormat.h, each writes
// at a position of a line buffer (NUL-terminated) and returns the position after what it
// wrote; dates are automation DATE values in local time. Month names are upper case.
#pragma once

namespace zem::protocols {

// The computer form's number: value × 10^decimals rounded, zero-padded to width ("%0*.0f";
// a minus sign takes one of the width's characters). NaN, or a number longer than the
// field, gives width '?'. Writes exactly width characters.
char* Cmd250Number(char* position, double value, int width, int decimals);
// The local time now as MMDDhhmm.
char* Cmd250NowStamp(char* position);
// The date as MMDDhhmm; eight '?' for a date not above 0 or without a calendar form.
char* FormatDateShort(char* position, double date);
// " h:mm AM" (" %2u:%02u %s", 12-hour clock), then " MMM dd,yyyy" with the year or
// " MMM dd" without; blanks of that width (21 or 16) for a date not above 0.
char* FormatDisplayTime(char* position, double date, bool withYear);
// "MMM dd, yyyy" then "  h:mm AM" (22 characters); blanks for a date not above 0.
char* FormatDisplayDate(char* position, double date);

}  // namespace zem::protocols
