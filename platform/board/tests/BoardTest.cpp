/*
 * Checks how a board is opened and its serial number read in binary and as text, and that
 * simulated ports keep their values. Each test has its own temporary root, so no setting or port
 * value carries over. The serial number tests write the setting before they open the board and
 * close the handle afterwards.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>

#include "platform/board/Board.h"
#include "platform/board/PortIo.h"
#include "tests/support/TempRoot.h"

namespace {

TEST(Board, NoSettingMeansNoBoard) {
  zem::test::TempRoot root;
  // The fresh root holds no serial number file, and that alone means there is no board.
  EXPECT_EQ(BoardOpen(), zem::board::kNoBoard);
  std::uint8_t buffer[8] = {};
  EXPECT_FALSE(BoardGetBinarySerialNumber(zem::board::kNoBoard, buffer, sizeof buffer));
  BoardClose(zem::board::kNoBoard);  // harmless
}

TEST(Board, SerialNumberFromTheSetting) {
  zem::test::TempRoot root;
  struct Case {
    const char* text;
    bool valid;
    std::array<std::uint8_t, 8> bytes;
  } cases[] = {
      {"2D00000123456789\n", true, {0x2D, 0x00, 0x00, 0x01, 0x23, 0x45, 0x67, 0x89}},
      {"2d:a1:b2:c3:d4:e5:f6:07", true, {0x2D, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07}},
      {"  10-00-00-00 00-00-00-FF ", true, {0x10, 0, 0, 0, 0, 0, 0, 0xFF}},
      {"2D000001234567", false, {}},      // 7 bytes
      {"2D0000012345678900", false, {}},  // 9 bytes
      {"2D0000012345678G", false, {}},
      {"", false, {}},
  };
  // Separators, surrounding blanks and letter case do not matter, but exactly eight bytes of
  // hexadecimal digits must remain.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    root.WriteFile(zem::board::kSerialNumberFile, c.text);
    const zem::board::BoardHandle board = BoardOpen();
    // The board opens even when the number is malformed; only reading the number fails.
    ASSERT_NE(board, zem::board::kNoBoard);
    std::array<std::uint8_t, 8> buffer;
    // The fill value shows below that a failed read leaves the buffer untouched.
    buffer.fill(0xEE);
    EXPECT_EQ(BoardGetBinarySerialNumber(board, buffer.data(), buffer.size()), c.valid);
    if (c.valid) {
      EXPECT_EQ(buffer, c.bytes);
    } else {
      for (std::uint8_t b : buffer) EXPECT_EQ(b, 0xEE);
    }
    BoardClose(board);
  }
  // A shorter buffer gets the first bytes only.
  root.WriteFile(zem::board::kSerialNumberFile, "2D00000123456789");
  const zem::board::BoardHandle board = BoardOpen();
  // The third byte lies beyond the size passed and must keep its 0xEE.
  std::uint8_t two[3] = {0, 0, 0xEE};
  EXPECT_TRUE(BoardGetBinarySerialNumber(board, two, 2));
  EXPECT_EQ(two[0], 0x2D);
  EXPECT_EQ(two[1], 0x00);
  EXPECT_EQ(two[2], 0xEE);
  BoardClose(board);
}

}  // namespace

namespace {

TEST(SimulatedPortIo, KeepsEachPortForLaterReadersOfTheRoot) {
  zem::test::TempRoot root;
  zem::board::SimulatedPortIo first;
  EXPECT_EQ(first.Read(0x570), 0);  // a fresh board reads zero
  first.Write(0x570, 49);
  first.Write16(0xAC1C, 0xFC53);
  // The highest port number, at the last byte of the port space.
  first.Write(0xFFFF, 0x12);
  // Opened while the first object is still open, so the values must be visible without closing it.
  zem::board::SimulatedPortIo second;
  EXPECT_EQ(second.Read(0x570), 49);
  EXPECT_EQ(second.Read(0xAC1C), 0x53);
  EXPECT_EQ(second.Read(0xAC1D), 0xFC);
  EXPECT_EQ(second.Read(0xFFFF), 0x12);
  EXPECT_TRUE(std::filesystem::exists(root.path() / zem::board::kPortSpaceFile));
}

TEST(Board, SerialNumberTextFitsThirteenCharacters) {
  zem::test::TempRoot root;
  // Twelve digits for the six middle bytes, plus the terminating zero.
  char text[13];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(BoardGetSerialNumber(zem::board::kNoBoard, text, sizeof text), 1);
  root.WriteFile(zem::board::kSerialNumberFile, "2d:a1:b2:c3:d4:e5:f6:07");
  const zem::board::BoardHandle board = BoardOpen();
  ASSERT_NE(board, zem::board::kNoBoard);
  // One character short: the digits would fit but not the terminator, so the call answers 2 and
  // writes nothing at the start of the buffer.
  char small[12];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(BoardGetSerialNumber(board, small, sizeof small), 2);
  EXPECT_EQ(small[0], 'x');
  ASSERT_EQ(BoardGetSerialNumber(board, text, sizeof text), 0);
  EXPECT_STREQ(text, "A1B2C3D4E5F6");  // family code and check byte left out
  BoardClose(board);
  root.WriteFile(zem::board::kSerialNumberFile, "not a number");
  const zem::board::BoardHandle broken = BoardOpen();
  // A malformed number answers 1, the same as no board.
  EXPECT_EQ(BoardGetSerialNumber(broken, text, sizeof text), 1);
  BoardClose(broken);
}

}  // namespace
