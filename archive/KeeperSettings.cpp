#include "archive/KeeperSettings.h"

#include "common/SystemDatabase.h"
#include "platform/os/Registry.h"

namespace zem::archive {

KeeperPaths KeeperPaths::Installation() { return KeeperPaths{kSystemDatabasePath, kArchiveDatabasePath}; }

KeeperTiming ReadKeeperTiming() {
  KeeperTiming timing;
  zem::os::RegKey key;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kKeeperSettingsKey, key) != ERROR_SUCCESS) return timing;
  const auto read = [&key](const char* name, std::uint32_t& into) {
    DWORD value = 0;
    if (key.GetDword(name, value) == ERROR_SUCCESS) into = value;
  };
  read("StepMs", timing.stepMs);
  read("RestMs", timing.restMs);
  read("FullCopyPauseMs", timing.fullCopyPauseMs);
  read("RowPauseMs", timing.rowPauseMs);
  return timing;
}

}  // namespace zem::archive
