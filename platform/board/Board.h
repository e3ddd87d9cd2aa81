// The console board's identity as the board library gives it: open the board, read its
// 8-byte binary serial number, close it.
//
// The board's state is simulated below the installation root: the serial number is the
// file "<root>/board/serial-number", 16 hexadecimal digits (the 8 bytes in order, the
// family code first; blanks, ':' and '-' between digits are allowed). Without that file
// there is no board and BoardOpen fails.
//
// The board's digital inputs and relays are simulated beside it (BoardIo.cpp):
//  * "<root>/board/inputs": the three inputs, one '0' or '1' each, separated by blanks
//    ("0 1 0"); tests and the demo edit it. Without the file the board has no inputs:
//    InputGetState and InputGetEventName fail.
//  * "<root>/board/relays": the four relays in the same form, written by OutputSetState
//    (replaced atomically, mode 0600); a missing file reads as all off.
// Once a client asked for the input event's name, a watcher polls the inputs file every
// kInputPollMs and, on every change, counts the input as toggled and sets the named event
// (platform/os/Event.h) until the handle that asked is closed. BoardSetInput is the
// in-process way (tests, tools) to change an input: it writes the file, counts the
// change at once (so a pulse between two reads is never lost) and sets the event.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zem::board {

using BoardHandle = std::intptr_t;
inline constexpr BoardHandle kNoBoard = -1;

// The setting that holds the serial number, relative to the root.
inline constexpr const char* kSerialNumberFile = "board/serial-number";
inline constexpr const char* kInputsFile = "board/inputs";
inline constexpr const char* kRelaysFile = "board/relays";
inline constexpr int kBoardInputs = 3;
inline constexpr int kBoardOutputs = 4;
inline constexpr unsigned kInputPollMs = 100;
// The name of the event set on every input change (InputGetEventName's answer).
inline constexpr const char* kInputEventName = "zem.board.inputs";
// InputGetEventName's buffer, in characters.
inline constexpr std::size_t kEventNameChars = 260;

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

// Input `input` (1 to 3): *state 0 or 1; *toggled 1 when it changed since the last call
// for that input, else 0. 0 on success; 1 for a handle that is not an open board, an input
// out of range or a board without inputs (or an unreadable entry); 2 for a null pointer.
int InputGetState(zem::board::BoardHandle handle, int input, int* state, int* toggled);
// Copies the input event's name (NUL-terminated) into buffer of `chars` characters and
// keeps the event, with its watcher, until the handle is closed. 0 on success; 1 for a
// handle that is not an open board or a board without inputs; 2 for a buffer too small.
int InputGetEventName(zem::board::BoardHandle handle, char* buffer, std::size_t chars);
// Relay `output` (1 to 4): *state 0 or 1. 0 on success; 1 for a bad handle, output or
// relays file; 2 for a null pointer.
int OutputGetState(zem::board::BoardHandle handle, int output, int* state);
// Switches relay `output` (1 to 4) on for a non-zero state. 0 on success; 1 for a bad
// handle or output; an errno when the relays file could not be written.
int OutputSetState(zem::board::BoardHandle handle, int output, int state);
// Sets input `input` (1 to 3) in the inputs file (created with the other inputs off when
// missing), counts a change when the state differs and sets the input event. 0 on
// success; 1 for an input out of range; an errno when the file could not be written.
int BoardSetInput(int input, int state);

// The UPS and the LCD (state and record: BoardSimulation.h). Each gives 0 on success and
// 1 for a handle that is not an open board, a board without UPS, a null pointer or a
// failure. UpsGetState: 1 on external power, 2 on battery; any other value is a fault.
int UpsGetState(zem::board::BoardHandle handle, std::uint32_t* state);
int UpsGetBatteryVoltage(zem::board::BoardHandle handle, std::uint32_t* millivolts);
int UpsSetPowerDownTime(zem::board::BoardHandle handle, std::uint32_t seconds);
int LcdSetPower(zem::board::BoardHandle handle, std::uint32_t on);
int LcdSetBacklight(zem::board::BoardHandle handle, std::uint32_t on);
int LcdSetBrightness(zem::board::BoardHandle handle, std::uint32_t brightness);
