// The schema half of bringing a table into the archive: the archive table made or
// widened to the live table's columns, and the live table's indexes mirrored.
//
// Archive columns carry the live name, declared type and default, COLLATE NOCASE for an
// "nchar" type, and no NOT NULL, key or REFERENCES clause; columns the live table lost
// stay. Indexes keep their live names, except those SQLite made for a PRIMARY KEY or
// UNIQUE constraint ("PK__<index>"), and an AUTOINCREMENT key gets the unique index
// "PKA__<table>__<column>". Archive indexes the live table lacks are dropped.
#pragma once

#include <optional>
#include <string>

#include "archive/RowStatements.h"
#include "common/DataAccessSession.h"

namespace zem::archive {

struct ColumnSync {
  bool ok = false;        // the live columns were read and the archive table could be looked at
  bool created = false;   // the archive table was made by this call
  ColumnList liveColumns;
};

// Makes or widens the archive table; logs "add %s of the [%s]" and "create table [%s]: %x".
ColumnSync SyncColumns(DataAccessSession& archive, DataAccessSession& live, const std::string& table);

// Drops and adds archive indexes until they match the live ones (the failures of single
// statements are not reported); logs "drop index %s on [%s]" and "add index %s on [%s]".
void SyncIndexes(DataAccessSession& archive, DataAccessSession& live, const std::string& table);

// The name of the table's AUTOINCREMENT key column, or nullopt.
std::optional<std::string> FindAutoincrementColumn(DataAccessSession& db, const std::string& table);

}  // namespace zem::archive
