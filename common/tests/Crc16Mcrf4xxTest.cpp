/*
 * Checks the 16-bit CRC whose running value sits in a public field: Update goes on from that field
 * and returns the new value, so a text fed in pieces must end where a single pass ends.
 */
#include "common/Crc16Mcrf4xx.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/Crc16.h"

namespace {

TEST(Crc16Mcrf4xx, CatalogueValuesAndTable) {
  struct Case {
    const char* text;
    std::uint16_t expected;
  } cases[] = {{"123456789", 0x6F91}, {"abc", 0x61DA}, {"", 0xFFFF}};
  for (const Case& c : cases) {
    zem::CRC16 crc;
    crc.value = 0xFFFF;
    EXPECT_EQ(crc.Update(c.text, std::strlen(c.text)), c.expected) << c.text;
  }
  EXPECT_EQ(zem::CRC16::Table()[1], 0x1189);
  EXPECT_EQ(zem::CRC16::Table()[0], 0x0000);
  // A different CRC from the ARC variant of the state files.
  EXPECT_NE(zem::Crc16().Compute("123456789", 9), 0x6F91);
}

TEST(Crc16Mcrf4xx, UpdatesChainAndKeepTheUsersStartValue) {
  zem::CRC16 whole;
  whole.Update("123456789", 9);
  zem::CRC16 parts;
  parts.Update("1234", 4);
  // A zero-length piece in the middle must leave the running value as it was.
  parts.Update("", 0);
  EXPECT_EQ(parts.Update("56789", 5), whole.value);
  zem::CRC16 zeroStart;
  // Update must go on from the caller's 0 and not put 0xFFFF back, or the result would be 0x6F91
  // again.
  zeroStart.value = 0;
  EXPECT_NE(zeroStart.Update("123456789", 9), 0x6F91);
}

}  // namespace
