/*
 * Deletes rows older than the prune age with one DELETE per dated table, comparing Julian day
 * numbers inside SQLite.
 */
#include "archive/OldRowPrune.h"

#include <cstdio>

#include "archive/ArchivedTable.h"
#include "archive/QueryRows.h"
#include "common/sql/SqlQuote.h"
#include "platform/os/Clock.h"
#include "platform/time/OleDate.h"

namespace zem::archive {

using zem::sql::Identifier;
using zem::sql::Literal;

std::string LocalNowText() {
  zem::os::ClockSource& clock = zem::os::CurrentClock();
  const std::uint64_t utc = clock.UtcFileTime();
  // A negative offset wraps in the cast and the sum wraps back, so adding -1 subtracts 1.
  const std::uint64_t local = utc + static_cast<std::uint64_t>(clock.LocalOffset(utc));
  zem::time::CalendarTime t;
  zem::time::FileTimeToCalendar(local, &t);
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

void PruneOldRows(DataAccessSession& db, bool liveDatabase, std::uint32_t ageDays) {
  // Julian days count in days, so the age is subtracted directly.
  const std::string cutoff = "julianday(" + Literal(LocalNowText()) + ") - " + Literal(ageDays);
  for (const ArchivedTable& entry : ArchivedTables()) {
    if (!entry.timeColumn) continue;
    if (!QueryFindsRow(db, "SELECT name FROM sqlite_master WHERE type='table' AND name = " + Literal(entry.table)))
      continue;
    // A date that is NULL or unreadable makes julianday NULL; the comparison then does not hold
    // and the row stays.
    std::string sql = "DELETE FROM " + Identifier(entry.table) + " WHERE julianday(" + Identifier(entry.timeColumn) +
                      ") < " + cutoff;
    if (liveDatabase && *entry.liveCondition) sql += std::string(" ") + entry.liveCondition;
    db.Execute(sql);
  }
}

}  // namespace zem::archive
