// The termios settings of a serial line from its set-up: rate, data bits, stop bits and
// parity letter, or the fixed line of a modem.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>

namespace zem::devices {

struct SerialLineSetup {
  std::int32_t baud = 0;
  std::int32_t dataBits = 0;  // 5 to 8
  std::int32_t stopBits = 0;  // 2 gives two, any other value one
  std::string parity;         // first character 'N' none, 'E' even, any other (or none) odd
};

// A line driven through a modem runs at 19200 baud, 8 data bits, one stop bit and no
// parity, whatever its set-up says.
enum class SerialLineUse { kAsSetUp, kModem };

// The settings found, changed as the set-up says: raw 8-bit transfer (no echo, no
// canonical input, no signals, no output processing, no character translation), input
// parity checked only on a line that carries parity, no hardware or XON/XOFF flow
// control, modem lines ignored, reads that return at once with what has arrived.
// nullopt for a rate or character size the line cannot take.
std::optional<termios> MakeSerialSettings(const termios& found, const SerialLineSetup& setup,
                                          SerialLineUse use = SerialLineUse::kAsSetUp);

// The line's rate in baud (0 for a speed that is no known rate) and the bits one
// character takes on the wire (start, data, parity, stop), for pacing.
std::uint32_t BaudOf(const termios& t);
std::uint32_t BitsPerCharacter(const termios& t);

}  // namespace zem::devices
