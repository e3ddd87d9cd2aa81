/*
 * Checks the steps that turn a queue message into records: splitting it at its NULs, reading the
 * priority, escaping the text and recognising a time stamp. Each test calls the functions
 * directly, with no server or queue.
 */
#include "logserver/LogRecord.h"
#include "platform/log/TimeStamp.h"

#include <gtest/gtest.h>

namespace zem::logserver {
namespace {

TEST(LogRecord, ReadsThePriorityValue) {
  struct Case {
    std::string_view record;
    int pri;
    std::string_view text;
  };
  // Values up to 1023 are kept; a larger, empty or absent one gives 14, and the bracketed part
  // leaves the text either way. A missing ">" still yields 42.
  const Case cases[] = {
      {"<13>hello", 13, "hello"},   {"<>hello", 14, "hello"},     {"hello", 14, "hello"},
      {"<2000>hello", 14, "hello"}, {"<1023>x", 1023, "x"},       {"<1024>x", 14, "x"},
      {"<42x", 42, "x"},            {"<99999999999>y", 14, "y"},
  };
  for (const auto& c : cases) {
    ParsedRecord parsed = ParseRecord(c.record);
    EXPECT_EQ(parsed.pri, c.pri) << c.record;
    EXPECT_EQ(parsed.text, c.text) << c.record;
  }
}

TEST(LogRecord, EscapesControlAndHighBytes) {
  ParsedRecord parsed = ParseRecord(std::string("<6>a\tb\x7f" "c\x85" "d\xe9" "e\nf\x01", 15));
  EXPECT_EQ(parsed.text, "a^Ib\\177c\\205d\xe9" "e f^A");
}

TEST(LogRecord, CapsTheEscapedText) {
  ParsedRecord parsed = ParseRecord(std::string(5000, '\x01'));
  EXPECT_EQ(parsed.text.size(), 2046u);  // 1023 escapes of two bytes each
  // Each of these bytes becomes a four-byte octal escape, so the size may end anywhere from 2045
  // to 2048.
  ParsedRecord octal = ParseRecord(std::string(5000, '\x90'));
  EXPECT_LE(octal.text.size(), 2048u);
  EXPECT_GE(octal.text.size(), 2045u);
}

TEST(LogRecord, SplitsQueueMessages) {
  // The empty record after "two" ends the message, so "<3>ignored" is not returned.
  const char raw[] = "<1>one\0<2>two\0\0<3>ignored\0";
  std::string message(raw, sizeof raw - 1);
  auto records = SplitQueueMessage(message);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], "<1>one");
  EXPECT_EQ(records[1], "<2>two");
  EXPECT_TRUE(SplitQueueMessage(std::string("\0\0", 2)).empty());
}

TEST(LogRecord, RecognisesTheTimeStampByItsSeparators) {
  EXPECT_TRUE(HasTimeStamp("Dec  6 10:11:12 zem: x"));
  EXPECT_TRUE(HasTimeStamp("XXX XX XX:XX:XX rest"));
  EXPECT_TRUE(HasTimeStamp("Dec  6 10:11:12 "));  // more than 15 bytes
  EXPECT_FALSE(HasTimeStamp("Dec  6 10:11:12"));
  EXPECT_FALSE(HasTimeStamp("Dec  6 10-11:12 zem: x"));
  EXPECT_FALSE(HasTimeStamp("zem/tnk: hello world"));
  std::string stamp = zem::log::LocalTimeStamp();
  EXPECT_EQ(stamp.size(), 16u);
  EXPECT_TRUE(HasTimeStamp(stamp + "x"));
}

}  // namespace
}  // namespace zem::logserver
