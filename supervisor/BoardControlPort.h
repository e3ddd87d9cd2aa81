// The board's control port: one byte written to I/O port 0x560 (0 when the supervisor
// thread starts, 0x5A just before the power-off request on a board without power support).
#pragma once

#include <cstdint>

#include "platform/board/PortIo.h"

namespace zem::supervisor {

inline constexpr std::uint16_t kBoardControlPort = 0x560;
inline constexpr std::uint8_t kBoardControlStart = 0;
inline constexpr std::uint8_t kBoardControlPowerOff = 0x5A;

inline void WriteBoardControlPort(zem::board::PortIo& ports, std::uint8_t value) { ports.Write(kBoardControlPort, value); }

}  // namespace zem::supervisor
