/*
 * Supplies the installation's database paths and the pass timing, starting from the defaults and
 * replacing those the registry holds.
 */
#include "archive/KeeperSettings.h"

#include "common/SystemDatabase.h"
#include "platform/os/Registry.h"

namespace zem::archive {

KeeperPaths KeeperPaths::Installation() { return KeeperPaths{kSystemDatabasePath, kArchiveDatabasePath}; }

KeeperTiming ReadKeeperTiming() {
  KeeperTiming timing;
  zem::os::RegKey key;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kKeeperSettingsKey, key) != ERROR_SUCCESS) return timing;
  DWORD value = 0;
  // Each value is copied only after a successful read, so a missing one keeps its default. The
  // prune age is not read here.
  if (key.GetDword("StepMs", value) == ERROR_SUCCESS) timing.stepMs = value;
  if (key.GetDword("RestMs", value) == ERROR_SUCCESS) timing.restMs = value;
  if (key.GetDword("FullCopyPauseMs", value) == ERROR_SUCCESS) timing.fullCopyPauseMs = value;
  if (key.GetDword("RowPauseMs", value) == ERROR_SUCCESS) timing.rowPauseMs = value;
  return timing;
}

}  // namespace zem::archive
