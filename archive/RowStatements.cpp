/*
 * Turns table rows into SQL text and back into statements. ReadColumns gives the column list,
 * ValueSelectList the matching select list, and ReadRowValues one SQL literal per column in the
 * same order. The comparison and the INSERT and UPDATE builders rely on that shared order and
 * insert the literals without quoting them again.
 */
#include "archive/RowStatements.h"

#include <cstdio>

#include "common/sql/SqlQuote.h"
#include "platform/com/Bstr.h"
#include "platform/os/AsciiCase.h"

namespace zem::archive {

using zem::sql::Identifier;
using zem::sql::Literal;

bool TableColumn::IsDate() const { return zem::os::EqualsIgnoreAsciiCase(type, "datetime"); }

// A table that does not exist gives true with an empty list, which SyncColumns takes as the sign
// to create it.
bool ReadColumns(DataAccessSession& db, const std::string& table, ColumnList* out) {
  out->clear();
  HRESULT hr = db.Query("PRAGMA table_info(" + Literal(table) + ")");
  if (FAILED(hr)) return false;
  for (; hr == S_OK; hr = db.Next()) {
    com::Bstr name, type, defaultValue;
    if (FAILED(db.Row()->get_ValueString(com::Bstr("name"), &name)) ||
        FAILED(db.Row()->get_ValueString(com::Bstr("type"), &type)) ||
        FAILED(db.Row()->get_ValueString(com::Bstr("dflt_value"), &defaultValue)))
      return false;
    out->push_back(TableColumn{name.str(), type.str(), defaultValue.str()});
  }
  return true;
}

bool HasColumn(const ColumnList& columns, const std::string& name) {
  for (const TableColumn& c : columns) {
    if (c.name == name) return true;
  }
  return false;
}

// quote() makes SQLite write each value as a literal, and the alias keeps the plain column name
// for the read that follows.
std::string ValueSelectList(const ColumnList& columns) {
  std::string list;
  for (const TableColumn& c : columns) {
    if (!list.empty()) list += ", ";
    // A date is read as the column itself, so that DataAccess gives its fields.
    list += c.IsDate() ? Identifier(c.name) : "quote(" + Identifier(c.name) + ") AS " + Identifier(c.name);
  }
  return list;
}

bool ReadRowValues(DataAccessSession& db, const ColumnList& columns, RowValues* out) {
  out->clear();
  out->reserve(columns.size());
  for (const TableColumn& c : columns) {
    const com::Bstr name(c.name);
    if (c.IsDate()) {
      TDazDateTime t;
      if (FAILED(db.Row()->M_GetValueDateTime(name, &t))) return false;
      // All fields zero stands for no date and becomes NULL. Otherwise 5 March 2024, 7:08:09
      // becomes '2024-03-05 07:08:09'.
      if (t.m_year == 0 && t.m_mon == 0 && t.m_mday == 0 && t.m_hour == 0 && t.m_min == 0 && t.m_sec == 0) {
        out->push_back("NULL");
        continue;
      }
      char text[80];
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.m_year, t.m_mon, t.m_mday, t.m_hour,
                    t.m_min, t.m_sec);
      out->push_back(Literal(text));
    } else {
      com::Bstr literal;
      // quote() gives NULL for a null and two quote marks for an empty text, so an empty result
      // can only be a failed read.
      if (FAILED(db.Row()->get_ValueString(name, &literal)) || literal.str().empty()) return false;
      out->push_back(literal.str());
    }
  }
  return true;
}

// Compares literals as text, so 1 and 1.0 differ, as do 'Ab' and 'ab' even in a NOCASE column.
bool RowsEqual(const ColumnList& columns, const RowValues& live, const RowValues& archive) {
  if (live.size() != columns.size() || archive.size() != columns.size()) return false;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (live[i] != archive[i]) return false;
  }
  return true;
}

std::string BuildInsert(const std::string& table, const ColumnList& columns, const RowValues& values) {
  std::string names, literals;
  for (std::size_t i = 0; i < columns.size() && i < values.size(); ++i) {
    if (i) {
      names += ',';
      literals += ',';
    }
    names += Identifier(columns[i].name);
    literals += values[i];
  }
  return "INSERT INTO " + Identifier(table) + " (" + names + ") VALUES (" + literals + ");";
}

// Builds the condition from the row's own key values. It ends with the semicolon, so it has to
// come last in a statement.
std::optional<std::string> BuildWhere(const ColumnList& columns, const RowValues& values,
                                      const std::vector<std::string>& keys) {
  std::string where;
  for (const std::string& key : keys) {
    // A key named ts takes no part in the condition; if it is the only key, the result is nullopt.
    if (key == "ts") continue;
    std::size_t i = 0;
    while (i < columns.size() && columns[i].name != key) ++i;
    // A key without a value fails the whole condition, since leaving it out would match more rows
    // than intended.
    if (i == columns.size() || i >= values.size()) return std::nullopt;
    where += where.empty() ? "WHERE " : " AND ";
    where += values[i] == "NULL" ? Identifier(key) + " IS NULL" : Identifier(key) + " = " + values[i];
  }
  if (where.empty()) return std::nullopt;
  return where + ";";
}

std::optional<std::string> BuildUpdate(const std::string& table, const ColumnList& columns, const RowValues& values,
                                       const std::vector<std::string>& keys) {
  const std::optional<std::string> where = BuildWhere(columns, values, keys);
  // Without a condition the UPDATE would overwrite every row of the table, so none is built.
  if (!where) return std::nullopt;
  std::string set;
  for (std::size_t i = 0; i < columns.size() && i < values.size(); ++i) {
    if (i) set += ", ";
    set += Identifier(columns[i].name) + " = " + values[i];
  }
  return "UPDATE " + Identifier(table) + " SET " + set + " " + *where;
}

}  // namespace zem::archive
