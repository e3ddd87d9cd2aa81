/*
 * Lays the registry values over the built-in defaults. The call reports no failure: a key that
 * does not open, or a value that cannot be read, leaves the default in place.
 */
#include "protocols/FrameSettings.h"

#include "platform/os/Registry.h"

namespace zem::protocols {

FrameSettings ReadFrameSettings() {
  FrameSettings s;
  zem::os::RegKey key;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kFrameSettingsKey, key) != ERROR_SUCCESS) return s;
  std::string address;
  // An empty text counts as absent, while a stored 0 in the numbers below is taken.
  if (key.GetString("ListenAddress", address) == ERROR_SUCCESS && !address.empty()) s.listenAddress = address;
  DWORD value = 0;
  if (key.GetDword("SilenceTimeoutMs", value) == ERROR_SUCCESS) s.silenceTimeoutMs = value;
  if (key.GetDword("WriteTimeoutMs", value) == ERROR_SUCCESS) s.writeTimeoutMs = value;
  if (key.GetDword("RequestTimeoutMs", value) == ERROR_SUCCESS) s.requestTimeoutMs = value;
  if (key.GetDword("NewcomerYieldMs", value) == ERROR_SUCCESS) s.newcomerYieldMs = value;
  return s;
}

}  // namespace zem::protocols
