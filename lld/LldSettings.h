// Settings of the line leak detection of this build, REG_DWORD values under
// HKEY_LOCAL_MACHINE\Software\Brevik\ZEM\Lld:
//   DispenseSampleSpanS  seconds of readings an idle line keeps while dispensing, for
//                        the static flow-meter test at the next test start (default 900,
//                        at least 60)
#pragma once

namespace zem::lld {

inline constexpr const char* kLldSettingsKey = "Software\\Brevik\\ZEM\\Lld";
inline constexpr int kDefaultDispenseSampleSpanS = 900;
inline constexpr int kMinDispenseSampleSpanS = 60;

int DispenseSampleSpanSeconds();

}  // namespace zem::lld

namespace zem::lld {

// The writer rule's "Writers" list (common/WriterRule.h) of the members that change a
// line or the module: the module commands, ClearLeakAlarm and the lines' test and
// service requests.
inline constexpr const char* kLldCommandsKey = "Software\\Brevik\\ZEM\\Lld\\Commands";

}  // namespace zem::lld
