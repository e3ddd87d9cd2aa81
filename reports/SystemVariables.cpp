/*
 * Turns two clock readings into text: each file time is split into calendar fields, and
 * FormatTimePicture walks a date picture and then a time picture over them. The preference record
 * only selects the pictures, so both variables share one format and differ just in their clock.
 * Nothing is kept between calls.
 */
#include "reports/SystemVariables.h"

#include <cstdio>

#include "platform/os/Clock.h"
#include "platform/time/ZemTime.h"
#include "reports/UserPreferences.h"

namespace zem::reports {

namespace {

constexpr const char* kMonthAbbreviations[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::u16string AsciiText(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// The width is a minimum, not a limit: Digits(7, 2) gives "07" and Digits(2024, 1) gives "2024".
std::u16string Digits(int value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*d", width, value);
  return AsciiText(text);
}

// How many times the character at `at` repeats from there.
std::size_t RunLength(std::string_view picture, std::size_t at) {
  std::size_t n = 1;
  while (at + n < picture.size() && picture[at + n] == picture[at]) ++n;
  return n;
}

// Hours 0 and 12 both become 12, and 13 becomes 1.
int TwelveHour(int hour) {
  const int h = hour % 12;
  return h == 0 ? 12 : h;
}

}  // namespace

// A null record counts as style 0, which ends in the default picture like every code without a
// case.
std::string_view DatePicture(const UserPreferences* preferences) {
  switch (preferences ? preferences->dateStyle : 0) {
    case 1: return "MM/dd/yyyy";
    case 2: return "dd/MM/yyyy";
    case 3: return "yyyy/MM/dd";
    case 4: return "dd/MM/yyyy";
    default: return "yyyy, MMM, dd";
  }
}

std::string_view TimePicture(const UserPreferences* preferences) {
  switch (preferences ? preferences->timeStyle : 0) {
    case 0: return "hh':'mm':'ss tt";
    case 1: return "HH:mm:ss";
    default: return "hh:mm:ss";
  }
}

std::u16string FormatTimePicture(std::string_view picture, const zem::time::CalendarTime& time) {
  std::u16string out;
  // The length of a run of one letter picks its form, and the run is consumed whole: "yyyy, MMM,
  // dd" on 5 March 2024 gives "2024, Mar, 05".
  for (std::size_t at = 0; at < picture.size();) {
    const char c = picture[at];
    if (c == '\'') {
      const std::size_t end = picture.find('\'', at + 1);
      // Without a closing quote the rest of the picture is literal text; otherwise both quotes are
      // dropped.
      const std::size_t stop = end == std::string_view::npos ? picture.size() : end;
      out += AsciiText(picture.substr(at + 1, stop - at - 1));
      at = stop == picture.size() ? stop : stop + 1;
      continue;
    }
    const std::size_t n = RunLength(picture, at);
    switch (c) {
      case 'y': out += n >= 3 ? Digits(time.year, 4) : Digits(time.year % 100, n == 2 ? 2 : 1); break;
      case 'M':
        // Adding 11 maps month 3 to index 2, and keeps a month of 0 inside the table, at index 11.
        out += n >= 3 ? AsciiText(kMonthAbbreviations[(time.month + 11) % 12]) : Digits(time.month, n == 2 ? 2 : 1);
        break;
      case 'd': out += Digits(time.day, n >= 2 ? 2 : 1); break;
      case 'H': out += Digits(time.hour, n >= 2 ? 2 : 1); break;
      case 'h': out += Digits(TwelveHour(time.hour), n >= 2 ? 2 : 1); break;
      case 'm': out += Digits(time.minute, n >= 2 ? 2 : 1); break;
      case 's': out += Digits(time.second, n >= 2 ? 2 : 1); break;
      case 't': out += AsciiText(time.hour < 12 ? (n >= 2 ? "AM" : "A") : (n >= 2 ? "PM" : "P")); break;
      // The step through unsigned char keeps a byte above 0x7F from being sign-extended into
      // another code unit.
      default: out.append(n, static_cast<char16_t>(static_cast<unsigned char>(c))); break;
    }
    at += n;
  }
  return out;
}

std::vector<SystemVariable> MakeSystemVariables(const UserPreferences* preferences) {
  const auto text = [&](std::uint64_t fileTime) {
    zem::time::CalendarTime t;
    zem::time::FileTimeToCalendar(fileTime, &t);
    return FormatTimePicture(DatePicture(preferences), t) + u" " + FormatTimePicture(TimePicture(preferences), t);
  };
  return {{u"__LOCALDATETIME__", text(GetClassZEMTime().user.Value())},
          {u"__SYSTEMDATETIME__", text(zem::os::CurrentClock().UtcFileTime())}};
}

}  // namespace zem::reports
