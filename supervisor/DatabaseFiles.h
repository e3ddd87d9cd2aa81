// File work of the supervisor's database care: the header test that tells the two
// database formats apart, the replacement of a database file, the search for script and
// backup files, and the local time of backup names.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/SystemDatabase.h"
#include "platform/time/OleDate.h"

namespace zem::supervisor {

inline constexpr const char* kArchiveDbPath = "\\Disk\\ZEM\\Db\\system.dbw";
inline constexpr const char* kTemplatePath = "\\Disk\\ZEM\\Init\\system.___";
inline constexpr const char* kInitFolder = "\\Disk\\ZEM\\Init";
inline constexpr const char* kBackupFolder = "\\Disk\\Backup";
inline constexpr const char* kTmpFolder = "\\Disk\\ZEM\\Tmp";
inline constexpr const char* kSpoolFolder = "\\Disk\\ZEM\\Spool";

enum class DatabaseHeader { kUnreadable, kSqlite, kOther };

// Reads the first 16 bytes: kSqlite when all 16 were read and the first 13 are
// "SQLite format", kOther when the file opened but is not one, kUnreadable (errno in
// *error) when it cannot be opened.
DatabaseHeader ReadDatabaseHeader(const std::filesystem::path& file, int* error = nullptr);

// Copies source to destination, replacing it: the copy goes to a new private (0600) file
// beside the destination, reaches the disk, and only then takes the destination's name,
// after any rollback journal, WAL or shared-memory file of the destination was removed,
// so none of them can be applied to the new file. 0 or the errno of the failed step;
// on failure the destination is left as it was.
int ReplaceDatabaseFile(const std::filesystem::path& source, const std::filesystem::path& destination);

// Names of the regular files in the folder whose names begin with prefix and end with
// suffix, both compared without regard to ASCII case as the console's disk does, in the
// order the folder lists them.
std::vector<std::string> FindFilesLike(const std::filesystem::path& folder, std::string_view prefix,
                                       std::string_view suffix);

// The local date and time from the clock seam.
zem::time::CalendarTime LocalNow();

// A console path mapped below the root; empty when it is refused.
std::filesystem::path HostPath(std::string_view consolePath);

}  // namespace zem::supervisor
