#include "dataaccess/SqliteEngine.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <thread>

#include "common/sql/SqlQuote.h"
#include "dataaccess/SqlFunctions.h"
#include "dataaccess/StatementRewrite.h"
#include "platform/os/Utf8.h"
#include "platform/log/Log.h"
#include "platform/os/Files.h"
#include "platform/os/NamedMutex.h"
#include "platform/os/Paths.h"
#include "platform/time/OleDate.h"
#include "platform/time/ZemTime.h"

namespace zem::dao {

namespace {

constexpr const char* kSystemDb = "\\Disk\\ZEM\\Db\\system.db";
constexpr std::uint16_t kFlagNull = RowCache::kFlagNull;
constexpr std::uint16_t kFlagChanged = RowCache::kFlagChanged;
constexpr double kNaN = std::bit_cast<double>(0xFFF8000000000000ULL);

std::uint64_t NowMs() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

void SleepMs(DWORD ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

const char* NameOrNull(const char* name) { return name ? name : "(null)"; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Decimal prefix of a text as the platform's string-to-long reads it: leading white
// space, a sign, digits; saturated at the limits of T; 0 without digits.
template <typename T>
T ParseInteger(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  using U = std::uint64_t;
  const U limit = neg ? static_cast<U>(std::numeric_limits<T>::max()) + 1 : static_cast<U>(std::numeric_limits<T>::max());
  U v = 0;
  bool over = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    const U digit = static_cast<U>(s[i] - '0');
    if (!over && v > (limit - digit) / 10) over = true;
    if (!over) v = v * 10 + digit;
  }
  if (over) v = limit;
  if (neg) return v == 0 ? 0 : static_cast<T>(-static_cast<std::int64_t>(v - 1) - 1);
  return static_cast<T>(v);
}

double ParseDouble(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsSpace(s[i])) ++i;
  if (i < s.size() && s[i] == '+') ++i;
  double d = 0;
  const auto r = std::from_chars(s.data() + i, s.data() + s.size(), d);
  return r.ec == std::errc() ? d : 0.0;
}

// The fields of "%04d-%02d-%02d %02d:%02d:%02d", each read from its fixed position.
TDazDateTime ParseDateText(std::string_view s) {
  static constexpr std::size_t kPos[6] = {0, 5, 8, 11, 14, 17};
  std::int32_t f[6] = {};
  for (int k = 0; k < 6; ++k) {
    if (kPos[k] < s.size()) f[k] = ParseInteger<std::int32_t>(s.substr(kPos[k]));
  }
  return TDazDateTime{f[0], f[1], f[2], f[3], f[4], f[5]};
}

std::string DateText(const TDazDateTime& t) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.m_year, t.m_mon, t.m_mday, t.m_hour, t.m_min,
                t.m_sec);
  return buf;
}

bool AllZero(const TDazDateTime& t) {
  return t.m_year == 0 && t.m_mon == 0 && t.m_mday == 0 && t.m_hour == 0 && t.m_min == 0 && t.m_sec == 0;
}

// The table part of a possibly schema-qualified name.
std::string_view BareTable(std::string_view t) {
  const std::size_t dot = t.rfind('.');
  return dot == std::string_view::npos ? t : t.substr(dot + 1);
}

}  // namespace

SqliteEngine::SqliteEngine(const int* updateMode) : updateMode_(updateMode) {}

SqliteEngine::~SqliteEngine() { Close(); }

