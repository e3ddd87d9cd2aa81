// The small helpers of the probe network host.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "probenet/AnswerLengths.h"
#include "probenet/ByteCursor.h"
#include "probenet/NibbleNumber.h"
#include "probenet/PNetNode.h"
#include "probenet/TextFields.h"

namespace zem::pnet {
namespace {

// The silence slept through before an answer is the shortest of the last few seen (a
// late answer does not make the next ones overslept), and every few answers none is
// given, so that a unit that became quicker is seen.
TEST(AnswerLengths, SilenceForecastIsTheShortestKeptAndMeasuredAfreshNowAndThen) {
  AnswerLengths answers;
  const std::uint32_t key = AnswerLengths::Key("V1", 0);
  answers.Record(key, 18);  // a slept-through answer: no silence seen
  EXPECT_EQ(answers.NextGap(key), std::nullopt);
  // Of the gaps 9, 6 and 30 the shortest, 6, is the forecast.
  for (std::size_t gap : {9, 6, 30}) answers.Record(key, 18, gap);
  std::size_t measured = 0;
  // Two full rounds of kRemeasure calls must yield exactly two empty forecasts, one per round.
  for (std::size_t i = 0; i < 2 * AnswerLengths::kRemeasure; ++i) {
    const std::optional<std::size_t> gap = answers.NextGap(key);
    if (!gap) ++measured;
    else EXPECT_EQ(*gap, 6u);
  }
  EXPECT_EQ(measured, 2u);
  // Five gaps of 30 now follow the 6, counting the earlier one, so at most five gaps are kept.
  for (std::size_t gap : {30, 30, 30, 30}) answers.Record(key, 18, gap);  // the 6 is no longer kept
  std::optional<std::size_t> gap = answers.NextGap(key);
  // An empty forecast may fall on this call; a second call is enough, because two never come in a
  // row.
  if (!gap) gap = answers.NextGap(key);  // the one measured afresh
  ASSERT_TRUE(gap);
  EXPECT_EQ(*gap, 30u);
  // A key with nothing recorded has no forecast, and the gaps of V1 do not leak into V2.
  EXPECT_EQ(answers.NextGap(AnswerLengths::Key("V2", 0)), std::nullopt);
}

TEST(NibbleNumber, FormatsAndParses) {
  // A digit is the character '0' plus the nibble, so the values above 9 run from ':' to '?'. 1002
  // is 0x3EA: 3 gives '3', 14 gives '>' and 10 gives ':'. Leading zeros are dropped, but 0 itself
  // keeps one digit.
  struct Case {
    std::uint32_t value;
    const char* text;
  } cases[] = {{0, "0"}, {1002, "3>:"}, {0xF, "?"}, {0x12345678, "12345678"}, {0xFFFFFFFFu, "????????"}, {0x100, "100"}};
  for (const Case& c : cases) {
    char buffer[12];
    // Filled with 'x' so that the string comparison fails unless the formatter writes its own
    // terminator.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(FormatNibbleNumber(buffer, c.value), static_cast<int>(std::strlen(c.text))) << c.text;
    EXPECT_STREQ(buffer, c.text);
    std::uint32_t back = 1;
    EXPECT_EQ(ParseNibbleNumber(c.text, &back), static_cast<int>(std::strlen(c.text))) << c.text;
    EXPECT_EQ(back, c.value) << c.text;
  }
  // The character that ends a number is consumed and counted, so "3>:," takes 4. Eight digits are
  // the limit: the ninth ends the number, is counted too and adds nothing. At the end of the text
  // there is nothing more to count.
  struct Parse {
    const char* text;
    std::uint32_t value;
    int consumed;
  } parses[] = {{"3>:,next", 1002, 4}, {"3>:/", 1002, 4}, {"123456789", 0x12345678, 9}, {",", 0, 1}, {"", 0, 0}};
  for (const Parse& p : parses) {
    // Starts at 7 to show that a text without digits stores 0 and does not leave the variable
    // alone.
    std::uint32_t v = 7;
    EXPECT_EQ(ParseNibbleNumber(p.text, &v), p.consumed) << p.text;
    EXPECT_EQ(v, p.value) << p.text;
  }
}

TEST(TextFields, CopyField) {
  struct Case {
    const char* text;
    std::size_t size;
    const char* stored;
    int consumed;
  } cases[] = {
      {"ab  ,cd", 4, "ab", 5},    // blanks trimmed, the comma counted
      {"abcdef,x", 4, "abcd", 7},  // further characters read and skipped; no terminator at size
      {"  ,", 8, " ", 3},          // the first character stays
      {"xyz", 8, "xyz", 3},
      {",rest", 8, "", 1},
  };
  for (const Case& c : cases) {
    char out[16];
    std::memset(out, 0, sizeof out);
    EXPECT_EQ(CopyField(c.text, out, c.size), c.consumed) << c.text;
    // A field that fills the whole size has no terminator, so the length is bounded by the size.
    EXPECT_EQ(std::string(out, strnlen(out, c.size)), c.stored) << c.text;
  }
  // Four bytes may be written; the '!' right behind them reveals a fifth.
  char guard[6] = {'?', '?', '?', '?', '!', 0};
  CopyField("abcdefgh", guard, 4);
  EXPECT_EQ(guard[4], '!');  // nothing written past size
}

TEST(TextFields, DupFieldAndParseDecimal) {
  const char* next = nullptr;
  // The copy is an array the caller frees with delete[], and next is set behind the separator.
  char* a = DupField("alpha;beta", &next, ';');
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a, "alpha");
  EXPECT_STREQ(next, "beta");
  delete[] a;
  // An empty field gives no array at all, yet next still moves past the separator.
  EXPECT_EQ(DupField(";x", &next, ';'), nullptr);
  EXPECT_STREQ(next, "x");
  char* last = DupField("tail", &next, ';');
  EXPECT_STREQ(last, "tail");
  // Without a separator next stops on the terminator, so it can still be read.
  EXPECT_EQ(*next, '\0');
  delete[] last;

