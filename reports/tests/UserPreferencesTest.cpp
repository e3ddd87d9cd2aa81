// User preferences from tb_passwd: the preference text's fields, the fall-back to user 1,
// a name holding a quote, and the language numbers.
#include "reports/UserPreferences.h"
#include "reports/tests/ReportUnitTestSupport.h"

namespace zem::reports::test {
namespace {

// One preference text and the fields expected from it. Counting its tokens from 0, token 0 is the
// language number, token 2 the unit system, token 3 the decimal separator, token 4 the copies and
// token 7 the date style. In "2|0|3|2|4" that gives Italian, imperial units, a comma and 4 copies.
struct PreferenceCase {
  const char* text;
  const char16_t* language;
  int pressure, volume, length, temperature, weight;
  char16_t separator;
  int copies, timeStyle, dateStyle;
};

class UserPreferencesTest : public ReportUnitTest {};

TEST_F(UserPreferencesTest, PreferenceTextSetsTheFields) {
  const PreferenceCase cases[] = {
      {"1|1|1|2|2|0|2|1|2", u"en", 0, 2, 2, 1, 1, u',', 2, 1, 1},  // metric, millimetre
      {"13|0|1|0|1|0|0|4|0", u"fr", 0, 2, 1, 1, 1, u'.', 1, 0, 4},  // metric, centimetre
      {"2|0|3|2|4", u"it", 1, 1, 0, 0, 0, u',', 4, 0, 2},           // imperial
      {"5", u"es", 1, 0, 0, 0, 0, u'.', 0, 0, 2},                   // US, missing fields 0
      {"1||1", u"en", 1, 0, 0, 0, 0, u'.', 0, 0, 2},                // empty token skipped: unit system 0
      {"99|0|1", u"C", 0, 2, 1, 1, 1, u'.', 0, 0, 2},               // unknown language keeps "C"
  };
  int uid = 10;
  for (const PreferenceCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string name = "user" + std::to_string(uid);
    AddUser(uid++, name, c.text);
    UserPreferences p;
    // A value that no case expects, so a load that left copies alone would be noticed. The text
    // "5" has no such token and must set it to 0.
    p.copies = 77;
    EXPECT_EQ(LoadUserPreferences(name, &p), S_OK);
    EXPECT_EQ(p.language, c.language);
    EXPECT_EQ(p.pressureUnit, c.pressure);
    EXPECT_EQ(p.volumeUnit, c.volume);
    EXPECT_EQ(p.lengthUnit, c.length);
    EXPECT_EQ(p.temperatureUnit, c.temperature);
    EXPECT_EQ(p.weightUnit, c.weight);
    EXPECT_EQ(p.decimalSeparator, c.separator);
    EXPECT_EQ(p.copies, c.copies);
    EXPECT_EQ(p.timeStyle, c.timeStyle);
    EXPECT_EQ(p.dateStyle, c.dateStyle);
  }
}

// Each expected pair tells which row was used: Russian with 3 copies is user 1, Bulgarian with 6
// is o'brien. The name is matched without regard to case, so O'BRIEN finds the second row as well.
TEST_F(UserPreferencesTest, UnknownOrEmptyNamesFallBackToUserOne) {
  AddUser(1, "admin", "8|0|1|0|3");
  AddUser(2, "o'brien", "14|0|3|0|6");
  struct {
    std::string name;
    const char16_t* language;
    int copies;
  } const cases[] = {{"nobody", u"ru", 3}, {"", u"ru", 3}, {"o'brien", u"bg", 6}, {"O'BRIEN", u"bg", 6},
                     {"x' OR '1'='1", u"ru", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UserPreferences p;
    EXPECT_EQ(LoadUserPreferences(c.name, &p), S_OK);
    EXPECT_EQ(p.language, c.language);
    EXPECT_EQ(p.copies, c.copies);
  }
}

TEST_F(UserPreferencesTest, WithoutAnyRowTheResetValuesStay) {
  UserPreferences p;
  p.copies = 5;
  p.precision = 4;
  LoadUserPreferences("nobody", &p);
  EXPECT_EQ(p.language, u"C");
  EXPECT_EQ(p.volumeUnit, 0);
  EXPECT_EQ(p.lengthUnit, 0);
  // With no row the date style is 1, whereas a row whose text lacks that token gives 2, as the
  // cases above show. The two defaults are not interchangeable.
  EXPECT_EQ(p.dateStyle, 1);
  EXPECT_EQ(p.timeStyle, 0);
  EXPECT_EQ(p.copies, 5);     // not a field of the reset
  EXPECT_EQ(p.precision, 4);  // not set here at all
  EXPECT_EQ(LoadUserPreferences("x", nullptr), E_POINTER);
}

TEST(LanguageFromCode, MapsTheFifteenNumbers) {
  const std::pair<int, const char16_t*> known[] = {{1, u"en"}, {6, u"zh"}, {12, u"zh_CN"}, {15, u"hu"}};
  for (const auto& [code, language] : known) {
    std::u16string out = u"C";
    EXPECT_EQ(LanguageFromCode(code, &out), S_OK);
    EXPECT_EQ(out, language);
  }
  // 0 and 16 lie just outside the range 1 to 15. On failure the output keeps what it held, which
  // fits the text "99|0|1" leaving the language at "C".
  for (int code : {0, 16, -1}) {
    std::u16string out = u"de";
    EXPECT_EQ(LanguageFromCode(code, &out), E_INVALIDARG);
    EXPECT_EQ(out, u"de");
  }
  EXPECT_EQ(LanguageFromCode(1, nullptr), E_POINTER);
}

}  // namespace
}  // namespace zem::reports::test
