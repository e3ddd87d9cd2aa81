// The console board's identity as the board library gives it: open the board, read its
// 8-byte binary serial number, close it.
//
// The board's state is simulated below the installation root: the serial number is the
// file "<root>/board/serial-number", 16 hexadecimal digits (the 8 bytes in order, the
// family code first; blanks, ':' and '-' between digits are allowed). Without that file
// there is no board and BoardOpen fails.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zem::board {

using BoardHandle = std::intptr_t;
inline constexpr BoardHandle kNoBoard = -1;

// The setting that holds the serial number, relative to the root.
inline constexpr const char* kSerialNumberFile = "board/serial-number";

}  // namespace zem::board

// A handle of the board, or -1 when there is none.
zem::board::BoardHandle BoardOpen();
// Fills `size` bytes (at most 8) of the binary serial number; false when the handle is
// not an open board or its setting does not hold a valid serial number (the buffer is
// then left as it was).
bool BoardGetBinarySerialNumber(zem::board::BoardHandle handle, std::uint8_t* buffer, std::size_t size);
void BoardClose(zem::board::BoardHandle handle);
