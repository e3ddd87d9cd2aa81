// One step of the archive keeper's pass: a live table brought into the archive (schema,
// indexes, new and changed rows) and the live copy of an archived table trimmed to its
// row limit; and the import of a table from a converted archive.
//
// Rows are copied inside one archive transaction, kept only when the copy completed (a
// stop rolls it back, and the next pass copies the table again). An archived table is copied from its
// newest archived change stamp on (everything with full copy), each row looked up by its
// key list and updated when it changed or inserted when missing; a configuration table is
// copied whole, and only when a live row changed after the archive's newest. The change
// stamps are written as the live table has them (UpdateMode 0).
//
// The live table is trimmed only after its rows were copied without a failed write and
// the transaction was committed: a copy that failed, was rolled back or stopped trims
// nothing (a failure is logged), and neither does one whose referencing tables (which
// lose their rows with the trimmed ones) could not be archived.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "archive/SyncControl.h"
#include "common/DataAccessSession.h"

namespace zem::archive {

struct SyncModes {
  bool fullCopy = false;    // every row, not only those changed since the newest archived one
  bool schemaOnly = false;  // columns and indexes, no rows
  bool trimLive = false;    // apply the row limit to the live table
};

// True when a stop was requested during the call (the caller stops too).
bool SyncTableSchema(const SyncControl& control, const std::string& table, DataAccessSession& archive,
                     DataAccessSession& live, SyncModes modes);

// Replaces the archive rows of an archived table by the source's (columns that both have);
// other tables are left alone. True when a stop was requested. *copied (when given) tells
// whether the rows were committed, or there was nothing to import (the source lacks the
// table).
bool ResyncTable(const SyncControl& control, const std::string& table, DataAccessSession& archive,
                 DataAccessSession& source, bool* copied = nullptr);

// The greatest change stamp of the archive table; nullopt when it has no row or no table.
std::optional<std::int64_t> NewestArchiveTs(DataAccessSession& archive, const std::string& table);

}  // namespace zem::archive
