// The two pending requests that replace the live database at start:
//  - a restore: "\Disk\Backup\system_restore_.db" becomes the live database, once it has
//    passed the SQLite header test and PRAGMA integrity_check (a file that fails is kept
//    and the live database stays);
//  - a cold start: the marker "\Disk\Documents and Settings\RESET.SYS" makes the empty
//    template "\Disk\ZEM\Init\system.___" the live database and empties the work folders.
#pragma once

#include "supervisor/DatabaseCare.h"

namespace zem::supervisor {

inline constexpr const char* kRestoreFileName = "system_restore_.db";
inline constexpr const char* kColdStartMarker = "\\Disk\\Documents and Settings\\RESET.SYS";

void RestoreDatabase(const DatabaseCare& care);
// Needs care.pinger: the ping thread serves the hardware watchdog during the work; when
// it cannot start, nothing is done and the marker stays.
void ColdStart(const DatabaseCare& care);

}  // namespace zem::supervisor
