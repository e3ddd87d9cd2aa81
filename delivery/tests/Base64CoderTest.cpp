#include "delivery/Base64Coder.h"

#include <gtest/gtest.h>

#include <string>

namespace zem::delivery {
namespace {

TEST(Base64CoderTest, EncodesGroupsWithTheirFill) {
  struct Case {
    std::string raw, encoded;
  };
  const Case cases[] = {
      {"M", "TQ=="},  // one byte: two "="
      {"Ma", "TWE="},  // two bytes: one "="
      {"Man", "TWFu"},  // three: none
      {"", ""},
      {std::string("\x00\xFF\xFE", 3), "AP/+"},
      {"Username:", "VXNlcm5hbWU6"},
  };
  Base64Coder coder;
  for (const Case& c : cases) {
    EXPECT_EQ(coder.EncodeString(c.raw), c.encoded) << c.raw;
    EXPECT_EQ(coder.DecodeString(c.encoded), c.raw) << c.encoded;
  }
}

TEST(Base64CoderTest, EncodingHasNoLineBreaks) {
  Base64Coder coder;
  const std::string& text = coder.EncodeString(std::string(3000, 'x'));
  EXPECT_EQ(text.size(), 4000u);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
}

TEST(Base64CoderTest, DecodingSkipsLineEndsBlanksAndTakesAShortGroupAsFilled) {
  struct Case {
    std::string encoded, raw;
  };
  const Case cases[] = {
      {"VXNlcm5hbWU6\r\n", "Username:"},
      {"VXNl\tcm5h bWU6\n", "Username:"},
      {"UGFzc3dvcmQ6\x0B\x0C", "Password:"},
      {"TWE", "Ma"},   // a last group of 3 characters: 2 bytes
      {"TQ", "M"},     // of 2: 1 byte
      {"TWFuTQ", "ManM"},
      {"T", ""},       // one character carries no whole byte
  };
  Base64Coder coder;
  for (const Case& c : cases) EXPECT_EQ(coder.DecodeString(c.encoded), c.raw) << c.encoded;
}

TEST(Base64CoderTest, BinaryRoundTripAndReuse) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  Base64Coder coder;
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    const std::string encoded = coder.Encode(all.data(), n);
    EXPECT_EQ(encoded.size(), (n + 2) / 3 * 4);
    EXPECT_EQ(coder.DecodeString(encoded), all.substr(0, n));
  }
  coder.Wipe();
  EXPECT_TRUE(coder.Encoded().empty());
  EXPECT_TRUE(coder.Decoded().empty());
}

}  // namespace
}  // namespace zem::delivery
