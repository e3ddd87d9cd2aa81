/*
 * Turns a compact database into an SQLite one by filling a copy of the template and then swapping
 * the files. ConvertCompactToLite drives it: PreparePaths makes the working copy, ConvertPair
 * opens both databases and copies the tables inside one transaction, and FinishConversion
 * exchanges the files once both connections are closed. Whatever the outcome, the driver closes
 * the sets and removes the working copy. Row counts collect in process-wide atomics that are reset
 * at the start of each conversion. CompactDatabaseFile stands apart from this path and only needs
 * the engine that DatabaseCare supplies.
 */
#include "supervisor/CompactConversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>

#include "common/sql/SqlQuote.h"
#include "platform/log/Log.h"
#include "platform/os/AsciiCase.h"
#include "platform/time/ZemTime.h"
#include "supervisor/DatabaseFiles.h"
#include "supervisor/SupervisorLog.h"

namespace zem::supervisor {
namespace {

using zem::com::Bstr;
using zem::sql::Identifier;
using zem::sql::Literal;

// Grows by a table's record count before its rows are copied, so rows that end up in gFailed are
// included here too.
std::atomic<std::int32_t> gRows{0};
std::atomic<std::int32_t> gFailed{0};

constexpr std::size_t kReferenceNameLimit = 64;

// The table named after the first "references" of a creating statement (lower case), or
// empty. The name is read as SQL writes it: in square brackets (as the schema writes
// them), in quotes, or bare up to a blank, a parenthesis or a comma; at most 64
// characters of the text after the word are looked at.
std::string ReferencedTable(const std::string& sql) {
  const std::size_t word = sql.find("references");
  if (word == std::string::npos) return {};
  const std::size_t blank = sql.find(' ', word);
  if (blank == std::string::npos) return {};
  const std::string text = sql.substr(blank, kReferenceNameLimit);
  std::size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return {};
  // For "references [tb_a]([id])" the bracket opens the name and the result is "tb_a". The bare
  // form "references tb_a(id)" stops at the parenthesis with the same result.
  const char open = text[i];
  if (open == '[' || open == '"' || open == '\'' || open == '`') {
    const char close = open == '[' ? ']' : open;
    const std::size_t end = text.find(close, i + 1);
    return end == std::string::npos ? text.substr(i + 1) : text.substr(i + 1, end - i - 1);
  }
  const std::size_t end = text.find_first_of(" \t(),;", i);
  return text.substr(i, end == std::string::npos ? std::string::npos : end - i);
}

// The first position of a name is kept: a table put in early because another refers to it is not
// moved when its own row comes up.
void AddTable(std::vector<std::string>& list, std::string name) {
  const std::size_t start = name.find_first_not_of(' ');
  name = start == std::string::npos ? std::string() : name.substr(start);
  if (name.empty() || name == "sqlite_sequence") return;
  if (std::find(list.begin(), list.end(), name) != list.end()) return;
  list.push_back(std::move(name));
}

std::uint32_t ConvertPair(const std::string& path, const std::string& newPath, OpenSet& oldSet, OpenSet& newSet) {
  // The sets carry no COM initialisation of their own.
  if (FAILED(oldSet.db.CreateObject()) || FAILED(newSet.db.CreateObject())) return kConvertOpen;
  oldSet.db.Object()->put_DatabaseEngine(1);
  if (FAILED(oldSet.db.Open(path)) || FAILED(newSet.db.Open(newPath)) || FAILED(oldSet.db.TakeInterfaces()) ||
      FAILED(newSet.db.TakeInterfaces()))
    return kConvertOpen;
  newSet.db.Object()->put_UpdateMode(0);
  newSet.db.Execute("PRAGMA foreign_keys = OFF");
  std::int32_t version = 0;
  if (FAILED(oldSet.db.Execute("SELECT db_version FROM tb_version")) ||
      FAILED(oldSet.db.Row()->get_ValueInteger(Bstr("db_version"), &version)))
    return kConvertVersionRead;
  if (version != 357) return kConvertVersion;
  const std::vector<std::string> tables = ListTablesInCopyOrder(newSet);
  std::uint32_t level = 0;
  // One transaction spans all tables. A failed insert is only counted, so the commit is still
  // reached and the result can be kConvertDone with a nonzero error count.
  newSet.db.Object()->BeginTransaction(0, &level);
  for (const std::string& table : tables) CopyTable(table, oldSet, newSet);
  newSet.db.Object()->CommitTransaction(0, 0);
  // Both connections close before the files change hands.
  oldSet.db.Reset();
  newSet.db.Reset();
  return FinishConversion(path, newPath);
}

}  // namespace

// Both databases must be closed before this runs. The old file is moved aside first so that its
// content survives the copy over its name. On kConvertFinalCopy the new file is left in place, and
// ConvertCompactToLite deletes it.
std::uint32_t FinishConversion(const std::string& path, const std::string& newPath) {
  const std::filesystem::path host = HostPath(path);
  std::error_code ec;
  const std::filesystem::path old = HostPath(path + "-sqlce");
  std::filesystem::rename(host, old, ec);  // a failure does not stop the finish
  const bool renamed = !ec;
  if (ReplaceDatabaseFile(HostPath(newPath), host) != 0) {
    // The old file goes back to its name, so the database is not missing at the next start.
    if (renamed) std::filesystem::rename(old, host, ec);
    return kConvertFinalCopy;
  }
  std::filesystem::remove(HostPath(newPath), ec);
  return kConvertDone;
}

ConversionCounters LastConversionCounters() { return {gRows.load(), gFailed.load()}; }

void ResetConversionCounters() {
  gRows.store(0);
  gFailed.store(0);
}

int CompactDatabaseFile(const DatabaseCare& care, const std::string& source, const std::string& destination,
                        const std::string* password) {
  std::unique_ptr<CompactEngine> engine = care.compactEngine ? care.compactEngine() : nullptr;
  if (!engine) {
    Log(LOG_PRI_ERR, "DB Backup:can not create DB engine object");
    return 0;
  }
  const std::string from = "Data Source=" + source;
  const std::string to = password ? "Data Source=" + destination + ";Password=" + *password : "Data Source=" + destination;
  std::error_code ec;
  // The earlier destination is removed before the engine starts, so it is not there to fall back
  // on if the compaction fails.
  std::filesystem::remove(HostPath(destination), ec);
  // The period is 120 seconds while the engine works and 40 afterwards. hr is judged only at the
  // end, so a failed compaction restores the 40 as well.
  care.SetPeriodSeconds(120);
  const HRESULT hr = engine->Compact(from, to);
  engine.reset();
  care.SetPeriodSeconds(40);
  return SUCCEEDED(hr) ? 1 : 0;
}

// newPath stays empty until the template copy is about to start. The caller takes a non-empty
// newPath as the sign that a working file may exist, even a partial one after
// kConvertTemplateCopy.
std::uint32_t PreparePaths(const std::string& path, std::string& newPath) {
  newPath.clear();
  const std::filesystem::path host = HostPath(path);
  int error = ENOENT;
  const DatabaseHeader header = host.empty() ? DatabaseHeader::kUnreadable : ReadDatabaseHeader(host, &error);
  if (header == DatabaseHeader::kUnreadable) {
    LogW(LOG_PRI_INFO, "ConvertCompactToLite:PreparePaths pPathCompact='%s' error:%d", path.c_str(), error);
    return kConvertExclusive;
  }
  if (header == DatabaseHeader::kSqlite) return kConvertAlreadySqlite;
  newPath = path + "-sqlite";
  if (ReplaceDatabaseFile(HostPath(kTemplatePath), HostPath(newPath)) != 0) return kConvertTemplateCopy;
  return kConvertDone;
}

std::uint32_t ConvertCompactToLite(const DatabaseCare&, const std::string& path) {
  ResetConversionCounters();
  std::string newPath;
  // Declared outside the try block so that the sets can be closed below before the working file is
  // deleted, also after an early return from ConvertPair or an exception.
  OpenSet oldSet;
  OpenSet newSet;
  std::uint32_t result;
  try {
    result = PreparePaths(path, newPath);
    if (result == kConvertDone) result = ConvertPair(path, newPath, oldSet, newSet);
  } catch (const std::bad_alloc&) {
    result = kConvertOutOfMemory;
  }
  oldSet.db.Reset();
  newSet.db.Reset();
  if (!newPath.empty()) {
    std::error_code ec;
    std::filesystem::remove(HostPath(newPath), ec);
  }
  const ConversionCounters counters = LastConversionCounters();
  LogW(LOG_PRI_INFO, "ConvertCompactToLite: END, RESULT=x%x, rows TT:%d errors:%d", result, counters.rows,
       counters.failed);
  return result;
}

// With a referring to c, and b and c referring to nothing, the rows come as a, b, c and the list
// becomes c, a, b. The later c is dropped as a duplicate. Both names are lowered first, since
// AddTable compares them exactly.
std::vector<std::string> ListTablesInCopyOrder(OpenSet& newSet) {
  std::vector<std::string> list;
  newSet.db.Execute("SELECT name, sql FROM sqlite_master WHERE type='table' ORDER BY name");
  for (HRESULT hr = newSet.db.Cursor()->MoveFirst(); hr == S_OK; hr = newSet.db.Next()) {
    Bstr name;
    Bstr sql;
    newSet.db.Row()->get_ValueString(Bstr("name"), &name);
    newSet.db.Row()->get_ValueString(Bstr("sql"), &sql);
    const std::string lowerName = zem::os::AsciiLowered(name.str());
    const std::string referenced = ReferencedTable(zem::os::AsciiLowered(sql.str()));
    if (!referenced.empty()) AddTable(list, referenced);
    AddTable(list, lowerName);
  }
  return list;
}

void CopyTable(const std::string& table, OpenSet& oldSet, OpenSet& newSet) {
  const std::uint64_t base = GetClassZEMTime().system.Value();
  std::uint64_t index = 0;
  const std::string quoted = Identifier(table);
  Bstr sortColumn;
  newSet.db.Execute("PRAGMA table_info(" + quoted + ")");
  // The first column that table_info reports sets the reading order, and with it the order of the
  // stamps. Without a column name the rows come unsorted.
  newSet.db.Row()->get_ValueString(Bstr("name"), &sortColumn);
  oldSet.db.Execute(sortColumn.str().empty() ? "select * from " + quoted
                                             : "select * from " + quoted + " order by " + Identifier(sortColumn.str()));
  std::int32_t rows = 0;
  oldSet.db.Cursor()->get_RecordCount(&rows);
  Bstr fieldList;
  oldSet.db.Cursor()->get_FieldList(&fieldList);
  // This runs before the row count is tested, so a table that is empty in the old database also
  // loses the rows the template brought. Setting seq to 0 lets an AUTOINCREMENT table number from
  // its own rows again.
  newSet.db.Execute("DELETE from " + quoted);
  newSet.db.Execute("UPDATE SQLITE_SEQUENCE SET seq = 0 WHERE name = " + Literal(table));
  LogW(LOG_PRI_INFO, "ConvertDB: CopyTable: (%s), rows:%d", table.c_str(), rows);
  if (rows <= 0) return;
  gRows += rows;

  std::vector<std::string> fields;
  // Splits at semicolons and drops empty pieces: "id;;name;" gives id and name.
  for (std::size_t start = 0; start < fieldList.str().size();) {
    std::size_t semi = fieldList.str().find(';', start);
    if (semi == std::string::npos) semi = fieldList.str().size();
    if (semi > start) fields.push_back(fieldList.str().substr(start, semi - start));
    start = semi + 1;
  }
  // A row is built whole, however long its texts are.
  for (HRESULT hr = S_OK; hr == S_OK; hr = oldSet.db.Next()) {
    std::string columns;
    std::string values;
    for (const std::string& field : fields) {
      zem::com::Variant value;
      oldSet.db.Row()->get_Value(Bstr(field), &value);
      // A skipped column is left out of the INSERT altogether, so SQLite fills in the column's
      // default, or NULL if it has none.
      if (value.IsEmpty() || field == "<NULL STRING>" || zem::os::EqualsIgnoreAsciiCase(field, "d")) continue;
      Bstr text;
      oldSet.db.Row()->get_ValueString(Bstr(field), &text);
      if (!columns.empty()) {
        columns += ',';
        values += ',';
      }
      columns += Identifier(field);
      // Numbers are written as text literals too. SQLite's column affinity turns '12' back into a
      // number where the column is declared INTEGER.
      values += Literal(text.str());
    }
    columns += ",ts";
    // With base 1000, three rows get 1000, 1001 and 1002, so stamps do not repeat within a table.
    // A failed row still uses up its number.
    values += ",'" + std::to_string(base + index) + "'";
    if (FAILED(newSet.db.Execute("INSERT INTO " + quoted + " (" + columns + ") VALUES (" + values + ")"))) ++gFailed;
    ++index;
  }
}

}  // namespace zem::supervisor
