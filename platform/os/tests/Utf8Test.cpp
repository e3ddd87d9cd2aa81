/*
 * Checks decoding of UTF-8, conversion to and from UTF-16, and lengths and offsets counted in code
 * points, UTF-16 units and bytes.
 */
#include "platform/os/Utf8.h"

#include <gtest/gtest.h>

namespace {

using namespace zem::os;

TEST(Utf8, MalformedBytesDecodeOneByOneAsReplacement) {
  struct Case {
    std::string text;
    std::u32string points;
  } cases[] = {
      {"a\xC3\xA9", U"a\u00E9"},
      {"\xF0\x9F\x98\x80", U"\U0001F600"},
      {"\xC0\xAF", U"\uFFFD\uFFFD"},          // overlong
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xE2\x82", U"\uFFFD\uFFFD"},          // cut short
      {"\xFFx", U"\uFFFDx"},
  };
  for (const Case& c : cases) {
    std::u32string got;
    // DecodeUtf8 moves i itself, by a single byte on malformed input, so three bad bytes give
    // three replacements.
    for (std::size_t i = 0; i < c.text.size();) got += DecodeUtf8(c.text, i);
    EXPECT_EQ(got, c.points) << c.text;
  }
}

TEST(Utf8, Utf16FormsAndCounts) {
  const std::string text = "a\xC3\xA9\xF0\x9F\x98\x80z";
  EXPECT_EQ(Utf8ToUtf16(text), u"a\u00E9\U0001F600z");
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");  // lone surrogate
  // The text has 8 bytes, 4 code points and 5 units. Unit 2 starts the pair at byte 3, after 1 + 2
  // bytes.
  EXPECT_EQ(Utf16Length(text), 5u);
  EXPECT_EQ(Utf8OffsetOfUnit(text, 2), 3u);
  EXPECT_EQ(Utf8OffsetOfUnit(text, 3), 7u);  // inside the pair: after it
  EXPECT_EQ(Utf8OffsetOfUnit(text, 99), text.size());
  EXPECT_EQ(Utf8Length(text), 4u);
  // The limit counts code points, so a character is not split.
  EXPECT_EQ(Utf8Prefix(text, 2), "a\xC3\xA9");
  EXPECT_EQ(Utf8Prefix(text, 10), text);
  EXPECT_EQ(Utf8Prefix(text, 0), "");
}

}  // namespace
