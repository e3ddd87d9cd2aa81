/*
 * Turns a set-up into termios flags by editing a copy of the found settings, so whatever is not
 * cleared or set here survives. A modem line replaces rate, size, parity and stop bits with
 * constants before the checks, so a bad set-up cannot make it fail. BaudOf and BitsPerCharacter go
 * the other way and read pacing figures out of finished settings.
 */
#include "platform/devices/SerialSettings.h"

#include "platform/devices/BaudRates.h"

namespace zem::devices {
namespace {

constexpr std::int32_t kModemBaud = 19200;

std::optional<tcflag_t> CharacterSize(std::int32_t dataBits) {
  switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    case 8: return CS8;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<termios> MakeSerialSettings(const termios& found, const SerialLineSetup& setup, SerialLineUse use) {
  const bool modem = use == SerialLineUse::kModem;
  const auto speed = SpeedOfBaud(modem ? kModemBaud : setup.baud);
  const auto size = CharacterSize(modem ? 8 : setup.dataBits);
  if (!speed || !size) return std::nullopt;
  // An empty text has no 'N' or 'E' for a first character: odd, like any other.
  const char parity = modem ? 'N' : (setup.parity.empty() ? '\0' : setup.parity[0]);
  const bool twoStops = !modem && setup.stopBits == 2;

  termios t = found;
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                      IXANY | IMAXBEL | IGNPAR | INPCK);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // CSIZE is cleared first because the size is a field of bits: on Linux CS6 or-ed onto a found
  // CS7 would read as CS8.
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  t.c_cflag |= *size | CREAD | CLOCAL;
  if (twoStops) t.c_cflag |= CSTOPB;
  if (parity != 'N') {
    t.c_cflag |= PARENB;
    if (parity != 'E') t.c_cflag |= PARODD;
    t.c_iflag |= INPCK;
  }
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, *speed);
  cfsetospeed(&t, *speed);
  return t;
}

std::uint32_t BaudOf(const termios& t) { return static_cast<std::uint32_t>(BaudOfSpeed(cfgetospeed(&t))); }

std::uint32_t BitsPerCharacter(const termios& t) {
  std::uint32_t data = 8;
  switch (t.c_cflag & CSIZE) {
    case CS5: data = 5; break;
    case CS6: data = 6; break;
    case CS7: data = 7; break;
    default: break;
  }
  // The leading 1 is the start bit: 7 data bits with parity and two stop bits give 1 + 7 + 1 + 2 =
  // 11.
  return 1 + data + ((t.c_cflag & PARENB) ? 1 : 0) + ((t.c_cflag & CSTOPB) ? 2 : 1);
}

}  // namespace zem::devices
