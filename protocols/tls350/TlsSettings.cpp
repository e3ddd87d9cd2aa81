/*
 * Starts from the struct's defaults and overwrites a setting just when key and value can both be
 * read; nothing is cached between calls.
 */
#include "protocols/tls350/TlsSettings.h"

#include "platform/os/Registry.h"
#include "protocols/FrameSettings.h"

namespace zem::protocols {

TlsSettings ReadTlsSettings() {
  TlsSettings s;
  zem::os::RegKey key;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kFrameSettingsKey, key) != ERROR_SUCCESS) return s;
  DWORD value = 0;
  if (key.GetDword("RestrictSetCommands", value) == ERROR_SUCCESS) s.restrictSetCommands = value != 0;
  return s;
}

}  // namespace zem::protocols
