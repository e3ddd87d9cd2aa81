/*
 * Opens the device mapped to a COM name, holds it exclusively, and switches it to new settings
 * while the found ones are kept in the result. A step that fails undoes what the earlier steps did
 * and reports itself in step and error. The caller keeps both fd and found, since CloseSerialLine
 * needs the two to restore the line.
 */
#include "platform/devices/SerialLine.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/devices/ComPorts.h"

namespace zem::devices {
namespace {

// Ends an open that got as far as the exclusive use, keeping the failed step's error.
OpenedSerialLine Failed(OpenedSerialLine line, SerialOpenStep step, int error) {
  ::ioctl(line.fd, TIOCNXCL);  // the exclusive mode outlives the descriptor otherwise
  ::close(line.fd);
  line.fd = -1;
  line.step = step;
  line.error = error;
  return line;
}

}  // namespace

OpenedSerialLine OpenSerialLine(const std::string& comName, const SerialLineSetup& setup, SerialLineUse use) {
  OpenedSerialLine line;
  const auto device = MapComName(comName);
  if (!device) {
    line.error = ENOENT;
    return line;
  }
  line.fd = ::open(device->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (line.fd < 0) {
    line.error = errno;
    return line;
  }
  if (::ioctl(line.fd, TIOCEXCL) != 0) {
    line.error = errno;
    ::close(line.fd);
    line.fd = -1;
    return line;
  }
  // The errno argument is read before Failed runs, so its ioctl and close cannot replace the
  // error.
  if (::tcgetattr(line.fd, &line.found) != 0) return Failed(line, SerialOpenStep::kReadSettings, errno);
  const auto settings = MakeSerialSettings(line.found, setup, use);
  if (!settings) return Failed(line, SerialOpenStep::kMakeSettings, EINVAL);
  line.settings = *settings;
  // ApplySerialSettings can return false without a failed call, when the rate read back differs;
  // errno then stays 0 and EINVAL is reported.
  errno = 0;
  if (!ApplySerialSettings(line.fd, line.settings)) {
    const int error = errno ? errno : EINVAL;
    ::tcsetattr(line.fd, TCSANOW, &line.found);
    return Failed(line, SerialOpenStep::kApplySettings, error);
  }
  PurgeSerialLine(line.fd);
  line.step = SerialOpenStep::kOpened;
  return line;
}

bool ApplySerialSettings(int fd, const termios& settings) {
  if (fd < 0 || ::tcsetattr(fd, TCSANOW, &settings) != 0) return false;
  termios now{};
  // Only the output rate is compared: 9600 asked and 1200 read back gives false.
  return ::tcgetattr(fd, &now) == 0 && cfgetospeed(&now) == cfgetospeed(&settings);
}

void PurgeSerialInput(int fd) { ::tcflush(fd, TCIFLUSH); }

void PurgeSerialLine(int fd) { ::tcflush(fd, TCIOFLUSH); }

void CloseSerialLine(int fd, const termios& found) {
  if (fd < 0) return;
  ::tcsetattr(fd, TCSANOW, &found);
  ::ioctl(fd, TIOCNXCL);
  ::close(fd);
}

}  // namespace zem::devices
