// The termios speed codes of the baud rates serial lines use (300 to 460800).
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>

namespace zem::devices {

// The speed code of a baud rate, or nothing for a rate the table does not hold.
std::optional<speed_t> SpeedOfBaud(std::int64_t baud);
// The baud rate of a speed code, or 0 for a code the table does not hold.
std::int64_t BaudOfSpeed(speed_t code);

}  // namespace zem::devices
