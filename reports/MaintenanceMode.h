// Report maintenance mode: the value "Maintenance" (REG_DWORD) under HKEY_LOCAL_MACHINE
// "Software\Brevik\Kelda\Mode". While it is set, alarm reports go to printers only.
#pragma once

#include <cstdint>

namespace zem::reports {

inline constexpr const char* kModeKey = "Software\\Brevik\\Kelda\\Mode";

// The value; 0 when the key or the value is missing.
std::int32_t ReadMaintenanceMode();
// Writes the value and logs "Report:MaintenanceMode set to ON" when the write of a
// non-zero value succeeded, "... OFF" in every other case.
void WriteMaintenanceMode(std::int32_t value);

}  // namespace zem::reports
