// The request fields, the reply field formats and the access-code mix.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <string>

#include "platform/time/OleDate.h"
#include "protocols/kx4/Kx4AccessCode.h"
#include "protocols/kx4/Kx4ReplyText.h"
#include "protocols/kx4/Kx4Request.h"

namespace zem::protocols::kx4 {
namespace {

// A quiet NaN stands for a value that is not available; the reply text tests feed it to a scaled
// field and to a date.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Both parsers skip leading blanks and stop at the first character that does not belong: "1A" is 1
// in decimal and "12G4" is 0x12 in hex. Text with no usable digits gives 0, so a caller cannot
// tell "x9" from a real zero.
TEST(Kx4RequestTest, ParsesNumbersAsTheFieldsRead) {
  const struct {
    std::string_view text;
    // The "0-3" row differs from strtol, which would stop at the minus and give 0: here a sign
    // after a leading zero still counts, giving -3.
    std::int64_t decimal;
  } decimals[] = {{" 7", 7}, {"-5", -5}, {"1A", 1}, {"+12", 12}, {"", 0}, {"x9", 0}, {"\t 42", 42}, {"0-3", -3}};
  for (const auto& c : decimals) EXPECT_EQ(ParseDecimal(c.text), c.decimal) << c.text;
  const struct {
    std::string_view text;
    std::uint32_t hex;
  } hexes[] = {{"1a2B", 0x1A2B}, {" ff", 0xFF}, {"12G4", 0x12}, {"", 0}, {"0000", 0}};
  for (const auto& c : hexes) EXPECT_EQ(ParseHex(c.text), c.hex) << c.text;
  // The position counts from 0 and includes the command letter. A field that runs past the end is
  // cut short ("S01" from 2 gives "1"), and one that starts past the end is empty, where substr
  // would throw.
  EXPECT_EQ(RequestField("S0104", 3, 2), "04");
  EXPECT_EQ(RequestField("S01", 2, 4), "1");
  EXPECT_EQ(RequestField("S01", 5, 2), "");
}

// A single number is a range of one, so "07" is 7 to 7. The second number may have just one digit:
// "011" splits into "01" and "1". Reversed bounds, zero and numbers above the limit are refused,
// not clamped.
TEST(Kx4RequestTest, RangesAndTankIndexesAreCheckedAgainstTheirBounds) {
  const struct {
    std::string_view arguments;
    std::optional<std::pair<int, int>> range;
  } ranges[] = {{"0104", {{1, 4}}}, {"07", {{7, 7}}}, {"3232", {{32, 32}}}, {"0503", std::nullopt},
                {"00", std::nullopt}, {"33", std::nullopt}, {"0133", std::nullopt}, {"", std::nullopt},
                {"-1", std::nullopt}, {"011", {{1, 1}}}};
  for (const auto& c : ranges) {
    const auto got = ParseRange(c.arguments, 32);
    // The ASSERT ends the whole test on a mismatch, so the expected optional is dereferenced below
    // only when both sides hold a value.
    ASSERT_EQ(got.has_value(), c.range.has_value()) << c.arguments;
    if (got) {
      EXPECT_EQ(std::make_pair(got->first, got->last), *c.range) << c.arguments;
    }
  }
  const struct {
    std::string_view arguments;
    std::optional<std::pair<int, int>> at;
  } indexes[] = {{"05", {{5, 1}}}, {"0503", {{5, 3}}}, {"3201", {{32, 1}}}, {"33", std::nullopt},
                 {"00", std::nullopt}, {"0500", std::nullopt}};
  // A missing index defaults to 1, so "05" is tank 5, index 1, but an index written as zero
  // ("0500") is refused. The tank limit of 32 is built into ParseTankIndex, not passed in as it is
  // to ParseRange.
  for (const auto& c : indexes) {
    const auto got = ParseTankIndex(c.arguments);
    ASSERT_EQ(got.has_value(), c.at.has_value()) << c.arguments;
    if (got) {
      EXPECT_EQ(std::make_pair(got->tank, got->index), *c.at) << c.arguments;
    }
  }
}

// Each case builds on a new reply, so no text carries over. The parameter is a plain function
// pointer, which only lambdas without captures convert to.
std::string Built(void (*build)(Kx4ReplyText&)) {
  Kx4ReplyText reply;
  build(reply);
  return reply.Text();
}

// Fields keep their width whatever the value. 123456 in four places keeps its last digits, 3456,
// unless a fill character is given, which then takes the whole field. A minus sign uses one place,
// so -1000 does not fit in four. Scaling comes before rounding: 152.3456 times 1000 is 152345.6,
// written as 0152346, while the signed form cuts -152.7 to -152.
TEST(Kx4ReplyTextTest, WritesEachFieldFormat) {
  const struct {
    const char* name;
    void (*build)(Kx4ReplyText&);
    std::string expected;
  } cases[] = {
      {"unsigned", [](Kx4ReplyText& r) { r.Unsigned(42, 5); }, "00042"},
      {"unsigned, last digits", [](Kx4ReplyText& r) { r.Unsigned(123456, 4); }, "3456"},
      {"unsigned, filled", [](Kx4ReplyText& r) { r.Unsigned(123456, 4, 'X'); }, "XXXX"},
      {"signed negative", [](Kx4ReplyText& r) { r.Signed(-52, 4); }, "-052"},
      {"signed positive", [](Kx4ReplyText& r) { r.Signed(152, 4); }, "0152"},
      {"signed, filled", [](Kx4ReplyText& r) { r.Signed(-1000, 4, 'X'); }, "XXXX"},
      {"scaled rounds half up", [](Kx4ReplyText& r) { r.ScaledUnsigned(1234.56, 1, 5, '0'); }, "01235"},
      {"scaled x1000", [](Kx4ReplyText& r) { r.ScaledUnsigned(152.3456, 1000, 7, '0'); }, "0152346"},
      {"scaled unsigned takes a negative as 0", [](Kx4ReplyText& r) { r.ScaledUnsigned(-0.3, 1000, 7, '0'); },
       "0000000"},
      {"scaled signed truncates toward zero", [](Kx4ReplyText& r) { r.ScaledSigned(-15.27, 10, 4, '0'); }, "-152"},
      {"scaled NaN", [](Kx4ReplyText& r) { r.ScaledSigned(kNaN, 10, 4, 'X'); }, "XXXX"},
      {"hex 26", [](Kx4ReplyText& r) { r.Hex(26, 8); }, "0000001A"},
      {"hex 16", [](Kx4ReplyText& r) { r.Hex(16, 8); }, "00000010"},
      {"hex too wide", [](Kx4ReplyText& r) { r.Hex(0x12345, 4); }, "FFFF"},
      {"text", [](Kx4ReplyText& r) { r.Text("UNLEADED", 5).Text("AB", 4); }, "UNLEAAB  "},
      {"status 0x5", [](Kx4ReplyText& r) { r.StatusPair(0x5); }, "H1"},
      {"status 0x10", [](Kx4ReplyText& r) { r.StatusPair(0x10); }, "@3"},
      {"status 0", [](Kx4ReplyText& r) { r.StatusPair(0); }, "@0"},
      {"status bits of the first character", [](Kx4ReplyText& r) { r.StatusPair(0x4000 | 0x80000 | 0x1000 | 0x100); },
       "W0"},
      {"delivery bit with 0x8", [](Kx4ReplyText& r) { r.StatusPair(0xC); }, "@0"},
      {"no tank", [](Kx4ReplyText& r) { r.Add(kNoTankPair); }, "@2"},
  };
  // The first status character is '@' (0x40) with bits added: 'H' is 0x48, and the four bits of
  // the "W0" case give 0x57. With 0xC no bit is added and the pair stays "@0".
  for (const auto& c : cases) EXPECT_EQ(Built(c.build), c.expected) << c.name;

  double date = 0;
  ASSERT_TRUE(zem::time::OleDateFromFields(2024, 3, 7, 9, 5, 0, &date));
  Kx4ReplyText reply;
  // A date is written as month, day, two-digit year, hour and minute. NaN becomes ten zeros, which
  // keeps the width, so fields after it stay in place.
  reply.Date(date).Date(kNaN);
  EXPECT_EQ(reply.Text(), "0307240905" + std::string(10, '0'));
}

TEST(Kx4AccessCodeTest, MixFollowsTheSettingsAndChallengesAreRandomAndLimited) {
  Kx4AccessSettings plain;
  plain.rotation = 0;
  plain.constant = 0;
  EXPECT_EQ(MixAccessCode(0x1234, 0x0001, plain), 0x1235);
  Kx4AccessSettings s;
  s.rotation = 4;
  s.constant = 0x0100;
  s.secret = 0;
  // rotl4(0x1234) = 0x2341; + 0x0F = 0x2350; rotl4 = 0x3502; + 0x100 = 0x3602.
  EXPECT_EQ(MixAccessCode(0x1234, 0x000F, s), 0x3602);
  // A secret equal to the first argument cancels it to 0. Then 0 + 0x0F = 0x0F, rotated by 4 is
  // 0xF0, and the constant makes 0x1F0.
  s.secret = 0x1234;
  EXPECT_EQ(MixAccessCode(0x1234, 0x000F, s), static_cast<std::uint16_t>(0x00F0 + 0x0100));

  Kx4AccessCode code;
  Kx4AccessSettings limited;
  // A minute is far longer than the test runs, so the repeated call below surely falls inside the
  // interval.
  limited.challengeIntervalMs = 60000;
  code.SetSettings(limited);
  const auto first = code.Challenge(0x4321, "127.0.0.1:5000");
  ASSERT_TRUE(first);
  // The right answer mixes the number passed to Challenge with the challenge it returned, under
  // the same settings.
  EXPECT_TRUE(code.Matches(MixAccessCode(0x4321, *first, limited)));
  // The same connection again at once: refused, the code kept; another connection is served.
  EXPECT_FALSE(code.Challenge(0x4321, "127.0.0.1:5000"));
  EXPECT_TRUE(code.Matches(MixAccessCode(0x4321, *first, limited)));
  // The limit goes by the whole peer text, port included, so a second port on the same address
  // counts as another connection.
  EXPECT_TRUE(code.Challenge(0x4321, "127.0.0.1:5001"));

  // Challenges spread over the whole 16 bits (the old generator gave 15).
  Kx4AccessSettings unlimited;
  // An interval of 0 turns the limit off; otherwise the second pass of the loop would be refused
  // for the same peer.
  unlimited.challengeIntervalMs = 0;
  code.SetSettings(unlimited);
  std::set<std::uint16_t> seen;
  bool highBit = false;
  for (int i = 0; i < 200; ++i) {
    const auto r = code.Challenge(0, "peer");
    ASSERT_TRUE(r);
    seen.insert(*r);
    highBit = highBit || (*r & 0x8000) != 0;
  }
  // Among 200 random 16-bit values about 0.3 repeats are expected, so the bound, which allows
  // nine, leaves ample room for chance. The high bit is what shows a 16-bit range: a 15-bit
  // generator would also pass the count.
  EXPECT_GT(seen.size(), 190u);
  EXPECT_TRUE(highBit);
}

}  // namespace
}  // namespace zem::protocols::kx4
