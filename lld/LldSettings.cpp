/*
 * Reads the span from the registry at each call, with the default when the key or value cannot be
 * read.
 */
#include "lld/LldSettings.h"

#include "platform/os/Registry.h"

namespace zem::lld {

int DispenseSampleSpanSeconds() {
  zem::os::RegKey key;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kLldSettingsKey, key) != ERROR_SUCCESS)
    return kDefaultDispenseSampleSpanS;
  DWORD v = 0;
  if (key.GetDword("DispenseSampleSpanS", v) != ERROR_SUCCESS) return kDefaultDispenseSampleSpanS;
  if (v < static_cast<DWORD>(kMinDispenseSampleSpanS)) return kMinDispenseSampleSpanS;
  // The cap of one day keeps the cast within int.
  if (v > 86400) return 86400;
  return static_cast<int>(v);
}

}  // namespace zem::lld
