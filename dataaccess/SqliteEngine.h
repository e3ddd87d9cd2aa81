// The SQLite back end of the DAOKX object: one connection with its kept prepared
// statements (StatementCache), the statement lock shared by every process that uses the
// same database file, and the whole result of the last statement held in memory for the
// cursor and the typed getters and setters (RowCache).
//
// Values are kept in SQLite's own storage classes (integer, real, text, blob, NULL) and
// converted on access exactly as the text forms that SQLite itself gives would be, so
// nothing is lost between a read and a write: the getters see the text SQLite renders,
// the statements that Update and Delete build bind the values as they were loaded.
//
// Update of a new row inserts it and reads it back by its row id before it returns, so the
// key the database assigned and every stored value can be read afterwards, whatever other
// connections do to the row meanwhile.
//
// Update and Delete find their row by its primary key (or, without one, by the row id
// of the first row matching every loaded column), and compare the other loaded columns
// too, so a row that another writer changed meanwhile is not overwritten; a write that
// changed no row is reported as a failure.
//
// Locking: every statement runs under the named mutex "MtxDAOKXSQLite_<file>_1" of its
// database file (all connections of the file, table mode included, share it). It is
// never held while this connection waits for SQLite's own locks: the busy handler and
// the busy retry give it up for their pauses and take it again before they continue.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataaccess/DaoTypes.h"
#include "dataaccess/RowCache.h"
#include "dataaccess/StatementCache.h"
#include "platform/os/OsTypes.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zem::os {
class NamedMutex;
}

namespace zem::dao {

class SqliteEngine {
 public:
  // Waits of the engine. Defaults are the production values; tests shorten them.
  struct Timing {
    DWORD busyTimeoutMs = 15000;  // SQLite's own wait for a locked database
    DWORD busyPauseMs = 10000;    // pause before a busy statement is retried
    DWORD mutexWaitMs = 30000;    // wait for the statement lock
  };

  // updateMode: the owner's UpdateMode, read whenever a statement is stamped.
  explicit SqliteEngine(const int* updateMode);
  ~SqliteEngine();
  SqliteEngine(const SqliteEngine&) = delete;
  SqliteEngine& operator=(const SqliteEngine&) = delete;

  Timing& timing() { return timing_; }

  // Console paths; an empty file name is the system database.
  HRESULT Open(std::string_view file);
  HRESULT OpenTable(std::string_view table, std::string_view file);
  // An existing file for reading only (ReadOnlyStatements.h has the rules of its texts).
  HRESULT OpenReadOnly(std::string_view file);
  bool IsReadOnly() const { return readOnly_; }
  HRESULT Close();
  bool IsOpen() const { return db_ != nullptr; }

  // Runs one statement and loads its rows; remember makes it the query that Update re-runs.
  HRESULT RunStatement(std::string_view text, bool remember);
  HRESULT BeginTransaction();
  HRESULT CommitTransaction();
  HRESULT RollbackTransaction();

  HRESULT MoveFirst();
  HRESULT MoveLast();
  HRESULT MoveNext() {
    if (rows_.RowCount() == 0) return DB_S_NORESULT;
    if (rows_.Cursor() + 1 < rows_.RowCount()) {
      rows_.SetCursor(rows_.Cursor() + 1);
      return S_OK;
    }
    return DB_S_ENDOFROWSET;
  }
  HRESULT MovePrevious();
  HRESULT AddNew();
  HRESULT Update();
  HRESULT CancelUpdate();
  HRESULT Delete();
  HRESULT FieldList(std::string* out);
  HRESULT RecordCount(std::int32_t* out);

