// CRC16: CRC-16/MCRF4XX (reflected polynomial 0x8408, the user sets the start value,
// 0xFFFF for firmware images; no final inversion). "123456789" gives 0x6F91.
// Not to be confused with Crc16 (CRC-16/ARC) of common/Crc16.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zem {

class CRC16 {
 public:
  static const std::array<std::uint16_t, 256>& Table();

  std::uint16_t value = 0xFFFF;

  // Runs the bytes through the register and returns the new value (count 0: unchanged).
  std::uint16_t Update(const void* bytes, std::size_t count);
};

}  // namespace zem
