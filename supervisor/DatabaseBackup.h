// Backups of the live database: the daily automatic backup in "\Disk\Backup"
// ("system_A_YYYYMMDD_HHMM.db", local time), the pruning rule shared with the on-demand
// backups ("system_U_..."), and the board serial number stamped into tb_system.
#pragma once

#include <string>

#include "supervisor/DatabaseCare.h"
#include "supervisor/DatabaseOpener.h"

namespace zem::supervisor {

inline constexpr const char* kAutoBackupPrefix = "system_A_";
inline constexpr const char* kOnDemandBackupPrefix = "system_U_";
inline constexpr int kBackupsKept = 10;

// Writes a consistent copy of the live database to the file (a console path), replacing
// a file of that name: through SQLite's own copy (VACUUM INTO over DataAccess), so a
// database that other processes are writing is copied as of one transaction, never
// byte by byte. The copy is private (0600). 0, or the errno or HRESULT of the failure.
int BackupLiveDatabase(const std::string& destination);

// The daily automatic backup; without a recorded reset source of the last down there is
// none, forced or not. Unforced, there is none when one of today exists.
void AutoBackup(const DatabaseCare& care, bool force);
// The backup that a restore makes of the database it replaces: forced, and made also
// when no reset source was recorded, so the replaced database is always kept.
void BackupBeforeRestore(const DatabaseCare& care);

// Deletes at most one backup "<folder>\<prefix>*.db": when the folder lists an eleventh
// one, the one with the smallest date among the first eleven listed goes. So ten stay
// once there are ten, but a folder that holds more keeps its surplus.
void DeleteOldestBackup(const DatabaseCare& care, const std::string& folder, const std::string& prefix);

// Writes the board's serial number into tb_system.sys_bkp_esn when that is empty or NULL.
void StampBackupEsn(const DatabaseCare& care, OpenSet& set);

}  // namespace zem::supervisor
