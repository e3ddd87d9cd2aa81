// CRC-16/ARC (polynomial 0x8005 reflected as 0xA001, initial value 0, no final XOR),
// table driven. Guards the modules' state files. "123456789" gives 0xBB3D.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zem {

class Crc16 {
 public:
  static const std::array<std::uint16_t, 256>& Table();

  std::uint16_t crc = 0;

  void Update(std::uint8_t byte) { crc = static_cast<std::uint16_t>(Table()[(crc ^ byte) & 0xFF] ^ (crc >> 8)); }
  // Starts from 0 and runs Update over the buffer; a length of 0 gives 0.
  std::uint16_t Compute(const void* buffer, std::size_t length);
};

}  // namespace zem