  // Getters by column name (exact case); nullptr names a column that does not exist.
  // The readers of a cursor loop are defined here (one call from the COM face), each with
  // a quick path for a column read in order with a value of its own type; everything else
  // takes the full path.
  HRESULT GetInteger(const char* name, std::int32_t* out) {
    if (const int c = rows_.FindNext(name); c >= 0 && out) {
      const Cell& cell = rows_.CurrentRow()[c];
      if (cell.type == kColInteger) {
        *out = cell.v.i > INT32_MAX ? INT32_MAX : cell.v.i < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(cell.v.i);
        return S_OK;
      }
      return IntegerOf(cell, out);
    }
    return GetIntegerFull(name, out);
  }
  HRESULT GetBigInteger(const char* name, std::int64_t* out);
  HRESULT GetDouble(const char* name, double* out) {
    if (const int c = rows_.FindNext(name); c >= 0 && out) {
      const Cell& cell = rows_.CurrentRow()[c];
      const Column& col = rows_.ColumnAt(static_cast<std::size_t>(c));
      if (cell.type == kColFloat && col.type != kColDateTime) {
        *out = cell.v.d;  // exact: not through the 15-digit text
        return S_OK;
      }
      return DoubleOf(name, cell, col, out);
    }
    return GetDoubleFull(name, out);
  }
  // trimBlanks false gives the text exactly as stored (password columns).
  HRESULT GetString(const char* name, std::string* out, bool trimBlanks = true) {
    RowCache::NumberBuffer buf;
    std::string_view text;
    const HRESULT hr = GetText(name, &text, buf, trimBlanks);
    if (hr != S_OK) return hr;
    if (!out) return E_POINTER;
    out->assign(text);
    return S_OK;
  }
  // GetString without the copy: the text is a view of the loaded row or of buf (the form of
  // a number), valid until the rows change. out must not be nullptr.
  HRESULT GetText(const char* name, std::string_view* out, RowCache::NumberBuffer& buf, bool trimBlanks = true) {
    const int c = rows_.FindNext(name);
    if (c < 0) return GetTextFull(name, out, buf, trimBlanks);
    *out = StringOf(rows_.CurrentRow()[c], buf, trimBlanks);
    return S_OK;
  }
  HRESULT GetDateTime(const char* name, TDazDateTime* out);
  HRESULT GetDateTimeVariant(const char* name, DaoVariant* out);
  HRESULT GetIntegerVB(const char* name, DaoVariant* out);
  HRESULT GetDoubleVB(const char* name, DaoVariant* out);
  HRESULT GetValue(const char* name, DaoVariant* out);
  // The recorded type of a column of the current row (for put_Value); E_FAIL when absent.
  HRESULT ColumnTypeOf(const char* name, std::uint16_t* type);

  // Setters: change the current row for the next Update (or add the column to it).
  HRESULT SetInteger(const char* name, std::int32_t value);
  HRESULT SetBigInteger(const char* name, std::int64_t value);
  HRESULT SetDouble(const char* name, double value);   // NaN stores NULL
  HRESULT SetString(const char* name, const std::string* value);  // nullptr stores NULL
  HRESULT SetDateTime(const char* name, const TDazDateTime* value);  // nullptr: now
  HRESULT SetDate(const char* name, double oleDate);
  HRESULT SetNull(const char* name, const char* logName = "SetValueString");

  // For diagnostics and tests.
  const std::string& LastQuery() const { return lastQuery_; }
  const std::string& TableName() const { return tableName_; }
  const std::string& MutexName() const { return mutexName_; }
  const std::string& LastWriteStatement() const { return lastWrite_; }
  sqlite3* Handle() const { return db_; }
  const StatementCache& Statements() const { return statements_; }

  // The statement lock's name for a database file given as a console path.
  static std::string StatementMutexName(std::string_view consoleFile);

 private:
  using Cell = RowCache::Cell;
  using Column = RowCache::Column;
  struct Bound {
    std::uint8_t type = kColNull;
    std::int64_t i = 0;
    double d = 0;
    std::string s;  // text and blob
  };