  // With a point the whole part is multiplied by 100 and the digits behind it are added as a
  // number: "12.34" gives 1234, but "1.5" gives 100 + 5 = 105. Without a point the value is
  // unscaled, which the flag tells the caller. Parsing stops uncounted at a foreign character.
  struct Case {
    const char* text;
    std::int32_t value;
    int point, consumed;
  } cases[] = {{"12", 12, 0, 2}, {"12.34", 1234, 1, 5}, {"1.5", 105, 1, 3}, {"7x", 7, 0, 1}, {"", 0, 0, 0}, {".5", 5, 1, 2}};
  for (const Case& c : cases) {
    std::int32_t v = -1;
    int point = -1;
    EXPECT_EQ(ParseDecimal(c.text, &v, &point), c.consumed) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(point, c.point) << c.text;
  }
  std::int32_t v = 0;
  EXPECT_EQ(ParseDecimal("3.25", &v), 4);  // the point flag is optional
}

TEST(ByteCursor, ReadsAndSeeksWithinTheBlock) {
  const std::uint8_t block[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  CByteCursor c;
  std::uint8_t out[16] = {};
  std::size_t n = 99;
  // With no block attached a read fails and also resets the count, here from 99 to 0.
  EXPECT_FALSE(c.Read(out, 4, &n));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(c.Attach(block, sizeof block), nullptr);
  EXPECT_TRUE(c.Read(out, 4, &n));
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(out[3], 3);
  // Origin 0 counts from the start, 1 from the current position and 2 from the end, and results
  // are clamped to 0 and 10. The cases depend on their order: 3, then 2 further is 5, then 100
  // further is 10.
  struct Case {
    std::ptrdiff_t offset;
    int origin;
    std::size_t at;
  } cases[] = {{-10, 0, 0}, {3, 0, 3}, {2, 1, 5}, {100, 1, 10}, {-4, 2, 6}, {5, 2, 10}, {1, 7, 10}, {-3, 1, 7}};
  for (const Case& s : cases) EXPECT_EQ(c.Seek(s.offset, s.origin), s.at) << s.offset << "," << s.origin;
  EXPECT_TRUE(c.Read(out, 16, &n));
  EXPECT_EQ(n, 3u);  // only what is left
  EXPECT_EQ(out[0], 7);
  // Attach returns the block it replaces, so detaching hands the old one back.
  EXPECT_EQ(c.Attach(nullptr, 0), block);
  EXPECT_FALSE(c.Read(out, 1, &n));
}

TEST(PNetNode, CountsReferencesAndTheStaleFlag) {
  // Static because a local struct cannot use an automatic variable of its function.
  static int destroyed = 0;
  struct Node : CPNetNode {
    ~Node() override { ++destroyed; }
  };
  auto* n = new Node;
  EXPECT_TRUE(n->IsStale());
  // A new node has no reference yet; its creator has to take the first.
  EXPECT_EQ(n->RefCount(), 0u);
  n->ClearStale();
  EXPECT_FALSE(n->IsStale());
  n->MarkStale();
  EXPECT_TRUE(n->IsStale());
  n->SetPNetID(0x561000);
  EXPECT_EQ(n->PNetID(), 0x561000u);
  EXPECT_EQ(n->AddRef(), 1u);
  EXPECT_EQ(n->AddRef(), 2u);
  EXPECT_EQ(n->Release(), 1u);
  EXPECT_EQ(destroyed, 0);
  // The Release that reaches 0 deletes the node, so n must not be used afterwards.
  EXPECT_EQ(n->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace zem::pnet
