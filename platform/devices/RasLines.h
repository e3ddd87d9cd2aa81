// Line control of the platform's dial-up (RAS) server: the lines it serves, and taking
// one away from it (disable) and giving it back (enable) so that a program may drive the
// port and its modem itself.
//
// This platform has no dial-up server: the back end in force reports no line, so a port
// is used without modem mode. A test installs its own back end (SetRasLineControl).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/OsTypes.h"

namespace zem::devices {

// The size of a line record as the server keeps it.
inline constexpr std::size_t kRasLineRecordSize = 316;

struct RasLine {
  std::string deviceName;  // the port's device name as the server knows it (e.g. "COM2:")
  bool enabled = false;    // served by the dial-up server
  std::array<std::uint8_t, kRasLineRecordSize> record{};  // the server's record, opaque
};

class RasLineControl {
 public:
  virtual ~RasLineControl() = default;
  // The server's status with its lines, in its order: ERROR_SUCCESS or the server's error.
  virtual DWORD GetLines(std::vector<RasLine>& lines) = 0;
  // Takes the line of the record away from the server / gives it back: ERROR_SUCCESS or
  // the server's error.
  virtual DWORD DisableLine(const RasLine& line) = 0;
  virtual DWORD EnableLine(const RasLine& line) = 0;
};

// The back end in force: the installed one, else the platform's (no line, every call
// succeeds).
RasLineControl& CurrentRasLineControl();
// Installs a back end for the process (nullptr: the platform's). For tests.
void SetRasLineControl(RasLineControl* control);

}  // namespace zem::devices
