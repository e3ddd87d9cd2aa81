/*
 * Checks the CRC-16/ARC class against known values and its table: Compute starts afresh on a whole
 * buffer, while Update adds one byte to the value left in the object.
 */
#include "common/Crc16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Crc16, KnownValuesOfCrc16Arc) {
  zem::Crc16 crc;
  const std::string check = "123456789";
  EXPECT_EQ(crc.Compute(check.data(), check.size()), 0xBB3D);
  const std::uint8_t one = 0x01;
  EXPECT_EQ(crc.Compute(&one, 1), 0xC0C1);
  EXPECT_EQ(crc.Compute(nullptr, 0), 0);  // also resets a previous value
  EXPECT_EQ(crc.crc, 0);
  EXPECT_EQ(zem::Crc16::Table()[1], 0xC0C1);
  EXPECT_EQ(zem::Crc16::Table()[255], 0x4040);
}

TEST(Crc16, UpdateContinuesACompute) {
  const std::string text = "tnkcalc state record";
  zem::Crc16 whole, parts;
  std::uint16_t expected = whole.Compute(text.data(), text.size());
  // Compute takes bytes 0 to 4 and the loop starts at 5, so no byte is skipped or counted twice.
  parts.Compute(text.data(), 5);
  for (std::size_t i = 5; i < text.size(); ++i) parts.Update(static_cast<std::uint8_t>(text[i]));
  EXPECT_EQ(parts.crc, expected);
  // One flipped bit changes the value.
  std::string other = text;
  // Index 3 is 'c' (0x63), which becomes 's' (0x73).
  other[3] ^= 0x10;
  EXPECT_NE(whole.Compute(other.data(), other.size()), expected);
}

}  // namespace
