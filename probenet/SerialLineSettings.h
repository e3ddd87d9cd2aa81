// The tb_serial row of a COM line and the termios settings it gives.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/com/HResult.h"

namespace zem::pnet {

struct SerialSetup {
  std::int32_t baud = 0;      // ser_brate
  std::int32_t dataBits = 0;  // ser_data
  std::int32_t stopBits = 0;  // ser_stop: 2 = two, anything else one
  std::string parity;         // ser_parity: first character N none, E even, other odd
};

// The tb_serial row whose ser_iface is the name, through DataAccess on the system
// database. S_OK with the row; E_FAIL (and the log line "there is no comm setup for
// <name>") without one; the DataAccess error when the database cannot be read.
HRESULT ReadSerialSetup(const std::string& name, SerialSetup* setup);

// The settings found, changed as the row says: raw 8-bit transfer (no echo, no canonical
// input, no signals, no output processing), no hardware or XON/XOFF flow control, modem
// lines ignored, reads that never block (the port waits in poll()). nullopt for a baud
// rate or character size the line cannot take.
std::optional<termios> MakeLineSettings(const termios& found, const SerialSetup& setup);

// The line's rate in baud and its bits per character (start, data, parity, stop), for
// pacing; 0 when the speed is not a known rate.
std::uint32_t BaudOf(const termios& t);
std::uint32_t BitsPerCharacter(const termios& t);

}  // namespace zem::pnet
