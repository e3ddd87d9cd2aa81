/*
 * Starts from the struct's defaults and overwrites each field whose registry value can be read, so
 * a missing key or value leaves its default standing.
 */
#include "protocols/kx4/Kx4Settings.h"

#include "platform/os/Registry.h"

namespace zem::protocols {

Kx4AccessSettings ReadKx4AccessSettings() {
  Kx4AccessSettings s;
  zem::os::RegKey key;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kKx4SettingsKey, key) != ERROR_SUCCESS) return s;
  DWORD value = 0;
  // Keeps the rotation within 0..15; a stored 18 becomes 2.
  if (key.GetDword("AccessRotation", value) == ERROR_SUCCESS) s.rotation = value % 16;
  if (key.GetDword("AccessConstant", value) == ERROR_SUCCESS) s.constant = static_cast<std::uint16_t>(value);
  if (key.GetDword("AccessSecret", value) == ERROR_SUCCESS) s.secret = static_cast<std::uint16_t>(value);
  if (key.GetDword("ChallengeIntervalMs", value) == ERROR_SUCCESS) s.challengeIntervalMs = value;
  return s;
}

}  // namespace zem::protocols
