/*
 * Exercises ParseString, which cuts its own copy of a text into tokens at single delimiter
 * characters and removes marked blocks. Reading a token cuts that copy and moves the position on,
 * so calls build on each other: a copy taken later stops at the first cut, while counting still
 * sees the entire text. SetDelimiters goes back to the start but keeps the cuts made so far.
 */
#include "reports/ParseString.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/os/Utf8.h"

namespace {

using namespace zem::reports;

struct Step {
  int result;
  std::u16string token;
};

std::vector<Step> AllTokens(ParseString& parser) {
  std::vector<Step> steps;
  for (;;) {
    const char16_t* token = reinterpret_cast<const char16_t*>(1);
    const int r = parser.GetToken(&token);
    steps.push_back({r, token != nullptr ? std::u16string(token) : u"<none>"});
    // The bound ends the loop even if kNoToken never comes.
    if (r == ParseString::kNoToken || steps.size() > 20) return steps;
  }
}

std::string Show(const std::vector<Step>& steps) {
  std::string out;
  for (const Step& s : steps) out += std::to_string(s.result) + ":" + zem::os::Utf16ToUtf8(s.token) + " ";
  return out;
}

TEST(ParseString, TokensEndAtSingleDelimiters) {
  struct Case {
    std::u16string text;
    std::u16string delimiters;
    std::vector<Step> steps;
    std::size_t count;
  } cases[] = {
      {u"a,b,,c", u",", {{0, u"a"}, {0, u"b"}, {0, u""}, {2, u"c"}, {1, u"<none>"}}, 4},
      {u"a,", u",", {{2, u"a"}, {1, u"<none>"}}, 1},
      {u",a", u",", {{0, u""}, {2, u"a"}, {1, u"<none>"}}, 2},
      {u"a b;c", u", ;", {{0, u"a"}, {0, u"b"}, {2, u"c"}, {1, u"<none>"}}, 3},
      {u"a,b c", u"", {{2, u"a,b c"}, {1, u"<none>"}}, 1},
      {u"", u",", {{1, u"<none>"}}, 0},
      {std::u16string(u"a,b\0,c", 6), u",", {{0, u"a"}, {2, u"b"}, {1, u"<none>"}}, 2},  // a zero ends the text
  };
  // Results are 0 for a token with more to come, 2 for the last one and 1 when none is left. A
  // delimiter at the front or a doubled one gives an empty token, a trailing one does not: ",a"
  // has two tokens, "a," has one.
  for (const Case& c : cases) {
    ParseString parser(c.text, c.delimiters);
    EXPECT_EQ(parser.CountTokens(), c.count) << zem::os::Utf16ToUtf8(c.text);
    const std::vector<Step> steps = AllTokens(parser);
    ASSERT_EQ(steps.size(), c.steps.size()) << Show(steps);
    for (std::size_t i = 0; i < steps.size(); ++i) {
      EXPECT_EQ(steps[i].result, c.steps[i].result) << Show(steps);
      EXPECT_EQ(steps[i].token, c.steps[i].token) << Show(steps);
    }
    EXPECT_EQ(parser.CountTokens(), c.count) << "after cutting: " << zem::os::Utf16ToUtf8(c.text);
  }
}

TEST(ParseString, CountingKeepsThePositionAndTheText) {
  ParseString parser(u"one two three", u" ");
  EXPECT_EQ(std::u16string(parser.NextToken()), u"one");
  // Three again with "one" already cut: the count covers the text from its start, not from the
  // position.
  EXPECT_EQ(parser.CountTokens(), 3u);
  EXPECT_EQ(std::u16string(parser.NextToken()), u"two") << "the position stayed";
  EXPECT_EQ(parser.CountTokens(), 3u);
  EXPECT_EQ(std::u16string(parser.NextToken()), u"three");
  EXPECT_EQ(parser.NextToken(), nullptr);
  EXPECT_EQ(parser.GetToken(nullptr), ParseString::kNoToken);
}

TEST(ParseString, DelimiterSetsLongerThanSixtyAreRefused) {
  // 59 + 1 = 60 characters are accepted and 60 + 1 are refused, so in "a,b;c" the comma splits but
  // the semicolon of the longer set does not.
  const std::u16string sixty = std::u16string(59, u'#') + u",";
  const std::u16string sixtyOne = std::u16string(60, u'#') + u";";

  ParseString taken(u"a,b;c", sixty);
  EXPECT_EQ(taken.CountTokens(), 2u);
  ParseString refused(u"a,b;c", sixtyOne);
  EXPECT_EQ(refused.CountTokens(), 1u) << "no character delimits";

  ParseString parser(u"a,b;c", u",");
  EXPECT_EQ(std::u16string(parser.NextToken()), u"a");
  EXPECT_FALSE(parser.SetDelimiters(sixtyOne));
  EXPECT_EQ(parser.CountTokens(), 2u) << "the old set stays";
  EXPECT_TRUE(parser.SetDelimiters(u";"));
  // Back at the start; the ',' that "a" was cut at still ends it.
  EXPECT_EQ(std::u16string(parser.NextToken()), u"a");
  EXPECT_EQ(std::u16string(parser.NextToken()), u"b");
  EXPECT_EQ(std::u16string(parser.NextToken()), u"c");
}

TEST(ParseString, BlocksGoFromEachOpenMarkerToTheFirstCloseMarker) {
  struct Case {
    std::u16string text;
    std::u16string result;
  } cases[] = {
      {u"x/*y*/z/*w", u"xz/*w"},
      {u"a/*1*/b/*2*/c", u"abc"},
      {u"a/* /* b */ c */d", u"a c */d"},  // no nesting
      {u"a/*/b", u"a/*/b"},                // the close marker comes after the whole open one
      {u"/**/", u""},
      {u"/*/**/*/", u"*/"},
      {u"//*x*/*/", u"/*/"},  // the search starts again from the front after each block
      {u"none", u"none"},
  };
  for (const Case& c : cases) {
    ParseString parser(c.text, u"");
    parser.RemoveBlocks(u"/*", u"*/");
    std::array<char16_t, 32> copy{};
    ASSERT_TRUE(parser.CopyTo(copy));
    EXPECT_EQ(std::u16string(copy.data()), c.result) << zem::os::Utf16ToUtf8(c.text);
    EXPECT_EQ(parser.Length(), c.result.size());
  }
  ParseString parser(u"a/**/b", u"");
  parser.RemoveBlocks(u"", u"*/");
  parser.RemoveBlocks(u"/*", u"");
  EXPECT_EQ(parser.Length(), 6u) << "empty markers change nothing";
}

TEST(ParseString, BlocksAfterCutTokensAreRemovedWithoutLosingTheRest) {
  ParseString parser(u"a,b/*x*/,c", u",");
  EXPECT_EQ(std::u16string(parser.NextToken()), u"a");
  parser.RemoveBlocks(u"/*", u"*/");
  // The five places are a, b, c and the two separators, the one already cut included.
  EXPECT_EQ(parser.Length(), 5u);
  EXPECT_EQ(std::u16string(parser.NextToken()), u"b");
  EXPECT_EQ(std::u16string(parser.NextToken()), u"c");
  EXPECT_EQ(parser.NextToken(), nullptr);
}

TEST(ParseString, CopyNeedsRoomForTheTextAndItsZero) {
  ParseString parser(u"abc,d", u",");
  std::array<char16_t, 6> exact{};
  std::array<char16_t, 5> small{};
  small.fill(u'#');
  EXPECT_TRUE(parser.CopyTo(exact));
  EXPECT_EQ(std::u16string(exact.data()), u"abc,d");
  EXPECT_FALSE(parser.CopyTo(small));
  EXPECT_EQ(small[0], u'#') << "nothing written";
  // Cutting at the comma leaves "abc" and its zero, four units, which fit the five that were too
  // few for "abc,d".
  parser.NextToken();
  EXPECT_TRUE(parser.CopyTo(small));
  EXPECT_EQ(std::u16string(small.data()), u"abc") << "the text now ends at the cut";
}

}  // namespace