  // stampInserts: an INSERT text gets the change stamp (the builders bind it themselves).
  HRESULT Run(std::string_view text, bool remember, const std::vector<Bound>* binds, bool stampInserts = true);
  // For a kept statement that failed: whether its text still compiles; logs as Run does.
  void ReportStepError(std::string_view text, std::string_view sql, bool fromCache);
  HRESULT OpenConnection(const std::string& path, bool withExtensions);
  // Takes the statement lock of the console file (every open mode shares it).
  void OpenStatementLock(const std::string& console);
  void ParseTableName(std::string_view text);
  // The table a SELECT text names, as ParseTableName takes it; false for other texts.
  static bool TableNameOf(std::string_view text, std::string* name);
  bool AcquireLock();
  void ReleaseLock();
  static int BusyHandler(void* self, int count);
  void WriteErrorFile(std::string_view text);

  // The cell of the current row in column name (and its column).
  HRESULT Locate(const char* name, const char* what, const Cell** cell, const Column** col) {
    const Cell* row = rows_.CurrentRow();
    if (!row) return DB_S_NORESULT;
    const int c = rows_.Find(name);
    if (c < 0) return NotFound(name, what);
    *cell = row + c;
    if (col) *col = &rows_.ColumnAt(static_cast<std::size_t>(c));
    return S_OK;
  }
  HRESULT NotFound(const char* name, const char* what);
  // The full paths of the getters (any column, no current row).
  HRESULT GetIntegerFull(const char* name, std::int32_t* out);
  HRESULT GetDoubleFull(const char* name, double* out);
  HRESULT GetTextFull(const char* name, std::string_view* out, RowCache::NumberBuffer& buf, bool trimBlanks);
  // A cell's value as GetInteger gives it.
  HRESULT IntegerOf(const Cell& cell, std::int32_t* out) const;
  // A cell's value as GetString gives it (a view of the row or of buf).
  std::string_view StringOf(const Cell& cell, RowCache::NumberBuffer& buf, bool trimBlanks) const {
    std::string_view text = cell.type == kColText ? rows_.Bytes(cell) : rows_.TextOf(cell, buf);
    if (trimBlanks) {
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    }
    return text;
  }
  HRESULT DoubleOf(const char* name, const Cell& cell, const Column& col, double* out) const;
  struct InsertShape {
    bool valid = false;
    bool stamped = false;
    std::string table;
    std::vector<std::string> names;
    std::vector<bool> nulls;
    std::string sql;       // as the caller's columns give it
    std::string run;       // with the stamp column
    std::string readBack;  // the SELECT of the inserted row by its row id
    bool readBackNamesTable = false;  // and the table name it gives (ParseTableName)
    std::string readBackTable;
  };
  const InsertShape& ShapeOfNewRow(bool stamped);
  // column: the name's index as Find gave it (-1: not there), or kFindColumn to look it up.
  static constexpr int kFindColumn = -2;
  HRESULT SetCell(const char* name, const Cell& value, std::string_view text, const char* what,
                  int column = kFindColumn);
  HRESULT InsertNewRow();
  bool BuildRowPredicate(std::string& sql, std::vector<Bound>& binds, std::string* why);
  std::vector<std::string> PrimaryKeyColumns(const std::string& table);
  Bound BoundOf(const Cell& c) const;
  void AssignBound(const Cell& c, Bound& b) const;
  std::string ColumnSqlName(const Column& c) const;
  int UpdateMode() const { return updateMode_ ? *updateMode_ : 1; }

  const int* updateMode_;
  Timing timing_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<zem::os::NamedMutex> mutex_;
  std::string mutexName_;
  bool lockHeld_ = false;
  std::uint64_t busyStartMs_ = 0;

  bool tableMode_ = false;

  bool readOnly_ = false;  // OpenReadOnly: one read-only statement per text
  bool existingRow_ = true;
  std::string tableName_;
  std::string lastQuery_;
  std::vector<Bound> lastQueryBinds_;  // the values bound to lastQuery_
  std::string lastWrite_;
  std::string sqlBuffer_;  // the rewritten text of the running statement

  RowCache rows_;
  InsertShape insertShape_;  // of the last AddNew row written
  std::vector<Bound> insertBinds_;
  StatementCache statements_;
};

}  // namespace zem::dao
