#include "archive/ArchiveSchema.h"

#include <vector>

#include "archive/QueryRows.h"
#include "common/sql/SqlQuote.h"
#include "platform/com/Bstr.h"
#include "platform/log/Log.h"

namespace zem::archive {

using zem::sql::Identifier;
using zem::sql::Literal;

namespace {

// The default is appended as it stands, because table_info reports it as SQL text with its quotes.
// For example, name host, type nchar(64) and default 'x' give "host" nchar(64) COLLATE NOCASE
// DEFAULT 'x'. The type test is case-sensitive, and nvarchar does not contain nchar.
std::string ColumnDefinition(const TableColumn& column) {
  std::string definition = Identifier(column.name) + " " + column.type;
  if (column.type.find("nchar") != std::string::npos) definition += " COLLATE NOCASE";
  if (!column.defaultValue.empty()) definition += " DEFAULT " + column.defaultValue;
  return definition;
}

// One index the archive should have. Two names are kept because the archive may use another name
// than the live database, where the columns and the unique flag are looked up.
struct LiveIndex {
  std::string name;      // its name in the archive
  std::string liveName;  // its name in the live database
  bool unique = false;
  std::string autoincrementColumn;  // set for the PKA__ entry
};

std::string IndexQuery(const std::string& table) {
  return "SELECT name, sql FROM sqlite_master WHERE type='index' AND tbl_name = " + Literal(table);
}

bool ReadLiveIndexes(DataAccessSession& live, const std::string& table, std::vector<LiveIndex>* out) {
  HRESULT hr = live.Query(IndexQuery(table));
  if (FAILED(hr)) return false;
  for (; hr == S_OK; hr = live.Next()) {
    const std::string name = TextOf(live, "name");
    // SQLite stores no SQL text for the indexes it makes for constraints. Their names begin with
    // sqlite_, which CREATE INDEX refuses, so sqlite_autoindex_t_1 becomes
    // PK__sqlite_autoindex_t_1.
    const bool fromConstraint = TextOf(live, "sql").empty();
    out->push_back(LiveIndex{fromConstraint ? "PK__" + name : name, name, false, {}});
  }
  // sqlite_master has no unique flag, so a second read supplies it, matched by live name because
  // the archive name may carry the prefix.
  hr = live.Query("PRAGMA index_list(" + Literal(table) + ");");
  if (FAILED(hr)) return false;
  for (; hr == S_OK; hr = live.Next()) {
    if (TextOf(live, "unique") == "0") continue;
    const std::string name = TextOf(live, "name");
    for (LiveIndex& index : *out) {
      if (index.liveName == name) index.unique = true;
    }
  }
  // An AUTOINCREMENT key is the rowid itself and has no index of its own, so neither read above
  // finds it.
  if (const std::optional<std::string> column = FindAutoincrementColumn(live, table)) {
    // The key is unique in the live table, so its archive index is too.
    out->push_back(LiveIndex{"PKA__" + table + "__" + *column, {}, true, *column});
  }
  return true;
}

// "a","b" of the live index's columns; empty when one is an expression.
std::string IndexedColumns(DataAccessSession& live, const std::string& liveName) {
  std::vector<std::string> names;
  if (!QueryTexts(live, "PRAGMA index_info(" + Literal(liveName) + ")", "name", &names)) return {};
  std::string list;
  for (const std::string& name : names) {
    // Gives up the whole index, since one built on the remaining columns would cover something
    // else and, if unique, could refuse valid rows.
    if (name.empty()) return {};
    if (!list.empty()) list += ',';
    list += Identifier(name);
  }
  return list;
}

}  // namespace

ColumnSync SyncColumns(DataAccessSession& archive, DataAccessSession& live, const std::string& table) {
  ColumnSync result;
  ColumnList archiveColumns;
  // table_info gives no rows, and no error, for a table that does not exist. An empty live list
  // therefore ends the call with ok still false, while an empty archive list means the table has
  // to be created.
  if (!ReadColumns(live, table, &result.liveColumns) || result.liveColumns.empty() ||
      !ReadColumns(archive, table, &archiveColumns))
    return result;
  result.ok = true;
  if (!archiveColumns.empty()) {
    for (const TableColumn& column : result.liveColumns) {
      if (HasColumn(archiveColumns, column.name)) continue;
      archive.Execute("ALTER TABLE " + Identifier(table) + " ADD COLUMN " + ColumnDefinition(column) + ";");
      logMessage(LOG_PRI_INFO, "add %s of the [%s]", column.name.c_str(), table.c_str());
    }
    return result;
  }
  std::string create = "CREATE TABLE " + Identifier(table) + " (\r\n";
  for (std::size_t i = 0; i < result.liveColumns.size(); ++i) {
    if (i) create += ",\r\n";
    create += ColumnDefinition(result.liveColumns[i]);
  }
  create += "\r\n);";
  const HRESULT hr = archive.Execute(create);
  logMessage(LOG_PRI_INFO, "create table [%s]: %x", table.c_str(), static_cast<unsigned>(hr));
  result.created = true;
  return result;
}

void SyncIndexes(DataAccessSession& archive, DataAccessSession& live, const std::string& table) {
  std::vector<LiveIndex> liveIndexes;
  std::vector<std::string> archiveIndexes;
  // Both lists are complete before the first change; if either cannot be read, no index is
  // touched.
  if (!ReadLiveIndexes(live, table, &liveIndexes) || !QueryTexts(archive, IndexQuery(table), "name", &archiveIndexes))
    return;
  const auto inLive = [&](const std::string& name) {
    for (const LiveIndex& index : liveIndexes) {
      if (index.name == name) return true;
    }
    return false;
  };
  for (const std::string& name : archiveIndexes) {
    if (inLive(name)) continue;
    archive.Execute("DROP INDEX " + Identifier(name) + ";");
    logMessage(LOG_PRI_INFO, "drop index %s on [%s]", name.c_str(), table.c_str());
  }
  // Matching is by name alone, so an index already present under its name is left as it is.
  for (const LiveIndex& index : liveIndexes) {
    bool present = false;
    for (const std::string& name : archiveIndexes) present = present || name == index.name;
    if (present) continue;
    // The PKA__ entry has no live index to ask, so its column comes from the entry itself.
    const std::string columns =
        index.autoincrementColumn.empty() ? IndexedColumns(live, index.liveName) : Identifier(index.autoincrementColumn);
    if (columns.empty()) continue;
    archive.Execute(std::string("CREATE ") + (index.unique ? "UNIQUE " : "") + "INDEX " + Identifier(index.name) +
                    " ON " + Identifier(table) + " (" + columns + ");");
    logMessage(LOG_PRI_INFO, "add index %s on [%s]", index.name.c_str(), table.c_str());
  }
}

// Looks for the keyword in the table's CREATE text, in upper case as instr compares exactly.
// SQLite allows AUTOINCREMENT only on a single-column primary key, so the first column with a
// nonzero pk is the one.
std::optional<std::string> FindAutoincrementColumn(DataAccessSession& db, const std::string& table) {
  if (!QueryFindsRow(db, "SELECT name FROM sqlite_master WHERE type='table' AND tbl_name = " + Literal(table) +
                             " AND instr(sql, 'AUTOINCREMENT') > 0"))
    return std::nullopt;
  HRESULT hr = db.Query("PRAGMA table_info(" + Literal(table) + ")");
  for (; hr == S_OK; hr = db.Next()) {
    if (TextOf(db, "pk") != "0") return TextOf(db, "name");
  }
  return std::nullopt;
}

}  // namespace zem::archive
