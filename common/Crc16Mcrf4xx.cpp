/*
 * Runs bytes through a table-driven register that keeps its value between Update calls, so one
 * message can be fed in pieces; a new message needs the start value set again.
 */
#include "common/Crc16Mcrf4xx.h"

namespace zem {
namespace {

std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned v = i;
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ 0x8408u : v >> 1;
    table[i] = static_cast<std::uint16_t>(v);
  }
  return table;
}

}  // namespace

const std::array<std::uint16_t, 256>& CRC16::Table() {
  // Built on the first call; C++ initialises a local static once even when threads race.
  static const std::array<std::uint16_t, 256> table = MakeTable();
  return table;
}

std::uint16_t CRC16::Update(const void* bytes, std::size_t count) {
  const auto& table = Table();
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  for (std::size_t i = 0; i < count; ++i) value = static_cast<std::uint16_t>(table[(value ^ p[i]) & 0xFF] ^ (value >> 8));
  return value;
}

}  // namespace zem
