// The request reader and the reply builder over an in-memory channel with a pinned
// clock: reply layouts byte for byte, the signed checksum, matching with its case rules,
// '?' and '*', the security code, bytes outside a frame, the request numbers and both
// date forms at the 12-hour boundaries.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/Clock.h"
#include "platform/time/OleDate.h"
#include "protocols/Channel.h"
#include "protocols/tls350/TlsCommandTable.h"
#include "protocols/tls350/TlsReplyBuilder.h"
#include "protocols/tls350/tests/MemoryChannel.h"
#include "protocols/tls350/tests/ReplyBytes.h"
#include "tests/support/LogCollector.h"
#include "tests/support/TempRoot.h"

namespace zem::protocols::test {
namespace {

using namespace std::string_literals;

class Builder : public CTlsReplyBuilder {};

// Local time 2026-03-05 hh:mm, as a UTC clock two hours behind it.
std::uint64_t LocalFileTime(int hour, int minute) {
  zem::time::CalendarTime t;
  t.year = 2026;
  t.month = 3;
  t.day = 5;
  t.hour = static_cast<std::uint16_t>(hour);
  t.minute = static_cast<std::uint16_t>(minute);
  std::uint64_t ft = 0;
  zem::time::CalendarToFileTime(t, &ft);
  return ft;
}
constexpr std::int64_t kOffset = 2 * 3600 * zem::os::kClockUnitsPerSecond;

class ReaderBuilderTest : public ::testing::Test {
 protected:
  ReaderBuilderTest() : clock_(LocalFileTime(13, 7) - kOffset, kOffset), scoped_(clock_) {
    builder_.SetChannel(&channel_);
  }
  // The next ReadFrame's result, request and row pattern ("" for none).
  struct Read {
    HRESULT hr;
    std::string request;
    std::string pattern;
  };
  Read Next(const TlsCommandRow* table = kTlsCommandTable, std::size_t size = 512) {
    char buffer[1100] = {};
    unsigned length = 0;
    const TlsCommandRow* row = nullptr;
    const HRESULT hr = builder_.ReadFrame(buffer, size, &length, table, &row);
    return {hr, std::string(buffer, length), row && row->pattern ? row->pattern : ""};
  }