std::string SqliteEngine::StatementMutexName(std::string_view consoleFile) {
  // One lock per database file, however the caller spelled its path.
  std::string canon(consoleFile);
  if (const auto mapped = zem::os::MapPath(consoleFile)) {
    const std::filesystem::path rel = mapped->lexically_normal().lexically_relative(zem::os::Root());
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
  const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  if (rc != SQLITE_OK) {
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
  sqlite3_exec(db_, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  return S_OK;
}

HRESULT SqliteEngine::Open(std::string_view file) {
  Close();
  tableMode_ = false;
  existingRow_ = true;
  tableName_.clear();
  const std::string console(file.empty() ? std::string_view(kSystemDb) : file);
  HRESULT hr = E_FAIL;
  if (const auto path = zem::os::MapPath(console)) hr = OpenConnection(path->string(), true);
  if (hr != S_OK) logMessage(LOG_PRI_ERR, "dataaccess: DB open error: x%x (file:%s)", E_FAIL, console.c_str());
  mutexName_ = StatementMutexName(console);
  mutex_ = zem::os::NamedMutex::Create(mutexName_);
  if (!mutex_) logMessage(LOG_PRI_ERR, "dataaccess: mutex error: x%x", WAIT_FAILED);
  return hr;
}

HRESULT SqliteEngine::OpenTable(std::string_view table, std::string_view file) {
  Close();
  tableName_.assign(table);
  tableMode_ = true;
  existingRow_ = true;
  const std::string console(file.empty() ? std::string_view(kSystemDb) : file);
  HRESULT hr = E_FAIL;
  const auto path = zem::os::MapPath(console);
  std::error_code ec;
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
  ReleaseLock();
  mutex_.reset();
  statements_.Clear();
  if (db_) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  rows_.Clear();
  readBackPending_ = false;
  insertShape_ = InsertShape{};
  lastQuery_.clear();
  lastQueryBinds_.clear();
  return S_OK;
}

bool SqliteEngine::AcquireLock() {
  if (lockHeld_) return true;
  if (!mutex_) {
    logMessage(LOG_PRI_ERR, "dataaccess: mutex error: x%x", WAIT_FAILED);
    return false;
  }
  // Mostly free: a try first spares the reading of the clock for the deadline.
  DWORD code = mutex_->WaitCode(0);
  if (code == WAIT_TIMEOUT) code = mutex_->WaitCode(timing_.mutexWaitMs);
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
  if (count == 0) self->busyStartMs_ = now;
  const std::uint64_t waited = now - self->busyStartMs_;
  if (waited >= self->timing_.busyTimeoutMs) return 0;
  DWORD delay = kDelays[count < 12 ? count : 11];
  if (delay > self->timing_.busyTimeoutMs - waited) delay = static_cast<DWORD>(self->timing_.busyTimeoutMs - waited);
  const bool held = self->lockHeld_;
  if (held) self->ReleaseLock();
  SleepMs(delay);
  if (held && !self->AcquireLock()) return 0;
  return 1;
}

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
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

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

void SqliteEngine::ParseTableName(std::string_view text) {
  std::string name;
  if (TableNameOf(text, &name)) tableName_ = std::move(name);
}

HRESULT SqliteEngine::RunStatement(std::string_view text, bool remember) { return Run(text, remember, nullptr); }

HRESULT SqliteEngine::Run(std::string_view text, bool remember, const std::vector<Bound>* binds, bool stampInserts) {
  if (remember) {
    lastQuery_.assign(text);
    if (binds) {
      if (binds != &lastQueryBinds_) lastQueryBinds_ = *binds;
    } else {
      lastQueryBinds_.clear();
    }
    ParseTableName(text);
  }
  bool rewritten = false;
  if (stampInserts) {
    std::size_t lead = 0;
    while (lead < text.size() && text[lead] == ' ') ++lead;
    if (UpdateMode() != 0 && StartsWithNoCase(text.substr(lead), "INSERT ")) {
      rewritten = RewriteInsertInto(text, UpdateMode(), CurrentStamp(), sqlBuffer_);
    }
  }
  const std::string_view sql = rewritten ? std::string_view(sqlBuffer_) : text;

  readBackPending_ = false;  // whatever was loaded or due to be is replaced
  rows_.ClearRows();         // the columns stay for Describe to reuse
  if (!db_ || !AcquireLock()) {
    rows_.Clear();
    return E_FAIL;
  }

  HRESULT hr = E_FAIL;
  sqlite3_stmt* st = nullptr;
  bool keep = false;
  // Whatever way the statement ends (an exception included): given back, lock released.
  struct Guard {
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
  const int prc = statements_.Acquire(db_, sql, &st, &fromCache, &serial);
  if (prc != SQLITE_OK || !st) rows_.Clear();
  if (prc == SQLITE_BUSY || prc == SQLITE_LOCKED) {
    // Reading the schema found the database locked beyond the busy time-out: the same
    // single pause as a busy first step, and no entry in the error file.
    logMessage(LOG_PRI_ERR, "dataaccess: rowset busy: SQL=[%s]", textCopy().c_str());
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
  int retry = 3;
  for (;;) {
    const int rc = sqlite3_step(st);
    if (firstStep && rc != SQLITE_BUSY && rc != SQLITE_LOCKED) {
      firstStep = false;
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
    ReportStepError(text, sql, fromCache && rows_.RowCount() == 0);
    break;
  }
  if (hr != S_OK) rows_.ClearRows();
  return hr;
}

// A kept statement whose text no longer compiles (the schema changed under it) fails in
// its first step; it is reported as the failed prepare of a new statement would be.
void SqliteEngine::ReportStepError(std::string_view text, std::string_view sql, bool fromCache) {
  const std::string copy(text);
  const std::string message = sqlite3_errmsg(db_);
  if (fromCache) {
    sqlite3_stmt* probe = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &probe, nullptr) != SQLITE_OK) {
      logMessage(LOG_PRI_ERR, "dataaccess: SQL ERROR: text=[%s], SQL=[%s]", sqlite3_errmsg(db_), copy.c_str());
      WriteErrorFile(text);
      return;
    }
    sqlite3_finalize(probe);
  }
  logMessage(LOG_PRI_ERR, "dataaccess: rowset error: text=[%s], SQL=[%s]", message.c_str(), copy.c_str());
}

HRESULT SqliteEngine::BeginTransaction() { return Run("BEGIN TRANSACTION", false, nullptr); }
HRESULT SqliteEngine::CommitTransaction() { return Run("COMMIT TRANSACTION", false, nullptr); }
HRESULT SqliteEngine::RollbackTransaction() { return Run("ROLLBACK TRANSACTION", false, nullptr); }

HRESULT SqliteEngine::MoveFirst() {
  LoadReadBack();
  if (rows_.RowCount() == 0) return DB_S_NORESULT;
  rows_.SetCursor(0);
  return S_OK;
}

HRESULT SqliteEngine::MoveLast() {
  LoadReadBack();
  if (rows_.RowCount() == 0) return DB_S_NORESULT;
  rows_.SetCursor(rows_.RowCount() - 1);
  return S_OK;
}

HRESULT SqliteEngine::MovePrevious() {
  LoadReadBack();
  if (rows_.RowCount() == 0) return DB_S_NORESULT;
  if (rows_.Cursor() > 0) {
    rows_.SetCursor(rows_.Cursor() - 1);
    return S_OK;
  }
  return DB_S_ENDOFROWSET;
}

HRESULT SqliteEngine::FieldList(std::string* out) {
  if (!out) return E_POINTER;
  LoadReadBack();
  out->clear();
  for (const Column& c : rows_.Columns()) {
    out->append(c.name).append(";");
  }
  return S_OK;
}

HRESULT SqliteEngine::RecordCount(std::int32_t* out) {
  if (!out) return E_POINTER;
  LoadReadBack();
  *out = static_cast<std::int32_t>(rows_.RowCount());
  return S_OK;
}

// ---- Column access ---------------------------------------------------------------------

HRESULT SqliteEngine::NotFound(const char* name, const char* what) {
  logMessage(LOG_PRI_ERR, "dataaccess: %s [%s] error: x%x", what, NameOrNull(name), E_FAIL);
  return E_FAIL;
}

void SqliteEngine::RunReadBack() {
  readBackPending_ = false;
  const std::string query = lastQuery_;
  Run(query, true, &lastQueryBinds_);  // its result is not used: the rows tell
}

HRESULT SqliteEngine::IntegerOf(const Cell& cell, std::int32_t* out) const {
  if (cell.flags & kFlagNull) {
    *out = 0;
  } else if (cell.type == kColInteger) {
    *out = cell.v.i > INT32_MAX ? INT32_MAX : cell.v.i < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(cell.v.i);
  } else {
    RowCache::NumberBuffer buf;
    *out = ParseInteger<std::int32_t>(rows_.TextOf(cell, buf));
  }
  return S_OK;
}

HRESULT SqliteEngine::GetIntegerFull(const char* name, std::int32_t* out) {
  const Cell* cell = nullptr;
  const HRESULT hr = Locate(name, "GetValueInteger", &cell, nullptr);
  if (hr != S_OK) return hr;
  if (!out) return E_POINTER;
  return IntegerOf(*cell, out);
}

HRESULT SqliteEngine::GetDoubleFull(const char* name, double* out) {
  const Cell* cell = nullptr;
  const Column* col = nullptr;
  const HRESULT hr = Locate(name, "GetValueDouble", &cell, &col);
  if (hr != S_OK) return hr;
  if (!out) return E_POINTER;
  return DoubleOf(name, *cell, *col, out);
}

HRESULT SqliteEngine::GetTextFull(const char* name, std::string_view* out, RowCache::NumberBuffer& buf,
                                  bool trimBlanks) {
  const Cell* cell = nullptr;
  const HRESULT hr = Locate(name, "GetValueString", &cell, nullptr);
  if (hr != S_OK) return hr;
  *out = StringOf(*cell, buf, trimBlanks);
  return S_OK;
}

HRESULT SqliteEngine::GetBigInteger(const char* name, std::int64_t* out) {
  const Cell* cell = nullptr;
  const HRESULT hr = Locate(name, "GetValueBigInteger", &cell, nullptr);
  if (hr != S_OK) return hr;
  if (!out) return E_POINTER;
  if (cell->flags & kFlagNull) {
    *out = 0;
  } else if (cell->type == kColInteger) {
    *out = cell->v.i;
  } else {
    RowCache::NumberBuffer buf;
    *out = ParseInteger<std::int64_t>(rows_.TextOf(*cell, buf));
  }
  return S_OK;
}

HRESULT SqliteEngine::DoubleOf(const char* name, const Cell& cell, const Column& col, double* out) const {
  if (cell.flags & kFlagNull) {
    *out = kNaN;
    return S_OK;
  }
  RowCache::NumberBuffer buf;
  if (col.type == kColDateTime) {
    const TDazDateTime t = ParseDateText(rows_.TextOf(cell, buf));
    double date = 0;
    if (!AllZero(t) && !OleDateFromFields(t.m_year, t.m_mon, t.m_mday, t.m_hour, t.m_min, t.m_sec, &date)) {
      logMessage(LOG_PRI_ERR, "dataaccess: GetValueDouble [%s] error: x%x", NameOrNull(name), E_FAIL);
      return E_FAIL;
    }
    *out = date;
  } else if (cell.type == kColFloat) {
    *out = cell.v.d;  // exact: not through the 15-digit text
  } else if (cell.type == kColInteger) {
    *out = static_cast<double>(cell.v.i);
  } else {
    *out = ParseDouble(rows_.TextOf(cell, buf));
  }
  return S_OK;
}

HRESULT SqliteEngine::GetDateTime(const char* name, TDazDateTime* out) {
  if (!out) return E_POINTER;
  const Cell* cell = nullptr;
  const HRESULT hr = Locate(name, "GetValueDateTime", &cell, nullptr);
  if (hr != S_OK) return hr;
  RowCache::NumberBuffer buf;
  *out = (cell->flags & kFlagNull) ? TDazDateTime{} : ParseDateText(rows_.TextOf(*cell, buf));
  return S_OK;
}

HRESULT SqliteEngine::GetDateTimeVariant(const char* name, DaoVariant* out) {
  if (!out) return E_POINTER;
  TDazDateTime t;
  const HRESULT hr = GetDateTime(name, &t);
  if (hr != S_OK) return hr;
  if (t.m_year == 0 && t.m_mon == 0 && t.m_mday == 0) {
    *out = DaoVariant{};
    return S_OK;
  }
  double date = 0;
  if (!OleDateFromFields(t.m_year, t.m_mon, t.m_mday, t.m_hour, t.m_min, t.m_sec, &date)) {
    logMessage(LOG_PRI_ERR, "dataaccess: GetValueDateTime [%s] error: x%x", NameOrNull(name), E_FAIL);
    return E_FAIL;
  }
  *out = DaoVariant{};
  out->kind = DaoVariant::Kind::Date;
  out->r8 = date;
  return S_OK;
}

HRESULT SqliteEngine::GetIntegerVB(const char* name, DaoVariant* out) {
  if (!out) return E_POINTER;
  const Cell* cell = nullptr;
  const HRESULT hr = Locate(name, "GetValueBigIntegerVB", &cell, nullptr);
  if (hr != S_OK) return hr;
  *out = DaoVariant{};
  if (cell->flags & kFlagNull) return S_OK;
  std::int32_t v = 0;
  GetInteger(name, &v);
  out->kind = DaoVariant::Kind::I4;
  out->i4 = v;
  return S_OK;
}

HRESULT SqliteEngine::GetDoubleVB(const char* name, DaoVariant* out) {
  if (!out) return E_POINTER;
  const Cell* cell = nullptr;
  const HRESULT hr = Locate(name, "GetValueDoubleVB", &cell, nullptr);
  if (hr != S_OK) return hr;
  *out = DaoVariant{};
  if (cell->flags & kFlagNull) return S_OK;
  double v = 0;
  const HRESULT h2 = GetDouble(name, &v);
  if (h2 != S_OK) return h2;
  out->kind = DaoVariant::Kind::R8;
  out->r8 = v;
  return S_OK;
}

// By the value of the current row: NULL empty, a datetime column a date, an integer an
// I4, a real an R8, anything else (bigint columns included) the string form.
HRESULT SqliteEngine::GetValue(const char* name, DaoVariant* out) {
  if (!out) return E_POINTER;
  const Cell* cell = nullptr;
  const Column* col = nullptr;
  const HRESULT hr = Locate(name, "GetValue", &cell, &col);
  if (hr != S_OK) return hr;
  if (cell->flags & kFlagNull) {
    *out = DaoVariant{};
    return S_OK;
  }
  if (col->type == kColDateTime) return GetDateTimeVariant(name, out);
  if (col->type != kColBigInt && cell->type == kColInteger) return GetIntegerVB(name, out);
  if (col->type != kColBigInt && cell->type == kColFloat) return GetDoubleVB(name, out);
  DaoVariant v;
  v.kind = DaoVariant::Kind::Text;
  const HRESULT h2 = GetString(name, &v.text);
  if (h2 == S_OK) *out = std::move(v);
  return h2;
}

HRESULT SqliteEngine::ColumnTypeOf(const char* name, std::uint16_t* type) {
  LoadReadBack();
  if (!rows_.OnRow()) return E_FAIL;
  const int c = rows_.Find(name);
  if (c < 0) return E_FAIL;
  *type = rows_.ColumnAt(static_cast<std::size_t>(c)).type;
  return S_OK;
}

// ---- Setters ---------------------------------------------------------------------------

HRESULT SqliteEngine::SetCell(const char* name, const Cell& value, std::string_view text, const char* what,
                              int column) {
  if (!name) {
    logMessage(LOG_PRI_ERR, "dataaccess: %s [%s] error: x%x", what, NameOrNull(name), E_POINTER);
    return E_POINTER;
  }
  LoadReadBack();
  if (!rows_.OnRow()) {
    logMessage(LOG_PRI_ERR, "dataaccess: %s [%s] error: x%x", what, name, E_FAIL);
    return E_FAIL;
  }
  int c = column == kFindColumn ? rows_.Find(name) : column;
  if (c < 0) {
    if (rows_.ColumnCount() >= RowCache::kMaxColumns) {
      logMessage(LOG_PRI_ERR, "dataaccess: %s [%s] error: x%x", what, name, E_FAIL);
      return E_FAIL;
    }
    c = rows_.AddColumn(name);
  }
  rows_.Set(static_cast<std::size_t>(c), value, text);
  return S_OK;
}

HRESULT SqliteEngine::SetInteger(const char* name, std::int32_t value) {
  Cell c;
  c.type = kColInteger;
  c.v.i = value;
  return SetCell(name, c, {}, "SetValueInteger");
}

HRESULT SqliteEngine::SetBigInteger(const char* name, std::int64_t value) {
  Cell c;
  c.type = kColInteger;
  c.v.i = value;
  return SetCell(name, c, {}, "SetValueBigInteger");
}

HRESULT SqliteEngine::SetNull(const char* name, const char* logName) { return SetCell(name, Cell{}, {}, logName); }

HRESULT SqliteEngine::SetDouble(const char* name, double value) {
  if (std::isnan(value)) return SetNull(name, "SetValueDouble");
  LoadReadBack();
  const int col = rows_.Find(name);
  if (col >= 0 && rows_.ColumnAt(static_cast<std::size_t>(col)).type == kColDateTime) return SetDate(name, value);
  Cell c;
  c.type = kColFloat;
  c.v.d = value;  // bound as a REAL, exactly
  return SetCell(name, c, {}, "SetValueDouble", col);
}

HRESULT SqliteEngine::SetString(const char* name, const std::string* value) {
  if (!value) return SetNull(name, "SetValueString");
  Cell c;
  c.type = kColText;
  return SetCell(name, c, *value, "SetValueString");
}

HRESULT SqliteEngine::SetDate(const char* name, double oleDate) {
  TDazDateTime t;
  if (!OleDateToFields(oleDate, &t)) {
    logMessage(LOG_PRI_ERR, "dataaccess: SetValueDatetime [%s] error: x%x", NameOrNull(name), E_FAIL);
    return E_FAIL;
  }
  Cell c;
  c.type = kColText;
  return SetCell(name, c, DateText(t), "SetValueDatetime");
}

HRESULT SqliteEngine::SetDateTime(const char* name, const TDazDateTime* value) {
  TDazDateTime t;
  if (!value) {
    zem::time::CalendarTime cal;
    zem::time::FileTimeToCalendar(GetClassZEMTime().user.Value(), &cal);
    t = TDazDateTime{cal.year, cal.month, cal.day, cal.hour, cal.minute, cal.second};
  } else if (value->m_year == 9999 && value->m_mon == 9999) {
    return SetNull(name, "SetValueDatetime");
  } else {
    t = *value;
  }
  Cell c;
  c.type = kColText;
  return SetCell(name, c, DateText(t), "SetValueDatetime");
}

// ---- Writing rows back -----------------------------------------------------------------

void SqliteEngine::AssignBound(const Cell& c, Bound& b) const {
  b.type = (c.flags & kFlagNull) ? static_cast<std::uint8_t>(kColNull) : c.type;
  if (b.type == kColInteger) b.i = c.v.i;
  if (b.type == kColFloat) b.d = c.v.d;
  if (b.type == kColText || b.type == kColBlob) {
    b.s.assign(rows_.Bytes(c));
  } else {
    b.s.clear();
  }
}

SqliteEngine::Bound SqliteEngine::BoundOf(const Cell& c) const {
  Bound b;
  AssignBound(c, b);
  return b;
}

std::string SqliteEngine::ColumnSqlName(const Column& c) const {
  const bool ofTarget = !c.originTable.empty() && EqualsNoCase(c.originTable, BareTable(tableName_));
  return zem::sql::Identifier(ofTarget ? c.originName : c.name);
}

// Read each time (through a kept statement): another connection may have made the table
// anew with another key since the last write.
std::vector<std::string> SqliteEngine::PrimaryKeyColumns(const std::string& table) {
  std::vector<std::string> pk;
  sqlite3_stmt* st = nullptr;
  if (statements_.Acquire(db_, "SELECT name FROM pragma_table_info(?) WHERE pk > 0 ORDER BY pk", &st) == SQLITE_OK &&
      st) {
    const std::string_view bare = BareTable(table);
    sqlite3_bind_text(st, 1, bare.data(), static_cast<int>(bare.size()), SQLITE_STATIC);
    while (sqlite3_step(st) == SQLITE_ROW) {
      pk.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    }
  }
  statements_.Release(st, true);
  return pk;
}

// " WHERE ..." selecting the current row as it was loaded.
bool SqliteEngine::BuildRowPredicate(std::string& sql, std::vector<Bound>& binds, std::string* why) {
  const std::string_view target = BareTable(tableName_);
  std::string cond;
  std::vector<Bound> condBinds;
  std::vector<std::string> present;
  for (std::size_t c = 0; c < rows_.ColumnCount(); ++c) {
    const Column& col = rows_.ColumnAt(c);
    if (col.added || col.originTable.empty() || !EqualsNoCase(col.originTable, target)) continue;
    if (!cond.empty()) cond += " AND ";
    cond += zem::sql::Identifier(col.originName) + " IS ?";
    condBinds.push_back(BoundOf(rows_.Loaded(rows_.Cursor(), c)));
    present.push_back(col.originName);
  }
  if (cond.empty()) {
    *why = "no column of the table in the result";
    return false;
  }
  const std::vector<std::string> pk = PrimaryKeyColumns(tableName_);
  bool havePk = !pk.empty();
  for (const std::string& k : pk) {
    bool found = false;
    for (const std::string& p : present) found = found || EqualsNoCase(k, p);
    havePk = havePk && found;
  }
  if (havePk) {
    sql += " WHERE " + cond;
  } else {
    // No key in the result: the first row that matches every loaded column.
    sql += " WHERE rowid IN (SELECT rowid FROM " + tableName_ + " WHERE " + cond + " LIMIT 1)";
  }
  binds.insert(binds.end(), condBinds.begin(), condBinds.end());
  return true;
}

HRESULT SqliteEngine::AddNew() {
  readBackPending_ = false;
  rows_.StartNewRow();  // one new, empty row; setters add its columns
  existingRow_ = false;
  return S_OK;
}

// The texts of an insert of these columns into the named table; built again only when
// the table, the columns or the NULL cells differ from the last insert.
const SqliteEngine::InsertShape& SqliteEngine::ShapeOfNewRow(bool stamped) {
  const std::size_t n = rows_.ColumnCount();
  InsertShape& shape = insertShape_;
  bool same = shape.valid && shape.stamped == stamped && shape.table == tableName_ && shape.names.size() == n;
  for (std::size_t c = 0; same && c < n; ++c) {
    same = shape.names[c] == rows_.ColumnAt(c).name && shape.nulls[c] == ((rows_.At(0, c).flags & kFlagNull) != 0);
  }
  if (same) return shape;
  shape = InsertShape{};
  shape.table = tableName_;
  shape.stamped = stamped;
  std::string names, marks;
  for (std::size_t c = 0; c < n; ++c) {
    if (c) {
      names += ",";
      marks += ",";
    }
    shape.names.push_back(rows_.ColumnAt(c).name);
    names += zem::sql::Identifier(shape.names.back());
    const bool null = (rows_.At(0, c).flags & kFlagNull) != 0;
    shape.nulls.push_back(null);
    marks += null ? "NULL" : "?";
  }
  shape.sql = "INSERT INTO " + tableName_ + (n == 0 ? std::string(" DEFAULT VALUES") : " (" + names + ") values (" + marks + ")");
  // The stamp goes first, as the INSERT rewrite of a text would put it.
  shape.run = stamped ? "INSERT INTO " + tableName_ + " (ts," + names + ") values (?," + marks + ")" : shape.sql;
  shape.readBack = "SELECT * FROM " + tableName_ + " WHERE ROWID = ?";
  shape.readBackNamesTable = TableNameOf(shape.readBack, &shape.readBackTable);
  shape.valid = true;
  return shape;
}

// The INSERT of AddNew's row: one text per table and set of columns (NULL columns
// written as NULL), the values and the change stamp bound, so a repeated insert reuses
// its prepared statement. The row is read back by its row id when it is first looked at:
// any statement run before that replaces the rows anyway, so the caller sees the row as
// the database holds it, with the columns it filled itself, as an immediate read would.
HRESULT SqliteEngine::InsertNewRow() {
  const bool stamped = UpdateMode() != 0 && rows_.ColumnCount() > 0;
  const InsertShape& shape = ShapeOfNewRow(stamped);
  std::vector<Bound>& binds = insertBinds_;
  std::size_t k = 0;
  const auto next = [&]() -> Bound& {
    if (k == binds.size()) binds.emplace_back();
    return binds[k++];
  };
  if (stamped) {
    Bound& stamp = next();
    stamp.type = kColInteger;
    stamp.i = static_cast<std::int64_t>(CurrentStamp());
  }
  for (std::size_t c = 0; c < rows_.ColumnCount(); ++c) {
    const Cell& cell = rows_.At(0, c);
    if (!(cell.flags & kFlagNull)) AssignBound(cell, next());
  }
  binds.resize(k);
  lastWrite_ = shape.sql;  // as the caller's columns give it, without the stamp
  // Run with remember, in effect: the INSERT is the remembered query only when no read-back
  // takes its place (copying it first would be undone by every insert that succeeds).
  HRESULT hr = Run(shape.run, false, &binds, false);
  const sqlite3_int64 id = hr == S_OK && sqlite3_changes(db_) > 0 ? sqlite3_last_insert_rowid(db_) : 0;
  if (hr != S_OK || id == 0) {
    lastQuery_ = shape.run;
    lastQueryBinds_ = binds;
    if (hr == S_OK) hr = kHrNoRowId;
    logMessage(LOG_PRI_ERR, "dataaccess: Update error: x%x [%s]", hr, shape.sql.c_str());
    return hr;
  }
  // What running the read-back now would leave: it is the remembered query.
  lastQuery_ = shape.readBack;
  lastQueryBinds_.resize(1);
  lastQueryBinds_[0].type = kColInteger;
  lastQueryBinds_[0].i = id;
  if (shape.readBackNamesTable) tableName_ = shape.readBackTable;
  readBackPending_ = true;
  existingRow_ = true;
  return hr;
}

HRESULT SqliteEngine::Update() {
  if (!db_) {
    logMessage(LOG_PRI_ERR, "dataaccess: Update error: x%x [%s]", E_FAIL, "");
    return E_FAIL;
  }
  if (!existingRow_) return InsertNewRow();
  LoadReadBack();

  if (!rows_.OnRow()) {
    logMessage(LOG_PRI_ERR, "dataaccess: Update error: x%x [%s]", E_FAIL, "no current row");
    return E_FAIL;
  }
  const std::uint64_t stamp = CurrentStamp();
  std::string set;
  std::vector<Bound> binds;
  auto assign = [&](const std::string& column, const Bound& b) {
    if (!set.empty()) set += ", ";
    set += column;
    if (b.type == kColNull) {
      set += "=NULL";
    } else {
      set += "=?";
      binds.push_back(b);
    }
  };
  Bound stampBound;
  stampBound.type = kColInteger;
  stampBound.i = static_cast<std::int64_t>(stamp);
  if (tableMode_) {
    bool tsChanged = false;
    for (std::size_t c = 0; c < rows_.ColumnCount(); ++c) {
      tsChanged = tsChanged ||
                  ((rows_.At(rows_.Cursor(), c).flags & kFlagChanged) && EqualsNoCase(rows_.ColumnAt(c).name, "ts"));
    }
    if (!tsChanged) assign("ts", stampBound);
  }
  for (std::size_t c = 0; c < rows_.ColumnCount(); ++c) {
    const Cell& cell = rows_.At(rows_.Cursor(), c);
    const bool isTs = EqualsNoCase(rows_.ColumnAt(c).name, "ts");
    const bool changed = (cell.flags & kFlagChanged) != 0;
    if (tableMode_ ? !changed : !(changed || isTs)) continue;
    const bool stampIt = isTs && UpdateMode() == 1;
    assign(ColumnSqlName(rows_.ColumnAt(c)), stampIt ? stampBound : BoundOf(cell));
  }
  if (set.empty()) return S_OK;  // nothing to write
  std::string sql = "UPDATE " + tableName_ + " SET " + set;
  std::string why;
  if (!BuildRowPredicate(sql, binds, &why)) {
    logMessage(LOG_PRI_ERR, "dataaccess: Update error: x%x [%s] (%s)", E_FAIL, sql.c_str(), why.c_str());
    return E_FAIL;
  }
  lastWrite_ = sql;
  const std::size_t cursor = rows_.Cursor();
  HRESULT hr = Run(sql, false, &binds);
  const int changedRows = hr == S_OK ? sqlite3_changes(db_) : 0;
  const std::string query = lastQuery_;  // Run replaces lastQuery_ with its argument
  const HRESULT reload = Run(query, true, &lastQueryBinds_);
  const std::size_t count = rows_.RowCount();
  rows_.SetCursor(cursor < count ? cursor : (count ? count - 1 : 0));
  if (hr == S_OK && changedRows == 0) hr = E_FAIL;  // the row is gone or was changed meanwhile
  if (hr == S_OK) hr = reload;
  if (hr == S_OK && cursor >= count) hr = DB_S_NORESULT;
  if (hr != S_OK) logMessage(LOG_PRI_ERR, "dataaccess: Update error: x%x [%s]", hr, sql.c_str());
  return hr;
}

HRESULT SqliteEngine::CancelUpdate() {
  logMessage(LOG_PRI_ERR, "dataaccess: CancelUpdate error: x%x", E_NOTIMPL);
  return E_NOTIMPL;
}

HRESULT SqliteEngine::Delete() {
  LoadReadBack();
  if (!db_ || !rows_.OnRow() || !existingRow_) {
    logMessage(LOG_PRI_ERR, "dataaccess: Delete error: x%x [%s]", E_FAIL, "no current row");
    return E_FAIL;
  }
  std::string sql = "DELETE FROM " + tableName_;
  std::vector<Bound> binds;
  std::string why;
  if (!BuildRowPredicate(sql, binds, &why)) {
    logMessage(LOG_PRI_ERR, "dataaccess: Delete error: x%x [%s] (%s)", E_FAIL, sql.c_str(), why.c_str());
    rows_.ClearRows();
    return E_FAIL;
  }
  lastWrite_ = sql;
  HRESULT hr = Run(sql, true, &binds);
  if (hr == S_OK && sqlite3_changes(db_) == 0) hr = E_FAIL;
  if (hr != S_OK) logMessage(LOG_PRI_ERR, "dataaccess: Delete error: x%x [%s]", hr, sql.c_str());
  rows_.ClearRows();
  return hr;
}

}  // namespace zem::dao
