/*
 * Checks the form of a port name first, and only then looks for a configured device, falling back
 * to a computed tty path.
 */
#include "platform/devices/ComPorts.h"

#include <cstdlib>

#include "platform/os/Registry.h"

namespace zem::devices {

std::optional<std::string> MapComName(const std::string& name) {
  // "COM" (any case, as the platform's device names), 1 to 3 digits without a leading
  // zero, ":".
  if (name.size() < 5 || name.size() > 7 || name.back() != ':') return std::nullopt;
  // Clearing bit 0x20 folds lower-case ASCII letters to upper case.
  for (int i = 0; i < 3; ++i)
    if ((name[i] & ~0x20) != "COM"[i]) return std::nullopt;
  // Drops "COM" and the colon: "COM12:" has 6 characters, leaving 2 digits.
  const std::string digits = name.substr(3, name.size() - 4);
  if (digits[0] == '0') return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // At most three digits remain, so atoi cannot overflow.
  const int n = std::atoi(digits.c_str());
  if (n < 1 || n > 255) return std::nullopt;
  zem::os::RegKey key;
  std::string mapped;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kComPortsKey, key) == ERROR_SUCCESS &&
      key.GetString(name, mapped) == ERROR_SUCCESS && !mapped.empty())
    return mapped;
  // Ports count from 1 but tty devices from 0: "COM1:" gives /dev/ttyS0.
  return "/dev/ttyS" + std::to_string(n - 1);
}

}  // namespace zem::devices
