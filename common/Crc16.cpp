/*
 * Fills the 256-entry lookup table at compile time, then folds a buffer into the object's register
 * one byte at a time.
 */
#include "common/Crc16.h"

namespace zem {
namespace {

constexpr std::array<std::uint16_t, 256> MakeTable() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned v = i;
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ 0xA001u : v >> 1;
    t[i] = static_cast<std::uint16_t>(v);
  }
  return t;
}

constexpr std::array<std::uint16_t, 256> kTable = MakeTable();
// Entry 1 becomes 0xA001 after the first shift and 0xC0C1 after the eighth.
static_assert(kTable[1] == 0xC0C1);

}  // namespace

const std::array<std::uint16_t, 256>& Crc16::Table() { return kTable; }

std::uint16_t Crc16::Compute(const void* buffer, std::size_t length) {
  crc = 0;
  const auto* p = static_cast<const std::uint8_t*>(buffer);
  for (std::size_t i = 0; i < length; ++i) Update(p[i]);
  return crc;
}

}  // namespace zem
