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
// The serial number as text: the six serial bytes between the family code and the check
// byte, in file order, as 12 upper-case hexadecimal digits and a NUL ("0012A4C3F1B7"), so
// it fits the 13 characters that databases keep for it. 0 on success; 1 when the handle is
// not an open board or the setting holds no valid serial number, 2 when the buffer holds
// fewer than 13 characters (the buffer is then left as it was).
int BoardGetSerialNumber(zem::board::BoardHandle handle, char* buffer, std::size_t size);