  zem::os::ManualClock clock_;
  zem::os::ScopedClockSource scoped_;
  MemoryChannel channel_;
  Builder builder_;
};

TEST_F(ReaderBuilderTest, EveryReplyLayoutIsByteExactAndLeavesInOneWrite) {
  const std::string six(6, '\0');
  struct Case {
    const char* name;
    std::function<HRESULT(Builder&)> build;
    std::string expected;
  } cases[] = {
      {"TLS-350 computer",
       [](Builder& b) {
         b.Begin("i20100", 6, false);
         b.Append("ABC", 3);
         return b.End(false);
       },
       "\x01i201002603051307ABC&&FB96\x03"s},
      {"TLS-350 display",
       [](Builder& b) {
         b.Begin("I20100", 6, true);
         b.Append("ABC", 3);
         return b.End(true);
       },
       "\x01\r\nI20100\r\nMAR 5, 2026    01:07 PM\r\nABC\r\n\x03"s},
      {"TLS-250 computer",
       [](Builder& b) {
         b.Begin250("201", 3, false);
         b.Append("AB", 2);
         return b.End250(false);
       },
       "\x01" "201AB9" + ChecksumOf("\x01" "201AB9") + "\x03"},
      {"TLS-250 display",
       [](Builder& b) {
         b.Begin250("201", 3, true);
         b.Append("AB", 2);
         return b.End250(true);
       },
       "\x01" "201\r\n" + six + "AB\r\n" + six + "\x03"},
      {"TLS-250 coded TLS-350 reply", [](Builder& b) {
         b.Begin("201", 3, false);
         return b.End(false);
       },
       "\x01" "2012603051307&&" + ChecksumOf("\x01" "2012603051307&&") + "\x03"},
      {"unknown command", [](Builder& b) { return b.UnknownCommand("x12345", 6); }, "\x01" "9999FF1B\x03"s},
      {"empty TLS-250", [](Builder& b) { return b.Empty250("209", 3); }, "\x01" "2099FF2B\x03"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    channel_.writes.clear();
    EXPECT_EQ(c.build(builder_), S_OK);
    ASSERT_EQ(channel_.writes.size(), 1u);
    EXPECT_EQ(channel_.writes[0], c.expected);
  }
}

TEST_F(ReaderBuilderTest, TheChecksumCountsBytesAbove0x7FAsNegative) {
  builder_.Begin("i20100", 6, false);
  builder_.Append("00\xC8\xFF\x80", 5);
  ASSERT_EQ(builder_.End(false), S_OK);
  const std::string sent = channel_.Sent();
  // Taken as unsigned bytes the sum would be 0x300 larger: F9B5.
  EXPECT_EQ(sent, "\x01i20100260305130700\xC8\xFF\x80&&FCB5\x03"s);
  // And the 16-bit signed sum of everything through "&&" plus the value is 0.
  std::uint16_t sum = 0;
  for (char c : sent.substr(0, sent.size() - 5)) sum = static_cast<std::uint16_t>(sum + static_cast<std::int8_t>(c));
  EXPECT_EQ(static_cast<std::uint16_t>(sum + std::stoul(sent.substr(sent.size() - 5, 4), nullptr, 16)), 0);
}

TEST_F(ReaderBuilderTest, AppendAndFailedWrites) {
  builder_.Begin("i20100", 6, false);
  EXPECT_EQ(builder_.Append("", 0), S_OK);
  EXPECT_EQ(builder_.Append(nullptr, 2), E_INVALIDARG);
  // A body larger than the flush size leaves in pieces, the bytes unchanged.
  const std::string big(kReplyFlushSize + 100, 'x');
  EXPECT_EQ(builder_.Append(big.data(), big.size()), S_OK);
  EXPECT_EQ(builder_.End(false), S_OK);
  EXPECT_EQ(channel_.writes.size(), 2u);
  const std::string sent = channel_.Sent();
  EXPECT_EQ(sent.substr(17, big.size()), big);
  EXPECT_EQ(sent.substr(sent.size() - 5, 4), ChecksumOf(sent.substr(0, sent.size() - 5)));

  channel_.failWrites = true;
  builder_.Begin("i20100", 6, false);
  EXPECT_EQ(builder_.End(false), E_FAIL);
  EXPECT_EQ(builder_.UnknownCommand("x", 1), E_FAIL);
  EXPECT_EQ(builder_.Empty250("201", 3), E_FAIL);
  EXPECT_EQ(builder_.Begin250("20", 2, false), E_FAIL);  // too short: nothing to send
}

TEST_F(ReaderBuilderTest, RequestsMatchTheTableWithItsCaseAndWildcardRules) {
  struct Case {
    std::string bytes;
    std::string request;  // the complete request, or "" while more is needed
    std::string pattern;  // the row, "" for an unknown request
  } cases[] = {
      {"i20100", "i20100", "i201??"},
      {"I20100", "I20100", "i201??"},          // display format, first letter folded
      {"i20c00", "i20c00", "i20C??"},          // letters from the third on upper-cased
      {"iC0100\r", "iC0100\r", "iC01??****"},  // an optional tail cut by CR
      {"iC0100ABCD", "iC0100ABCD", "iC01??****"},
      {"iC0900\rX", "iC0900\r", "iC09??*"},
      {"i90500", "i90500", "i90500"},
      {"i*0100", "i*0100", "i*0100"},          // literal '*' at the second position
      {"ix0100", "ix0100", ""},
      {"s00300", "s00300", "s00300"},
      {"S051AB", "S051AB", "s051??"},
      {"s5010026030513", "", ""},              // waits for all 16
      {"i201\r0", "i201\r0", ""},              // '?' does not take CR
      {"x12345", "x12345", ""},
      {"i2010", "", ""},                       // TLS-350 needs 6
      {"201", "201", "20?"},
      {"2G1", "2G1", "2G?"},
      {"2g1", "2g1", ""},                      // TLS-250 keeps its case
      {"A80", "A80", "A80"},
      {"003", "003", "003"},
      {"50026030513", "", ""},
      {"5002603051307", "5002603051307", "500??????????"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    builder_.Reset();
    channel_.input.clear();
    channel_.Give("\x01" + c.bytes);
    const Read r = Next();
    if (c.request.empty()) {
      EXPECT_EQ(r.hr, S_FALSE);
      continue;
    }
    EXPECT_EQ(r.hr, S_OK);
    EXPECT_EQ(r.request, c.request);
    EXPECT_EQ(r.pattern, c.pattern);
  }
}

TEST_F(ReaderBuilderTest, ARequestMaySpanCallsAndBytesAroundFramesAreDropped) {
  channel_.Give("\x01s50100260305");
  EXPECT_EQ(Next().hr, S_FALSE);
  channel_.Give("1307\r\n");
  Read r = Next();
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.request, "s501002603051307");
  // The trailer and stray bytes before the next SOH are dropped; SOH restarts a frame.
  channel_.Give("\r\nnoise\x01i20\x01i20100");
  r = Next();
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.request, "i20100");
  channel_.Give("\r\n\0"s);
  EXPECT_EQ(Next().hr, S_FALSE);
  EXPECT_TRUE(channel_.input.empty());
}

TEST_F(ReaderBuilderTest, TheSecurityCodeIsCheckedAndStripped) {
  builder_.SetSecurityCode("ABC123 and more");
  ASSERT_TRUE(builder_.HasSecurityCode());
  channel_.Give("\x01" "ABC123i20100");
  Read r = Next();
  EXPECT_EQ(r.hr, S_OK);
  EXPECT_EQ(r.request, "i20100");
  EXPECT_TRUE(builder_.RequestHadCode());

  channel_.Give("\x01" "ABC124i20100");  // dropped at the sixth code character
  EXPECT_EQ(Next().hr, E_FAIL);
  EXPECT_EQ(channel_.input.size(), 6u);
  EXPECT_EQ(Next().hr, S_FALSE);  // the rest waits for a SOH
  EXPECT_TRUE(channel_.input.empty());

  channel_.Give("\x01i20100");  // no code: dropped at its first byte
  EXPECT_EQ(Next().hr, E_FAIL);
  EXPECT_EQ(channel_.input.size(), 5u);
  EXPECT_EQ(Next().hr, S_FALSE);

  builder_.SetSecurityCode("ABC12");  // shorter than 6: no code
  EXPECT_FALSE(builder_.HasSecurityCode());
  channel_.Give("\x01i20100");
  r = Next();
  EXPECT_EQ(r.request, "i20100");
  EXPECT_FALSE(builder_.RequestHadCode());
  builder_.SetSecurityCode(nullptr);
  EXPECT_FALSE(builder_.HasSecurityCode());
}

TEST_F(ReaderBuilderTest, AnOverLongRequestIsDroppedAndLogged) {
  zem::test::TempRoot root;
  zem::test::LogCollector log;
  ASSERT_TRUE(log.Ok());
  // A table whose one row no request of the engine's buffer can cover.
  const std::string longPattern = "ix" + std::string(1030, '*');
  const TlsCommandRow table[] = {{longPattern.c_str(), nullptr, nullptr}, {nullptr, nullptr, nullptr}};
  channel_.Give("\x01ix" + std::string(511, 'y'));  // 513 command bytes
  EXPECT_EQ(Next(table).hr, E_FAIL);
  ASSERT_TRUE(log.WaitFor("too long protocol frame"));
  EXPECT_EQ(log.PriorityOf("too long protocol frame"), LOG_PRI_WARNING);
  EXPECT_TRUE(channel_.writes.empty());
  // 512 bytes fit; the usable size is never above 1024.
  channel_.Give("\x01ix" + std::string(510, 'y'));
  EXPECT_EQ(Next(table).hr, S_FALSE);
  builder_.Reset();
  channel_.Give("\x01ix" + std::string(1023, 'y'));
  EXPECT_EQ(Next(table, 4096).hr, E_FAIL);

  char buffer[4];
  unsigned length = 7;
  EXPECT_EQ(builder_.ReadFrame(nullptr, 4, &length, table, nullptr), E_INVALIDARG);
  EXPECT_EQ(builder_.ReadFrame(buffer, 0, &length, table, nullptr), E_INVALIDARG);
  EXPECT_EQ(length, 0u);
}

TEST_F(ReaderBuilderTest, RequestNumbersAndTankDigits) {
  struct Case {
    const char* request;
    unsigned index;
    unsigned number;
  } numbers[] = {
      {"i20105", 0, 5}, {"i20112", 0, 12}, {"i201", 0, 0}, {"i2011", 0, 1},
      {"s501002603051307", 1, 26}, {"s501002603051307", 5, 7}, {"s501002603051307", 6, 0},
  };
  for (const auto& c : numbers)
    EXPECT_EQ(CTlsReplyBuilder::RequestNumber(c.request, static_cast<unsigned>(std::strlen(c.request)), c.index),
              c.number)
        << c.request << " " << c.index;
  EXPECT_EQ(CTlsReplyBuilder::TankDigit("201", 3), 1u);
  EXPECT_EQ(CTlsReplyBuilder::TankDigit("209", 3), 9u);
  EXPECT_EQ(CTlsReplyBuilder::TankDigit("20", 2), kNoTankDigit);
}

TEST_F(ReaderBuilderTest, BothDateFormsAroundTheTwelveHourBoundaries) {
  struct Case {
    int hour, minute;
    const char* computer;
    const char* display;
  } cases[] = {
      {0, 0, "2603050000", "MAR 5, 2026    12:00 AM"},
      {0, 59, "2603050059", "MAR 5, 2026    12:59 AM"},
      {11, 59, "2603051159", "MAR 5, 2026    11:59 AM"},
      {12, 0, "2603051200", "MAR 5, 2026    12:00 PM"},
      {13, 5, "2603051305", "MAR 5, 2026    01:05 PM"},
      {23, 59, "2603052359", "MAR 5, 2026    11:59 PM"},
  };
  for (const auto& c : cases) {
    clock_.SetUtc(LocalFileTime(c.hour, c.minute) - kOffset);
    char out[32];
    EXPECT_EQ(CTlsReplyBuilder::ComputerDate(out), 10u);
    EXPECT_STREQ(out, c.computer);
    EXPECT_EQ(CTlsReplyBuilder::DisplayDate(out), std::strlen(c.display));
    EXPECT_STREQ(out, c.display);
  }
}

}  // namespace
}  // namespace zem::protocols::test
