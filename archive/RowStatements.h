// A table's columns and one row's values as the archive keeper moves them, and the
// statements that write a row.
//
// A value travels as an SQL literal of its own storage class, read through SQLite's
// quote() in the statement that selects the row: integers of 64 bits, doubles (in the
// digits that read back exactly), texts (quotes doubled) and blobs (X'…') reach the
// archive unchanged, and NULL stays NULL. A date column ("datetime") is read as a date
// and written as the text "YYYY-MM-DD HH:MM:SS" (NULL for no date).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/DataAccessSession.h"

namespace zem::archive {

struct TableColumn {
  std::string name;
  std::string type;          // as declared
  std::string defaultValue;  // the DEFAULT expression's text, "" for none
  bool IsDate() const;
};
using ColumnList = std::vector<TableColumn>;

// One literal per column of a list, in its order.
using RowValues = std::vector<std::string>;

// The columns of a table in "PRAGMA table_info" order; an empty list when the database
// has no such table. False when the statement failed.
bool ReadColumns(DataAccessSession& db, const std::string& table, ColumnList* out);
// Whether the list has a column of that name (exact).
bool HasColumn(const ColumnList& columns, const std::string& name);

// The select list that reads a row's values for ReadRowValues.
std::string ValueSelectList(const ColumnList& columns);
// The values of the current row of a statement that selected ValueSelectList; false when
// a column could not be read.
bool ReadRowValues(DataAccessSession& db, const ColumnList& columns, RowValues* out);

// Every column holds the same value in both rows (same storage class, same value).
bool RowsEqual(const ColumnList& columns, const RowValues& live, const RowValues& archive);

// "INSERT INTO "t" ("a","b") VALUES (…,…);"
std::string BuildInsert(const std::string& table, const ColumnList& columns, const RowValues& values);
// "WHERE "k" = … AND "p" IS NULL;" over the key columns (the change stamp ts never is
// one); nullopt when a key is not among the columns or no key is left.
std::optional<std::string> BuildWhere(const ColumnList& columns, const RowValues& values,
                                      const std::vector<std::string>& keys);
// "UPDATE "t" SET "a" = …, "b" = … WHERE …;" (nullopt as BuildWhere).
std::optional<std::string> BuildUpdate(const std::string& table, const ColumnList& columns, const RowValues& values,
                                       const std::vector<std::string>& keys);

}  // namespace zem::archive
