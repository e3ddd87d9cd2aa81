// WriteServiceRunList and WriteServiceStopList: the host's module lists.
#include "supervisor/SetupSteps.h"

namespace zem::supervisor {

namespace {

// Deletes the key first, so entries of an earlier, longer list do not survive. Each position
// becomes a value name and its text a string value. The first failed write ends the call, with the
// values before it left in place.
int WriteServiceList(const DatabaseCare& care, const char* keyPath, const std::vector<ComModuleEntry>& entries) {
  zem::os::RegKey(zem::os::Hive::LocalMachine).DeleteKey(keyPath);
  int count = 0;
  for (const ComModuleEntry& entry : entries) {
    const int written = WriteRegistrySetting(care, keyPath, entry.position, 'S', entry.text);
    if (written < 0) return written;
    ++count;
  }
  return count;
}

}  // namespace

int WriteServiceRunList(const DatabaseCare& care, const std::vector<ComModuleEntry>& entries) {
  return WriteServiceList(care, kServicesRunKey, entries);
}

int WriteServiceStopList(const DatabaseCare& care, const std::vector<ComModuleEntry>& entries) {
  return WriteServiceList(care, kServicesStopKey, entries);
}

}  // namespace zem::supervisor
