// A user's report preferences: units, date and time styles, decimal separator, language
// and printed copies, read from the user table (tb_passwd.pwd_preference).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/HResult.h"

namespace zem::reports {

// A fresh record holds the generation's start values, which are also the source units
// of templates.
struct UserPreferences {
  std::int32_t pressureUnit = 0;     // 0 kPa, 1 PSI
  std::int32_t volumeUnit = 2;       // 0 US gallons, 1 imperial gallons, 2 litres
  std::int32_t lengthUnit = 1;       // 0 inch, 1 centimetre, 2 millimetre
  std::int32_t temperatureUnit = 1;  // 0 Fahrenheit, 1 Celsius
  std::int32_t timeStyle = 1;
  std::int32_t weightUnit = 1;  // 0 pound, 1 kilogram
  std::int32_t dateStyle = 3;
  char16_t decimalSeparator = u'.';
  std::int32_t precision = 2;
  std::u16string language;  // at most 31 characters: "C" or a language code
  std::int32_t copies = 1;  // printed copies of a printer spool line
  // The page renderer's own fields.
  std::int32_t pageWidth = 0;
  std::int32_t pageHeight = 0;
  std::int32_t dotsPerInch = 0;
  std::u16string rendererText1;
  std::u16string rendererText2;
};

// The language of a language number 1..15 ("en", "it", ... "hu") into *language: S_OK;
// another number leaves it unchanged and gives E_INVALIDARG; null gives E_POINTER.
HRESULT LanguageFromCode(int code, std::u16string* language);

// Sets the fields of a "|"-separated preference text (empty tokens skipped, at most 128
// used; missing fields are 0): units, separator, copies, time and date style, language.
void ApplyPreferenceText(std::string_view text, UserPreferences& preferences);

// Resets the units, styles, separator and language ("C"), then applies the preference
// text of the user's tb_passwd row, or of user 1 when the name is empty or has no row.
// The copies and the other fields keep their values unless the text sets them. The last
// database result; E_POINTER for a null record.
HRESULT LoadUserPreferences(std::string_view user, UserPreferences* preferences);

}  // namespace zem::reports
