/*
 * Keeps one machine-wide DWORD in the registry and opens the key anew on each call, so a value
 * changed by another process shows at the next read.
 */
#include "reports/MaintenanceMode.h"

#include "platform/log/Log.h"
#include "platform/os/Registry.h"

namespace zem::reports {

std::int32_t ReadMaintenanceMode() {
  zem::os::RegKey key;
  DWORD value = 0;
  // A failed open ends the test, so no value is asked of an unopened key.
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kModeKey, key) != ERROR_SUCCESS ||
      key.GetDword("Maintenance", value) != ERROR_SUCCESS)
    return 0;
  return static_cast<std::int32_t>(value);
}

void WriteMaintenanceMode(std::int32_t value) {
  zem::os::RegKey key;
  const bool written = zem::os::RegKey::Create(zem::os::Hive::LocalMachine, kModeKey, key) == ERROR_SUCCESS &&
                       key.SetDword("Maintenance", static_cast<DWORD>(value)) == ERROR_SUCCESS;
  logMessage(LOG_PRI_INFO, "Report:MaintenanceMode set to %s", written && value != 0 ? "ON" : "OFF");
}

}  // namespace zem::reports
