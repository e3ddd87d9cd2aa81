// The two system variables of a template run: __LOCALDATETIME__ and __SYSTEMDATETIME__,
// the local and the UTC time of the clock seam in the user's date and time pictures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/time/OleDate.h"

namespace zem::reports {

struct UserPreferences;

struct SystemVariable {
  std::u16string name;
  std::u16string value;
};

// The date picture of a date-format code and the time picture of a time-format code
// (no record: the pictures of codes 0).
std::string_view DatePicture(const UserPreferences* preferences);
std::string_view TimePicture(const UserPreferences* preferences);

// A date or time picture of the default (English) locale: yyyy, MMM, MM, dd, HH, hh, mm,
// ss, tt and quoted literals ('...'); other characters stand as they are.
std::u16string FormatTimePicture(std::string_view picture, const zem::time::CalendarTime& time);

// __LOCALDATETIME__ then __SYSTEMDATETIME__: each clock's date, a blank and its time.
std::vector<SystemVariable> MakeSystemVariables(const UserPreferences* preferences);

}  // namespace zem::reports
