/*
 * Checks the two in-place text routines of the reports against tables of input and expected
 * result: one removes control characters and optionally blanks everywhere, the other only at the
 * ends.
 */
#include "reports/ReportText.h"

#include <gtest/gtest.h>

#include "platform/os/Utf8.h"

namespace {

using namespace zem::reports;

TEST(ReportText, ControlCharactersAndOptionallyBlanksAreRemoved) {
  // The literals are split after \x1F because a hex escape would take the following c as another
  // digit.
  struct Case {
    std::u16string text;
    bool removeBlanks;
    std::u16string result;
  } cases[] = {
      {u"\ta b\r\n\x1F" u"c\x7F", false, u"a bc\x7F"},
      {u"\ta b\r\n\x1F" u"c\x7F", true, u"abc\x7F"},
      {u" \u00a0 ", true, u"\u00a0"},  // only U+0020 is a blank
      {std::u16string(u"a\0b", 3), false, u"ab"},
      {u"", true, u""},
  };
  for (const Case& c : cases) {
    std::u16string text = c.text;
    RemoveControlChars(&text, c.removeBlanks);
    EXPECT_EQ(text, c.result) << zem::os::Utf16ToUtf8(c.text) << " " << c.removeBlanks;
  }
  // A null text is accepted and does nothing.
  RemoveControlChars(nullptr, true);
}

TEST(ReportText, TrimmingTakesBlanksAndControlsFromBothEnds) {
  // Inner blanks and tabs stay, and U+3000 is not trimmed.
  struct Case {
    std::u16string text;
    std::u16string result;
  } cases[] = {
      {u"  a b \t", u"a b"},
      {u"   ", u""},
      {u"\r\n x\ty \x01", u"x\ty"},
      {u"x", u"x"},
      {u"\u3000x\u3000", u"\u3000x\u3000"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    std::u16string text = c.text;
    TrimText(&text);
    EXPECT_EQ(text, c.result) << zem::os::Utf16ToUtf8(c.text);
  }
  TrimText(nullptr);
}

}  // namespace
