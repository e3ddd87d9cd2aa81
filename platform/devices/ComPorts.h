// The one mapping of the platform's serial port names ("COMn:") to tty devices.
//
// A "COMn:" name (n 1 to 255 without a leading zero, "COM" in any case, then ':') maps to
// the registry value of that name under HKEY_LOCAL_MACHINE "Software\Brevik\pnethub\Ports"
// (REG_SZ, a device path), else to /dev/ttyS<n-1>. Every serial line of the system opens
// its device through this mapping; any other name is no serial port.
#pragma once

#include <optional>
#include <string>

namespace zem::devices {

inline constexpr const char* kComPortsKey = "Software\\Brevik\\pnethub\\Ports";

// The tty device of a "COMn:" name; nullopt for any other name.
std::optional<std::string> MapComName(const std::string& name);

}  // namespace zem::devices
