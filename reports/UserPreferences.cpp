/*
 * Turns the preference text stored with a user into the units, styles, separator, language and
 * copies used in reports. Loading resets the record, reads one user row and passes its text to the
 * parser, which finds each field by its position. The parser writes straight into the caller's
 * record, so what it leaves alone keeps its earlier value.
 */
#include "reports/UserPreferences.h"

#include <array>
#include <cstdlib>
#include <vector>

#include "common/DataAccessSession.h"
#include "common/sql/SqlQuote.h"

namespace zem::reports {
namespace {

constexpr std::array<std::u16string_view, 15> kLanguagesByCode = {
    u"en", u"it", u"pl", u"pt", u"es", u"zh", u"ro", u"ru", u"sr", u"tr", u"ko", u"zh_CN", u"fr", u"bg", u"hu"};
constexpr std::size_t kMaxPreferenceFields = 128;

enum PreferenceField { kLanguageField = 0, kUnitSystem = 2, kSeparator = 3, kCopies = 4, kTimeStyle = 6,
                       kDateStyle = 7, kMetricLength = 8 };

// Empty tokens take no place, so later fields move up: "2||1" gives {2, 1}, and the 1 is read as
// field 1, not as field 2.
std::vector<std::int16_t> SplitPreferenceFields(std::string_view text) {
  std::vector<std::int16_t> fields;
  std::size_t start = 0;
  while (start <= text.size() && fields.size() < kMaxPreferenceFields) {
    std::size_t end = text.find('|', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) {
      // atoi needs a terminating zero, which the view does not promise. A token that is not a
      // number becomes 0 and still takes a place.
      const std::string token(text.substr(start, end - start));
      // A whole number kept as 16 bits, as the table's preference parser stores it.
      fields.push_back(static_cast<std::int16_t>(std::atoi(token.c_str())));
    }
    start = end + 1;
  }
  return fields;
}

void ResetPresentation(UserPreferences& p) {
  p.pressureUnit = 0;
  p.volumeUnit = 0;
  p.lengthUnit = 0;
  p.temperatureUnit = 0;
  p.timeStyle = 0;
  p.weightUnit = 0;
  p.dateStyle = 1;
  p.decimalSeparator = u'.';
  p.language = u"C";
}

}  // namespace

HRESULT LanguageFromCode(int code, std::u16string* language) {
  if (!language) return E_POINTER;
  if (code < 1 || code > static_cast<int>(kLanguagesByCode.size())) return E_INVALIDARG;
  *language = std::u16string(kLanguagesByCode[static_cast<std::size_t>(code - 1)]);
  return S_OK;
}

void ApplyPreferenceText(std::string_view text, UserPreferences& p) {
  const std::vector<std::int16_t> fields = SplitPreferenceFields(text);
  const auto field = [&](std::size_t i) -> int { return i < fields.size() ? fields[i] : 0; };
  switch (field(kUnitSystem)) {
    case 1:  // metric
      p.pressureUnit = 0;
      p.volumeUnit = 2;
      p.lengthUnit = field(kMetricLength) == 2 ? 2 : 1;
      p.temperatureUnit = 1;
      p.weightUnit = 1;
      break;
    case 3:  // imperial
      p.pressureUnit = 1;
      p.volumeUnit = 1;
      p.lengthUnit = 0;
      p.temperatureUnit = 0;
      p.weightUnit = 0;
      break;
    default:  // US
      p.pressureUnit = 1;
      p.volumeUnit = 0;
      p.lengthUnit = 0;
      p.temperatureUnit = 0;
      p.weightUnit = 0;
      break;
  }
  p.decimalSeparator = field(kSeparator) == 2 ? u',' : u'.';
  p.copies = field(kCopies);
  p.timeStyle = field(kTimeStyle) == 2 ? 1 : 0;
  // 0, which a missing field also gives, selects style 2; other numbers are kept as they are.
  p.dateStyle = field(kDateStyle) == 0 ? 2 : field(kDateStyle);
  // A number outside 1..15 leaves the language as it was, which is "C" after a reset.
  LanguageFromCode(field(kLanguageField), &p.language);
}

HRESULT LoadUserPreferences(std::string_view user, UserPreferences* preferences) {
  if (!preferences) return E_POINTER;
  ResetPresentation(*preferences);
  DataAccessSession db;
  HRESULT hr = db.CreateAndOpen();
  if (FAILED(hr)) return hr;
  // S_FALSE sends an empty name straight to user 1; a first query that fails or finds no row ends
  // up there too.
  hr = S_FALSE;
  if (!user.empty()) hr = db.Query("SELECT * FROM tb_passwd WHERE pwd_name = " + sql::Literal(user));
  if (hr != S_OK) hr = db.Query("SELECT * FROM tb_passwd WHERE pwd_uid = 1");
  if (hr == S_OK) {
    com::Bstr text;
    hr = db.Row()->get_ValueString(com::Bstr("pwd_preference"), &text);
    if (SUCCEEDED(hr) && !text.empty()) ApplyPreferenceText(text.view(), *preferences);
  }
  const HRESULT closed = db.Close();
  // A missing row is not a failure: the result is then that of Close, and the reset values stand.
  return FAILED(hr) ? hr : closed;
}

}  // namespace zem::reports
