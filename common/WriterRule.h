// The writer rule: a member that changes state logs who asked for it, so that every
// change can be traced to the process that made it.
#pragma once

namespace zem {

// Logs "<member> called by process <pid> (<program>)" for the caller of the member
// running on this thread (CurrentCaller: the calling process, or this one).
void LogWriter(const char* member);

// LogWriter, then the check of the optional list of programs that may call the members
// guarded by `settingsKey` (below HKEY_LOCAL_MACHINE): its value "Writers" (REG_MULTI_SZ,
// or REG_SZ with names separated by ',') names the programs (file names, case ignored).
// Without the value, or with an empty list, every caller may. A refused caller is logged
// "<member> refused for process <pid> (<program>)" at warning; false then.
bool AllowWriter(const char* member, const char* settingsKey);

}  // namespace zem
