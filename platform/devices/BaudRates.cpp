/*
 * Converts between baud rates and termios speed codes by scanning one shared table in either
 * direction, so a row added there serves both lookups.
 */
#include "platform/devices/BaudRates.h"

namespace zem::devices {
namespace {

struct Rate {
  std::int64_t baud;
  speed_t code;
};
// A speed code need not equal its rate as a number, hence the explicit pairs.
constexpr Rate kRates[] = {{300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},
                           {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
                           {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}};

}  // namespace

std::optional<speed_t> SpeedOfBaud(std::int64_t baud) {
  for (const Rate& r : kRates)
    if (r.baud == baud) return r.code;
  return std::nullopt;
}

std::int64_t BaudOfSpeed(speed_t code) {
  for (const Rate& r : kRates)
    if (r.code == code) return r.baud;
  return 0;
}

}  // namespace zem::devices
