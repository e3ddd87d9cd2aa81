#include "archive/TableSync.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "archive/ArchiveSchema.h"
#include "archive/ArchivedTable.h"
#include "archive/QueryRows.h"
#include "archive/RowStatements.h"
#include "common/sql/SqlQuote.h"
#include "platform/com/Bstr.h"
#include "platform/log/Log.h"
#include "platform/os/Clock.h"

namespace zem::archive {

using zem::sql::Identifier;
using zem::sql::Literal;

namespace {

constexpr std::int32_t kArchiveIsolationLevel = 0x100000;
constexpr int kRowsPerBatch = 200;
constexpr std::int64_t kBeforeFirstRowId = std::numeric_limits<std::int64_t>::min();

enum class CopyOutcome { kCopied, kStopped, kFailed, kRolledBack };

// A write into the archive that keeps the row's live change stamp.
HRESULT WriteKeepingStamp(DataAccessSession& archive, const std::string& sql) {
  archive.Object()->put_UpdateMode(0);
  const HRESULT hr = archive.Execute(sql);
  archive.Object()->put_UpdateMode(1);
  return hr;
}

// One batch of rows after lastRowId, read whole; lastRowId moves to the batch's last row.
bool ReadBatch(DataAccessSession& db, const std::string& table, const ColumnList& columns,
               const std::string& condition, std::int64_t& lastRowId, std::vector<RowValues>* rows) {
  rows->clear();
  const std::string sql = "SELECT rowid AS row_id, " + ValueSelectList(columns) + " FROM " + Identifier(table) +
                          " WHERE " + condition + "rowid > " + Literal(lastRowId) + " ORDER BY rowid LIMIT " +
                          Literal(kRowsPerBatch);
  HRESULT hr = db.Query(sql);
  if (FAILED(hr)) return false;
  for (; hr == S_OK; hr = db.Next()) {
    RowValues values;
    if (FAILED(db.Row()->get_ValueBigInteger(com::Bstr("row_id"), &lastRowId)) ||
        !ReadRowValues(db, columns, &values))
      return false;
    rows->push_back(std::move(values));
  }
  return true;
}

std::vector<std::string> KeyList(const ArchivedTable& entry) {
  std::vector<std::string> keys{entry.key};
  if (entry.parentKey) keys.emplace_back(entry.parentKey);
  return keys;
}

// Updates or inserts every live row changed since the newest archived one; a key found
// twice in the archive empties the archive table and copies everything again, once.
CopyOutcome CopyArchivedRows(const SyncControl& control, const ArchivedTable& entry, DataAccessSession& archive,
                             DataAccessSession& live, const ColumnList& columns, bool fullCopy) {
  const std::string table = entry.table;
  const std::vector<std::string> keys = KeyList(entry);
  const std::string archiveSelect = "SELECT " + ValueSelectList(columns) + " FROM " + Identifier(table) + " ";
  bool copyAll = fullCopy;
  bool emptiedOnce = false;
  for (;;) {  // one round per copy from the start
    std::string condition;
    if (!copyAll) condition = "ts >= " + Literal(NewestArchiveTs(archive, table).value_or(0)) + " AND ";
    std::int64_t lastRowId = kBeforeFirstRowId;
    bool restart = false;
    std::vector<RowValues> batch;
    do {
      if (control.Stopped()) return CopyOutcome::kStopped;
      if (!ReadBatch(live, table, columns, condition, lastRowId, &batch)) return CopyOutcome::kFailed;
      for (const RowValues& row : batch) {
        if (control.Stopped()) return CopyOutcome::kStopped;
        const std::optional<std::string> where = BuildWhere(columns, row, keys);
        if (!where || FAILED(archive.Query(archiveSelect + *where))) return CopyOutcome::kFailed;
        std::int32_t found = 0;
        archive.Cursor()->get_RecordCount(&found);
        if (found > 1) {
          if (emptiedOnce) {
            logMessage(LOG_PRI_ERR, "[%s] arch break due to errors.", table.c_str());
            return CopyOutcome::kRolledBack;
          }
          logMessage(LOG_PRI_WARNING, "[%s] arch corrupted - do delete and resyc.", table.c_str());
          if (FAILED(archive.Execute("DELETE FROM " + Identifier(table) + ";"))) return CopyOutcome::kFailed;
          emptiedOnce = true;
          copyAll = true;  // every live row goes in again, whatever its stamp
          restart = true;
          break;
        }
        HRESULT written = S_OK;
        if (found == 1) {
          RowValues archived;
          if (!ReadRowValues(archive, columns, &archived)) return CopyOutcome::kFailed;
          if (!RowsEqual(columns, row, archived))
            written = WriteKeepingStamp(archive, *BuildUpdate(table, columns, row, keys));
        } else {
          written = WriteKeepingStamp(archive, BuildInsert(table, columns, row));
        }
        if (FAILED(written)) return CopyOutcome::kFailed;
        control.PauseAfterRow(fullCopy);
      }
    } while (!restart && batch.size() == kRowsPerBatch);
    if (!restart) return CopyOutcome::kCopied;
  }
}

// Replaces the archive table by every live row, when a live row changed after the
// archive's newest (or always with full copy).
CopyOutcome CopyWholeTable(const SyncControl& control, const std::string& table, DataAccessSession& archive,
                           DataAccessSession& from, const ColumnList& columns, bool fullCopy) {
  if (!fullCopy) {
    const std::int64_t newest = NewestArchiveTs(archive, table).value_or(0);
    if (!QueryFindsRow(from, "SELECT ts FROM " + Identifier(table) + " WHERE ts > " + Literal(newest) + " LIMIT 1"))
      return CopyOutcome::kCopied;
  }
  std::int64_t lastRowId = kBeforeFirstRowId;
  bool emptied = false;
  std::vector<RowValues> batch;
  do {
    if (control.Stopped()) return CopyOutcome::kStopped;
    if (!ReadBatch(from, table, columns, "", lastRowId, &batch)) return CopyOutcome::kFailed;
    for (const RowValues& row : batch) {
      if (control.Stopped()) return CopyOutcome::kStopped;
      if (!emptied) {
        if (FAILED(archive.Execute("DELETE FROM " + Identifier(table) + ";"))) return CopyOutcome::kFailed;
        emptied = true;
      }
      if (FAILED(WriteKeepingStamp(archive, BuildInsert(table, columns, row)))) return CopyOutcome::kFailed;
      control.PauseAfterRow(fullCopy);
    }
  } while (batch.size() == kRowsPerBatch);
  return CopyOutcome::kCopied;
}

// Deletes the live rows older than the newest rowLimit by key (the live condition kept).
void TrimLiveTable(DataAccessSession& live, const ArchivedTable& entry) {
  const std::string key = Identifier(entry.key);
  if (live.Query("SELECT quote(" + key + ") AS kept FROM " + Identifier(entry.table) + " ORDER BY " + key +
                 " DESC LIMIT " + Literal(entry.rowLimit) + ";") != S_OK ||
      live.Cursor()->MoveLast() != S_OK)
    return;
  const std::string oldestKept = TextOf(live, "kept");
  if (oldestKept.empty() || oldestKept == "NULL") return;
  std::string sql = "DELETE FROM " + Identifier(entry.table) + " WHERE " + key + " < " + oldestKept;
  if (*entry.liveCondition) sql += std::string(" ") + entry.liveCondition;
  live.Execute(sql);
}

std::int64_t LiveRowCount(DataAccessSession& live, const std::string& table) {
  std::int64_t count = 0;
  if (live.Query("SELECT COUNT(*) AS TTL FROM " + Identifier(table) + ";") == S_OK)
    live.Row()->get_ValueBigInteger(com::Bstr("TTL"), &count);
  return count;
}

// Brings the rows in inside one archive transaction; true when they were committed in full.
// The live table is trimmed only then, and only when mayTrim (its referencing tables,
// whose rows the trim takes along, were archived too).
bool CopyRows(const SyncControl& control, const std::string& table, const ArchivedTable* entry,
              DataAccessSession& archive, DataAccessSession& live, const ColumnList& columns, SyncModes modes,
              bool mayTrim) {
  std::uint32_t level = 0;
  archive.Object()->BeginTransaction(kArchiveIsolationLevel, &level);
  const std::int64_t liveRows = entry ? LiveRowCount(live, table) : 0;
  const CopyOutcome outcome = entry ? CopyArchivedRows(control, *entry, archive, live, columns, modes.fullCopy)
                                    : CopyWholeTable(control, table, archive, live, columns, modes.fullCopy);
  // Only a complete copy is kept. The rows go in by rowid, but the next copy starts at the
  // newest archived ts: a part kept after a stop could hold a newer ts than rows it had
  // not reached yet, which would then never be archived.
  const bool keep = outcome == CopyOutcome::kCopied;
  bool committed = false;
  if (keep) {
    committed = SUCCEEDED(archive.Object()->CommitTransaction(0, 0));
  } else {
    archive.Object()->RollbackTransaction(0);
  }
  const bool complete = outcome == CopyOutcome::kCopied && committed;
  const bool trimDue = modes.trimLive && entry && entry->rowLimit != 0 && entry->rowLimit < liveRows;
  if (!complete && outcome != CopyOutcome::kStopped) {
    logMessage(LOG_PRI_ERR, "[%s] arch copy failed - %s.", table.c_str(),
               trimDue ? "rolled back, live rows kept" : "rolled back");
  }
  if (complete && trimDue && !mayTrim)
    logMessage(LOG_PRI_ERR, "[%s] live rows kept - a referencing table was not archived.", table.c_str());
  if (complete && trimDue && mayTrim && !control.Stopped()) TrimLiveTable(live, *entry);
  return complete;
}

struct SyncOutcome {
  bool stopped = false;
  bool rowsCopied = false;  // the rows (when asked for) were committed in full
};

// SyncTableSchema, which also tells whether the rows went in.
SyncOutcome SyncTable(const SyncControl& control, const std::string& table, DataAccessSession& archive,
                      DataAccessSession& live, SyncModes modes) {
  const ArchivedTable* entry = FindArchivedTable(table);
  bool referencingCopied = true;
  if (entry && !modes.fullCopy) {
    // A table that refers to this one goes first, so that no child row is trimmed away
    // with its parent (ON DELETE CASCADE) before it was archived.
    std::vector<std::string> referencing;
    QueryTexts(live,
               "SELECT name FROM sqlite_master WHERE type='table' AND instr(sql, " + Literal("REFERENCES [" + table) +
                   ") > 0",
               "name", &referencing);
    for (const std::string& child : referencing) {
      if (control.Stopped()) return {true, false};
      const SyncOutcome copied = SyncTable(control, child, archive, live, SyncModes{false, modes.schemaOnly, false});
      if (copied.stopped) return {true, false};
      referencingCopied = referencingCopied && copied.rowsCopied;
      zem::os::SleepMs(control.rowPauseMs);
    }
  }
  if (control.Stopped()) return {true, false};
  const ColumnSync columns = SyncColumns(archive, live, table);
  if (!columns.ok) return {control.Stopped(), false};
  if (columns.created) modes.fullCopy = true;
  if (control.Stopped()) return {true, false};
  SyncIndexes(archive, live, table);
  if (control.Stopped()) return {true, false};
  if (modes.schemaOnly) return {false, true};
  const bool copied = CopyRows(control, table, entry, archive, live, columns.liveColumns, modes, referencingCopied);
  return {control.Stopped(), copied};
}

}  // namespace

std::optional<std::int64_t> NewestArchiveTs(DataAccessSession& archive, const std::string& table) {
  if (archive.Query("SELECT ts FROM " + Identifier(table) + " ORDER BY ts DESC LIMIT 1") != S_OK) return std::nullopt;
  std::int64_t ts = 0;
  if (FAILED(archive.Row()->get_ValueBigInteger(com::Bstr("ts"), &ts))) return std::nullopt;
  return ts;
}

bool SyncTableSchema(const SyncControl& control, const std::string& table, DataAccessSession& archive,
                     DataAccessSession& live, SyncModes modes) {
  return SyncTable(control, table, archive, live, modes).stopped;
}

bool ResyncTable(const SyncControl& control, const std::string& table, DataAccessSession& archive,
                 DataAccessSession& source, bool* copied) {
  if (copied) *copied = false;
  if (!FindArchivedTable(table)) {
    if (copied) *copied = true;  // nothing of it is imported
    return control.Stopped();
  }
  ColumnList archiveColumns, sourceColumns, columns;
  if (!ReadColumns(archive, table, &archiveColumns) || !ReadColumns(source, table, &sourceColumns))
    return control.Stopped();
  if (sourceColumns.empty()) {
    if (copied) *copied = true;  // an older archive without this table: nothing to import
    return control.Stopped();
  }
  for (const TableColumn& column : archiveColumns) {
    if (HasColumn(sourceColumns, column.name)) columns.push_back(column);
  }
  if (columns.empty()) return control.Stopped();
  std::uint32_t level = 0;
  archive.Object()->BeginTransaction(kArchiveIsolationLevel, &level);
  const CopyOutcome outcome = CopyWholeTable(control, table, archive, source, columns, true);
  if (outcome == CopyOutcome::kCopied && SUCCEEDED(archive.Object()->CommitTransaction(0, 0))) {
    if (copied) *copied = true;
  } else {
    archive.Object()->RollbackTransaction(0);
    if (outcome != CopyOutcome::kStopped) logMessage(LOG_PRI_ERR, "[%s] arch import failed - rolled back.", table.c_str());
  }
  return control.Stopped();
}

}  // namespace zem::archive
