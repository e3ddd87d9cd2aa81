/*
 * Maps console paths to SQLite files, runs one SQL text at a time on the connection and loads the
 * whole result into memory for cursor moves. The opening methods close what was open before and
 * choose the named mutex of the database file. Run is the common path of statements and
 * transactions: it takes that mutex, gets a prepared statement from the cache, binds, steps to the
 * end and gives both back through a guard. Text, bound values and table name of a remembered query
 * stay behind, because writing a row back depends on them. While SQLite or Run waits for a locked
 * database, the mutex is given up.
 */
#include "dataaccess/SqliteEngine.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "common/SystemDatabase.h"
#include "dataaccess/CellText.h"
#include "dataaccess/ReadOnlyStatements.h"
#include "dataaccess/SqlFunctions.h"
#include "dataaccess/StatementRewrite.h"
#include "platform/os/Utf8.h"
#include "platform/log/Log.h"
#include "platform/os/Files.h"
#include "platform/os/NamedMutex.h"
#include "platform/os/Paths.h"

namespace zem::dao {

namespace {

// The steady clock keeps the busy time-out right when the system time is set meanwhile.
std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

void SleepMs(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// Only the pointer is kept and it is read anew for each statement, so the int must outlive the
// engine; a null pointer counts as mode 1.
SqliteEngine::SqliteEngine(const int* updateMode) : updateMode_(updateMode) {}

SqliteEngine::~SqliteEngine() { Close(); }

std::string SqliteEngine::StatementMutexName(std::string_view consoleFile) {
  // One lock per database file, however the caller spelled its path.
  std::string canon(consoleFile);
  if (const auto mapped = zem::os::MapPath(consoleFile)) {
    const std::filesystem::path rel = mapped->lexically_normal().lexically_relative(zem::os::Root());
    // A path outside the root keeps the caller's spelling. Inside it, a file mapped to data/a.db
    // below the root gives "\data/a.db", and the replacement below turns the name into
    // "MtxDAOKXSQLite__data_a.db_1".
    if (!rel.empty() && *rel.begin() != "..") canon = "\\" + rel.generic_string();
  }
  std::string name = "MtxDAOKXSQLite_" + canon + "_1";
  if (name.size() > 255) name.resize(255);
  for (char& c : name) {
    if (c == '\\' || c == '/') c = '_';
  }
  return name;
}

HRESULT SqliteEngine::OpenConnection(const std::string& path, bool withExtensions) {
  // A database file this connection would create is made first, private to the system's user
  // (the system database holds scrambled passwords); an existing file keeps its mode.
  zem::os::CreatePrivateFile(path);
  // NOMUTEX leaves out SQLite's own lock on the connection, so two threads must not use one engine
  // at the same time.
  const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails; it has to be closed, and db_ set
    // to null, since IsOpen and Run go by the pointer.
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    return E_FAIL;
  }
  if (withExtensions && RegisterSqlExtensions(db_) != SQLITE_OK) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    return E_FAIL;
  }
  sqlite3_busy_handler(db_, &SqliteEngine::BusyHandler, this);
  // SQLite keeps this setting per connection, so it is made at every open and not once per
  // database.
  sqlite3_exec(db_, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  return S_OK;
}

// A missing file is created here, unlike in OpenTable. The lock is set up even when the open
// failed; Run then refuses because db_ is null.
HRESULT SqliteEngine::Open(std::string_view file) {
  Close();
  tableMode_ = false;
  existingRow_ = true;
  tableName_.clear();
  const std::string console(file.empty() ? std::string_view(kSystemDatabasePath) : file);
  HRESULT hr = E_FAIL;
  if (const auto path = zem::os::MapPath(console)) hr = OpenConnection(path->string(), true);
  if (hr != S_OK) logMessage(LOG_PRI_ERR, "dataaccess: DB open error: x%x (file:%s)", E_FAIL, console.c_str());
  OpenStatementLock(console);
  return hr;
}

void SqliteEngine::OpenStatementLock(const std::string& console) {
  mutexName_ = StatementMutexName(console);
  mutex_ = zem::os::NamedMutex::Create(mutexName_);
  if (!mutex_) logMessage(LOG_PRI_ERR, "dataaccess: mutex error: x%x", WAIT_FAILED);
}

HRESULT SqliteEngine::OpenReadOnly(std::string_view file) {
  Close();
  tableMode_ = false;
  existingRow_ = true;
  tableName_.clear();
  const std::string console(file.empty() ? std::string_view(kSystemDatabasePath) : file);
  const auto path = zem::os::MapPath(console);
  // The chain stops at the first step that fails, and the connection is used only when all of them
  // succeeded: a read-only handle, the SQL functions, query_only and the authorizer.
  bool opened = path && sqlite3_open_v2(path->string().c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                        nullptr) == SQLITE_OK;
  opened = opened && RegisterSqlExtensions(db_) == SQLITE_OK &&
           sqlite3_exec(db_, "PRAGMA query_only = ON", nullptr, nullptr, nullptr) == SQLITE_OK &&
           InstallReadOnlyAuthorizer(db_) == SQLITE_OK;
  if (!opened) {
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    logMessage(LOG_PRI_ERR, "dataaccess: DB open (read-only) error: x%x (file:%s)", E_FAIL, console.c_str());
    return E_FAIL;
  }
  sqlite3_busy_handler(db_, &SqliteEngine::BusyHandler, this);
  // Set only after a complete open. From here on Run checks each text before it asks the cache for
  // a statement.
  readOnly_ = true;
  OpenStatementLock(console);
  return S_OK;
}

HRESULT SqliteEngine::OpenTable(std::string_view table, std::string_view file) {
  Close();
  tableName_.assign(table);
  tableMode_ = true;
  existingRow_ = true;
  const std::string console(file.empty() ? std::string_view(kSystemDatabasePath) : file);
  HRESULT hr = E_FAIL;
  const auto path = zem::os::MapPath(console);
  std::error_code ec;
  // OpenConnection would create a missing file, so existence is tested first: table mode works on
  // existing databases only. The error_code overload keeps a failing test from throwing.
  if (path && std::filesystem::exists(*path, ec)) hr = OpenConnection(path->string(), true);
  if (hr != S_OK) {
    logMessage(LOG_PRI_ERR, "dataaccess: open table %s error: x%x (%s)", tableName_.c_str(), E_FAIL, console.c_str());
  }
  mutexName_ = StatementMutexName(console);
  mutex_ = zem::os::NamedMutex::Create(mutexName_);
  if (!mutex_) logMessage(LOG_PRI_ERR, "dataaccess: mutex error: x%x", WAIT_FAILED);
  return hr;
}

HRESULT SqliteEngine::Close() {
  readOnly_ = false;
  // The lock is released while mutex_ still exists, and the kept statements are dropped before
  // their connection is closed. Table name and table mode are left alone; each opening method sets
  // them itself.
  ReleaseLock();
  mutex_.reset();
  statements_.Clear();
  if (db_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  rows_.Clear();
  insertShape_ = InsertShape{};
  lastQuery_.clear();
  lastQueryBinds_.clear();
  return S_OK;
}

bool SqliteEngine::AcquireLock() {
  // The lock is not counted: a second call while it is held changes nothing, and a single
  // ReleaseLock gives it up.
  if (lockHeld_) return true;
  if (!mutex_) {
    logMessage(LOG_PRI_ERR, "dataaccess: mutex error: x%x", WAIT_FAILED);
    return false;
  }
  // Mostly free: a try first spares the reading of the clock for the deadline.
  DWORD code = mutex_->WaitCode(0);
  if (code == WAIT_TIMEOUT) code = mutex_->WaitCode(timing_.mutexWaitMs);
  // An abandoned mutex, whose owner ended without releasing it, still passes to this waiter and
  // counts as acquired.
  if (code == WAIT_OBJECT_0 || code == WAIT_ABANDONED_0) {
    lockHeld_ = true;
    return true;
  }
  logMessage(LOG_PRI_ERR, "dataaccess: mutex error: x%x", code);
  return false;
}

void SqliteEngine::ReleaseLock() {
  if (lockHeld_ && mutex_) mutex_->Release();
  lockHeld_ = false;
}

// SQLite's wait for a locked database, with the statement lock given up while sleeping
// so that the connection holding the database lock can finish its own statements.
int SqliteEngine::BusyHandler(void* p, int count) {
  static constexpr DWORD kDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
  auto* self = static_cast<SqliteEngine*>(p);
  const std::uint64_t now = NowMs();
  // SQLite counts the calls for one wait from 0, so the first call starts the clock.
  if (count == 0) self->busyStartMs_ = now;
  const std::uint64_t waited = now - self->busyStartMs_;
  if (waited >= self->timing_.busyTimeoutMs) return 0;
  // The first eleven pauses add up to 228 ms, after which each lasts 100 ms. The last one is cut
  // to the time left: with 15000 ms allowed and 14960 waited, it sleeps 40.
  DWORD delay = kDelays[count < 12 ? count : 11];
  if (delay > self->timing_.busyTimeoutMs - waited) delay = static_cast<DWORD>(self->timing_.busyTimeoutMs - waited);
  const bool held = self->lockHeld_;
  if (held) self->ReleaseLock();
  SleepMs(delay);
  // Returning 0 makes SQLite give up with a busy result. If the lock can't be taken again the
  // statement must not go on, and lockHeld_ stays false, so the guard in Run releases nothing.
  if (held && !self->AcquireLock()) return 0;
  return 1;
}

// Each call truncates the file, so it holds the latest failed statement only. The text is written
// as UTF-16 with the low byte first: "A" becomes the bytes 41 00.
void SqliteEngine::WriteErrorFile(std::string_view text) {
  const auto path = zem::os::MapPath("\\dataaccess-errors.txt");
  if (!path) return;
  // The statement may hold site data: readable by the system's user only.
  const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::fchmod(fd, 0600);
  std::u16string units = zem::os::Utf8ToUtf16(text);
  units += u"\r\n";
  std::string bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t u : units) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  std::size_t done = 0;
  // write may take only part of the buffer, so the rest is offered again from where it stopped.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// Takes the word after the first "from " without quotes and semicolons: SELECT * FROM "users";
// gives users, and in a join the first table counts. When false is returned, *name is unchanged.
bool SqliteEngine::TableNameOf(std::string_view text, std::string* name) {
  if (!StartsWithNoCase(text, "select")) return false;
  // The whole text is searched, so that a long column list does not leave the previous
  // statement's table in place for Update, AddNew and Delete.
  const std::size_t at = FindNoCase(text, "from ", 8);
  if (at == std::string_view::npos) return false;
  name->clear();
  for (std::size_t i = at + 5; i < text.size() && !IsSpace(text[i]); ++i) {
    if (text[i] != '"' && text[i] != ';') *name += text[i];
  }
  if (name->size() > 255) name->resize(255);
  return true;
}

// Texts other than a SELECT leave the table name as it was, so a remembered DELETE doesn't lose
// the target table.
void SqliteEngine::ParseTableName(std::string_view text) {
  std::string name;
  if (TableNameOf(text, &name)) tableName_ = std::move(name);
}

HRESULT SqliteEngine::RunStatement(std::string_view text, bool remember) { return Run(text, remember, nullptr); }

HRESULT SqliteEngine::Run(std::string_view text, bool remember, const std::vector<Bound>* binds, bool stampInserts) {
  if (remember) {
    lastQuery_.assign(text);
    if (binds) {
      // Update re-runs the query with lastQueryBinds_ itself, which then is already in place.
      if (binds != &lastQueryBinds_) lastQueryBinds_ = *binds;
    } else {
      // Values of an earlier query must not be bound when this text is run again.
      lastQueryBinds_.clear();
    }
    ParseTableName(text);
  }
  bool rewritten = false;
  if (stampInserts) {
    // Leading blanks are skipped for the test only; the rewrite gets the whole text. Mode 0 turns
    // stamping off.
    std::size_t lead = 0;
    while (lead < text.size() && text[lead] == ' ') ++lead;
    if (UpdateMode() != 0 && StartsWithNoCase(text.substr(lead), "INSERT ")) {
      rewritten = RewriteInsertInto(text, UpdateMode(), CurrentStamp(), sqlBuffer_);
    }
  }
  // This view may point into sqlBuffer_, which therefore must not change until the statement has
  // ended.
  const std::string_view sql = rewritten ? std::string_view(sqlBuffer_) : text;

  rows_.ClearRows();  // the columns stay for Describe to reuse
  if (!db_ || !AcquireLock()) {
    rows_.Clear();
    return E_FAIL;
  }

  HRESULT hr = E_FAIL;
  sqlite3_stmt* st = nullptr;
  bool keep = false;
  // Whatever way the statement ends (an exception included): given back, lock released.
  struct Guard {
    // Declared after st and keep, so it is destroyed before them and sees their final values. The
    // statement goes back first, while the lock is still held, and is offered for keeping only if
    // it ran to its end.
    SqliteEngine* self;
    sqlite3_stmt** st;
    bool* keep;
    ~Guard() {
      self->statements_.Release(*st, *keep);
      self->ReleaseLock();
    }
  } guard{this, &st, &keep};
  const auto textCopy = [&] { return std::string(text); };  // for the log lines
  bool fromCache = false;
  std::uint64_t serial = 0;
  if (std::string why; readOnly_ && !IsOneReadOnlyStatement(db_, sql, &why)) {
    logMessage(LOG_PRI_ERR, "dataaccess: refused on a read-only connection (%s): SQL=[%s]", why.c_str(),
               textCopy().c_str());
    rows_.Clear();
    return E_FAIL;
  }
  const int prc = statements_.Acquire(db_, sql, &st, &fromCache, &serial);
  if (prc != SQLITE_OK || !st) rows_.Clear();
  if (prc == SQLITE_BUSY || prc == SQLITE_LOCKED) {
    // Reading the schema found the database locked beyond the busy time-out: the same
    // single pause as a busy first step, and no entry in the error file.
    logMessage(LOG_PRI_ERR, "dataaccess: rowset busy: SQL=[%s]", textCopy().c_str());
    // Others can work during the pause. The guard's later release then does nothing, as lockHeld_
    // is already false.
    ReleaseLock();
    SleepMs(timing_.busyPauseMs);
    return E_FAIL;
  }
  if (prc != SQLITE_OK) {
    logMessage(LOG_PRI_ERR, "dataaccess: SQL ERROR: text=[%s], SQL=[%s]", sqlite3_errmsg(db_), textCopy().c_str());
    WriteErrorFile(text);
    return E_FAIL;
  }
  if (!st) return S_OK;  // nothing but blanks or a comment
  if (binds) {
    int k = 1;
    for (const Bound& b : *binds) {
      // SQLITE_STATIC means that SQLite reads text and blobs in place: the caller's vector must
      // stay unchanged until the guard has given the statement back. Parameters count from 1.
      switch (b.type) {
        case kColInteger: sqlite3_bind_int64(st, k, b.i); break;
        case kColFloat: sqlite3_bind_double(st, k, b.d); break;
        case kColText: sqlite3_bind_text(st, k, b.s.data(), static_cast<int>(b.s.size()), SQLITE_STATIC); break;
        case kColBlob: sqlite3_bind_blob(st, k, b.s.data(), static_cast<int>(b.s.size()), SQLITE_STATIC); break;
        default: sqlite3_bind_null(st, k); break;
      }
      ++k;
    }
  }

  // A kept statement that SQLite compiled again on its first step (the schema changed)
  // may have other columns now.
  const int compiled = StatementCache::CompileCount(st);
  rows_.Describe(st, serial, compiled);
  bool firstStep = true;
  // A busy first step pauses once and fails, because ++retry gives 4. After a row has arrived the
  // counter restarts at 0, so three busy steps in a row are tried again and the fourth ends the
  // loop.
  int retry = 3;
  for (;;) {
    const int rc = sqlite3_step(st);
    if (firstStep && rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
      firstStep = false;
      // The columns must be described again before the first row is appended, or its cells would
      // be matched to the old layout.
      if (StatementCache::Recompiled(st, compiled)) rows_.Describe(st, serial, StatementCache::CompileCount(st));
    }
    if (rc == SQLITE_ROW) {
      rows_.AppendRow(st);
      retry = 0;
      continue;
    }
    if (rc == SQLITE_DONE) {
      rows_.FinishRows();
      rows_.SetCursor(0);
      hr = S_OK;
      keep = true;
      break;
    }
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      logMessage(LOG_PRI_ERR, "dataaccess: rowset busy: SQL=[%s]", textCopy().c_str());
      ReleaseLock();
      SleepMs(timing_.busyPauseMs);
      if (++retry > 3 || !AcquireLock()) break;
      continue;
    }
    // Rows already loaded prove that the text compiled, so only a failure before the first row is
    // checked as a stale statement.
    ReportStepError(text, sql, fromCache && rows_.RowCount() == 0);
    break;
  }
  // A result is complete or empty: rows read before a failure are dropped.
  if (hr != S_OK) rows_.ClearRows();
  return hr;
}

// A kept statement whose text no longer compiles (the schema changed under it) fails in
// its first step; it is reported as the failed prepare of a new statement would be.
void SqliteEngine::ReportStepError(std::string_view text, std::string_view sql, bool fromCache) {
  const std::string copy(text);
  // Copied now, because the probe below replaces the connection's error message.
  const std::string message = sqlite3_errmsg(db_);
  if (fromCache) {
    sqlite3_stmt* probe = nullptr;
    // Preparing only compiles the text and runs nothing, so the check can't repeat a write.
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &probe, nullptr) != SQLITE_OK) {
      logMessage(LOG_PRI_ERR, "dataaccess: SQL ERROR: text=[%s], SQL=[%s]", sqlite3_errmsg(db_), copy.c_str());
      WriteErrorFile(text);
      return;
    }
    sqlite3_finalize(probe);
  }
  logMessage(LOG_PRI_ERR, "dataaccess: rowset error: text=[%s], SQL=[%s]", message.c_str(), copy.c_str());
}

