// What the archive keeper works on and how fast: the database files and the times of its
// pass. The times are registry values under HKEY_LOCAL_MACHINE "Software\Brevik\dbguard",
// read once when the program starts; an absent value gives the default.
//
//   StepMs            DWORD  wait between two steps of a pass (default 2000)
//   RestMs            DWORD  wait between two passes (default 600000)
//   FullCopyPauseMs   DWORD  pause after each row of a whole-table copy (default 3)
//   RowPauseMs        DWORD  pause after each row of an incremental copy (default 100)
#pragma once

#include <cstdint>
#include <string>

#include "common/SystemDatabase.h"

namespace zem::archive {

inline constexpr const char* kKeeperSettingsKey = "Software\\Brevik\\dbguard";
using zem::kArchiveDatabasePath;
// Rows dated before now minus this many days leave both databases.
inline constexpr std::uint32_t kDefaultPruneAgeDays = 2 * 366;

struct KeeperTiming {
  std::uint32_t stepMs = 2000;
  std::uint32_t restMs = 600000;
  std::uint32_t fullCopyPauseMs = 3;
  std::uint32_t rowPauseMs = 100;
  std::uint32_t pruneAgeDays = kDefaultPruneAgeDays;
};

// Console paths of the files of a pass.
struct KeeperPaths {
  std::string live;     // the live database
  std::string archive;  // the archive
  std::string Source() const { return archive + "-sqlite"; }        // a converted archive to import
  std::string Rebuild() const { return archive + "-temp"; }         // the archive while it is rebuilt
  std::string SourceBackup() const { return Source() + "-bak"; }    // the source once imported

  static KeeperPaths Installation();  // system.db and system.dbw in \Disk\ZEM\Db
};

// The defaults with the registry's values in place.
KeeperTiming ReadKeeperTiming();

}  // namespace zem::archive
