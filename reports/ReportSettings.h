// Settings of the report module (HKEY_LOCAL_MACHINE).
#pragma once

#include <cstdint>
#include <string_view>

namespace zem::reports {

inline constexpr const char* kReportSettingsKey = "Software\\Brevik\\Kelda\\Report";
inline constexpr std::uint32_t kDefaultConsolePrintWaitMs = 3000;

// "ConsolePrintWaitMs": how long IReport::Request for the console printer holds its
// caller (default 3000; 0 returns at once).
std::uint32_t ConsolePrintWaitMs();

// "ComClasses" (REG_MULTI_SZ, one ProgID each): the only classes that a template's com://
// variable may create (ASCII case ignored). Without the value none may.
bool ComClassAllowed(std::string_view progId);

}  // namespace zem::reports
