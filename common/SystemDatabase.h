// The console path of the system database, the one file that holds the configuration
// and the records of every module (DataAccess opens it for an empty file name).
#pragma once

namespace zem {

inline constexpr const char* kSystemDatabasePath = "\\Disk\\ZEM\\Db\\system.db";
// Its two-year archive, which the archive keeper fills.
inline constexpr const char* kArchiveDatabasePath = "\\Disk\\ZEM\\Db\\system.dbw";

}  // namespace zem
