/*
 * Reads the report settings from the registry anew on each call, so a changed value counts from
 * the next call; a missing key or value gives the default wait, or no allowed class.
 */
#include "reports/ReportSettings.h"

#include <string>
#include <vector>

#include "platform/os/AsciiCase.h"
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

bool ComClassAllowed(std::string_view progId) {
  zem::os::RegKey key;
  std::vector<std::string> classes;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kReportSettingsKey, key) != ERROR_SUCCESS ||
      key.GetMultiString("ComClasses", classes) != ERROR_SUCCESS)
    return false;
  // An empty list allows nothing, just as a missing one does.
  for (const std::string& allowed : classes)
    if (zem::os::EqualsIgnoreAsciiCase(allowed, progId)) return true;
  return false;
}

}  // namespace zem::reports