// Not remembered, so a transaction around Update leaves its query and table in place. The
// statement lock covers each of these statements alone; between them only SQLite's own locks
// protect the transaction.
HRESULT SqliteEngine::BeginTransaction() { return Run("BEGIN TRANSACTION", false, nullptr); }
HRESULT SqliteEngine::CommitTransaction() { return Run("COMMIT TRANSACTION", false, nullptr); }
HRESULT SqliteEngine::RollbackTransaction() { return Run("ROLLBACK TRANSACTION", false, nullptr); }

HRESULT SqliteEngine::MoveFirst() {
  if (rows_.RowCount() == 0) return DB_S_NORESULT;
  rows_.SetCursor(0);
  return S_OK;
}

HRESULT SqliteEngine::MoveLast() {
  if (rows_.RowCount() == 0) return DB_S_NORESULT;
  // The test above guarantees at least one row, so the unsigned subtraction can't wrap.
  rows_.SetCursor(rows_.RowCount() - 1);
  return S_OK;
}

HRESULT SqliteEngine::MovePrevious() {
  if (rows_.RowCount() == 0) return DB_S_NORESULT;
  if (rows_.Cursor() > 0) {
    rows_.SetCursor(rows_.Cursor() - 1);
    return S_OK;
  }
  // The cursor stays on the first row, which remains readable.
  return DB_S_ENDOFROWSET;
}

HRESULT SqliteEngine::FieldList(std::string* out) {
  if (!out) return E_POINTER;
  out->clear();
  for (const Column& c : rows_.Columns()) {
    // Every name is followed by a semicolon, the last one too: columns id and name give
    // "id;name;".
    out->append(c.name).append(";");
  }
  return S_OK;
}

HRESULT SqliteEngine::RecordCount(std::int32_t* out) {
  if (!out) return E_POINTER;
  *out = static_cast<std::int32_t>(rows_.RowCount());
  return S_OK;
}

}  // namespace zem::dao
