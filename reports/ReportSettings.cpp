#include "reports/ReportSettings.h"

#include "platform/os/Registry.h"

namespace zem::reports {

std::uint32_t ConsolePrintWaitMs() {
  zem::os::RegKey key;
  DWORD value = 0;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kReportSettingsKey, key) != ERROR_SUCCESS ||
      key.GetDword("ConsolePrintWaitMs", value) != ERROR_SUCCESS)
    return kDefaultConsolePrintWaitMs;
  return value;
}

}  // namespace zem::reports
