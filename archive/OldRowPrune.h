// The age prune of a pass: rows of the archived tables dated before the local time now
// minus the prune age leave the database. In the live database the entry's live
// condition is added, so that active alarms stay however old they are.
//
// The dates are stored as local times, so they are compared with the local time of the
// clock seam (platform/os/Clock.h), which is what julianday('now', 'localtime') gives
// under the system clock.
#pragma once

#include <cstdint>
#include <string>

#include "common/DataAccessSession.h"

namespace zem::archive {

// The local time now as "YYYY-MM-DD HH:MM:SS".
std::string LocalNowText();

// liveDatabase: add the entries' live conditions.
void PruneOldRows(DataAccessSession& db, bool liveDatabase, std::uint32_t ageDays);

}  // namespace zem::archive
