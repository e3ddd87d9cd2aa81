// The registry store: one SQLite file per installation root, its keys and values, and
// RegKey over it. The platform's call shapes (RegOpenKeyEx ...) are in RegistryCalls.cpp.
#include "platform/os/Registry.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/os/Paths.h"
#include "platform/os/RegistryStore.h"

namespace zem::os {

namespace detail {
// The four root handles stand in the same order as the root rows that kSchema inserts.
RegKey hiveKeys[4] = {RegKey(Hive::ClassesRoot), RegKey(Hive::CurrentUser), RegKey(Hive::LocalMachine),
                      RegKey(Hive::Users)};
}  // namespace detail

namespace {

// Applies to one path part, not the whole path, and counts bytes: a part of 255 passes, one of 256
// gets ERROR_INVALID_PARAMETER before the store is touched.
constexpr std::size_t kMaxKeyName = 255;
// Serves both as SQLite's busy timeout and as the limit of the WAL retry loop in Store::Open. The
// wait happens under g_lock, so other threads of the process wait with it.
constexpr int kBusyTimeoutMs = 10000;

// Hive roots are the rows 1..4 of reg_key, in Hive order. Key ids are never reused
// (AUTOINCREMENT), so a handle to a deleted key can never reach a newer one.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS reg_key("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " UNIQUE(parent, name));"
    "CREATE TABLE IF NOT EXISTS reg_value("
    " key INTEGER NOT NULL,"
    " name TEXT NOT NULL COLLATE NOCASE,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " UNIQUE(key, name));"
    "CREATE TABLE IF NOT EXISTS window_message("
    " id INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL UNIQUE COLLATE NOCASE);"
    "INSERT OR IGNORE INTO reg_key(id, parent, name) VALUES"
    " (1, NULL, 'HKEY_CLASSES_ROOT'), (2, NULL, 'HKEY_CURRENT_USER'),"
    " (3, NULL, 'HKEY_LOCAL_MACHINE'), (4, NULL, 'HKEY_USERS');";

// A damaged or foreign file is told apart from a passing failure: the first gives ERROR_BADDB, the
// rest ERROR_CANTREAD. WriteError makes the same split for writes.
LONG ReadError(int rc) {
  if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB) return ERROR_BADDB;
  return ERROR_CANTREAD;
}
LONG WriteError(int rc) {
  if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB) return ERROR_BADDB;
  return ERROR_CANTWRITE;
}

// A prepared statement from the connection's cache, reset when it goes out of scope.
class Stmt {
 public:
  // Takes a null statement when preparing failed, so callers test ok() before they bind or step.
  // The cache keeps ownership; this object just borrows the statement.
  explicit Stmt(sqlite3_stmt* s) : s_(s) {}
  ~Stmt() {
    if (s_) {
      // The reset ends the statement's read and readies it for its next use. Clearing the bindings
      // lets go of the copies SQLite made of the bound text and blobs.
      sqlite3_reset(s_);
      sqlite3_clear_bindings(s_);
    }
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  bool ok() const { return s_ != nullptr; }
  Stmt& Bind(int i, std::int64_t v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Stmt& Bind(int i, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the view may end before Step runs.
    // The length is passed because a view has no terminating NUL.
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Stmt& BindBlob(int i, std::span<const std::uint8_t> v) {
    // A zero-length blob, not NULL, for empty data.
    sqlite3_bind_blob(s_, i, v.empty() ? "" : static_cast<const void*>(v.data()), static_cast<int>(v.size()),
                      SQLITE_TRANSIENT);
    return *this;
  }
  int Step() { return sqlite3_step(s_); }
  std::int64_t Int(int col) const { return sqlite3_column_int64(s_, col); }
  std::string Text(int col) const {
    // The text is fetched before its length: sqlite3_column_bytes then reports the size of the
    // UTF-8 form that the pointer refers to. A NULL column comes back as an empty string.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, col))) : std::string();
  }
  std::vector<std::uint8_t> Blob(int col) const {
    // SQLite returns a null pointer for a zero-length blob, so empty data takes the second branch
    // below and gives an empty vector.
    const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(s_, col));
    int n = sqlite3_column_bytes(s_, col);
    return p ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>();
  }

 private:
  sqlite3_stmt* s_;
};

// One SQLite connection with its prepared statements. It does no locking of its own: WithStore and
// CloseRegistryStore reach it with g_lock held. The destructor finalizes the statements before
// closing, since sqlite3_close refuses while some are left.
class Store {
 public:
  ~Store() {
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    if (db_) sqlite3_close(db_);
  }

  LONG Open(const std::string& path) {
    path_ = path;
    std::error_code ec;
    // The error code is not looked at here: if the folder could not be made, the open below fails
    // and reports ERROR_CANTOPEN.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // Created here first so that the file (and with it the WAL files) is the user's only.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return ERROR_CANTOPEN;
    ::close(fd);
    // The descriptor above is closed before this point because closing a descriptor of a file
    // drops the process's POSIX locks on it, and SQLite relies on those. NOMUTEX leaves out
    // SQLite's own connection lock, as g_lock already serialises the calls. After a failure db_
    // may still be set; the destructor closes it.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
      return ERROR_CANTOPEN;
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // Switching a new file to WAL needs its exclusive lock, and SQLite answers BUSY at once
    // (no busy handler) while another process opens the same new file: retry for a while.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    int walRc;
    while ((walRc = sqlite3_exec(db_, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr)) == SQLITE_BUSY &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (walRc != SQLITE_OK) return walRc == SQLITE_BUSY ? ERROR_CANTOPEN : ERROR_BADDB;
    // With WAL, NORMAL does not sync at each commit: a power cut can lose the latest commits but
    // leaves the database consistent.
    sqlite3_exec(db_, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    // Taking the write lock first lets one process at a time set up the schema. The statements in
    // kSchema leave existing tables and root rows alone, so running them at each open is harmless.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) return ERROR_CANTOPEN;
    int rc = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
    sqlite3_exec(db_, rc == SQLITE_OK ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) Committed();
    return rc == SQLITE_OK ? ERROR_SUCCESS : ERROR_BADDB;
  }

  // Stamps the store file after a commit. A commit's last file write (to the WAL) comes
  // before it is published to readers in shared memory, which no file event shows: this
  // stamp comes after, so a RegistryWatch reader that read in between sees one more event.
  void Committed() { ::utimensat(AT_FDCWD, path_.c_str(), nullptr, 0); }

  // Leaves the connection behind without closing it (a child after fork must not touch
  // the parent's locks).
  void Abandon() {
    // The statements are dropped without being finalized, as they belong to the parent's
    // connection. With the cache empty and db_ null, the destructor then has nothing to close.
    cache_.clear();
    db_ = nullptr;
  }

  // The cache is keyed by the pointer, not the text, so pass a string that lives as long as the
  // process, such as a literal. A repeated call hands out the same statement: let the first Stmt
  // go out of scope before preparing that SQL again, or the two disturb each other.
  Stmt Prep(const char* sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) return Stmt(it->second);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) return Stmt(nullptr);
    cache_.emplace(sql, s);
    return Stmt(s);
  }

  int Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  // Meaningful right after an insert on this connection; g_lock keeps other threads from inserting
  // in between.
  std::int64_t LastId() const { return sqlite3_last_insert_rowid(db_); }
  int Changes() const { return sqlite3_changes(db_); }

  const std::string& path() const { return path_; }

  // A RegistryTransaction of this process is open on the connection.
  bool inGroup = false;

 private:
  sqlite3* db_ = nullptr;
  std::string path_;
  std::unordered_map<const char*, sqlite3_stmt*> cache_;
};

// Guards g_store and g_storePid. It is not recursive, so a function passed to WithStore must work
// on the Store it is given and not call RegKey methods, which would lock again and hang.
std::mutex g_lock;
std::unique_ptr<Store> g_store;
pid_t g_storePid = 0;

std::string StorePath() { return (Root() / "registry.db").string(); }

// Runs f(store) under the process lock on the connection for the current root.
template <typename F>
LONG WithStore(F&& f) {
  std::lock_guard lock(g_lock);
  std::string path = StorePath();
  // After a fork the child still sees the parent's connection. It is abandoned rather than closed,
  // and the child opens its own below.
  if (g_store && g_storePid != ::getpid()) {
    g_store->Abandon();
    g_store.reset();
  }
  // The root is looked up on each call, so a changed root closes the old file and opens the new
  // one. A group open on the old connection ends with it, and the new Store starts with inGroup
  // false.
  if (g_store && g_store->path() != path) g_store.reset();
  if (!g_store) {
    auto store = std::make_unique<Store>();
    // g_store is set after a successful open, so a failure leaves it empty and the next call tries
    // again.
    if (LONG rc = store->Open(path); rc != ERROR_SUCCESS) return rc;
    g_store = std::move(store);
    g_storePid = ::getpid();
  }
  return f(*g_store);
}

// BEGIN IMMEDIATE ... COMMIT, rolled back unless committed. Inside a RegistryTransaction
// it is a savepoint of that transaction: a failed call is undone, a committed one waits
// for the group's commit.
class WriteTx {
 public:
  // IMMEDIATE takes the write lock up front, so what a call reads inside the transaction cannot be
  // changed by another process before it writes. A savepoint needs no lock of its own, because the
  // group already holds it.
  explicit WriteTx(Store& s)
      : s_(s), nested_(s.inGroup), rc_(s.Exec(nested_ ? "SAVEPOINT call" : "BEGIN IMMEDIATE")) {}
  ~WriteTx() {
    // If the begin failed there is nothing to undo. Otherwise an early return between the begin
    // and Commit ends here and takes back the call's partial work.
    if (rc_ != SQLITE_OK || done_) return;
    if (nested_) {
      // ROLLBACK TO undoes the changes but leaves the savepoint on the stack; RELEASE then removes
      // it, so the group goes on as before the call.
      s_.Exec("ROLLBACK TO call");
      s_.Exec("RELEASE call");
    } else {
      s_.Exec("ROLLBACK");
    }
  }
  bool ok() const { return rc_ == SQLITE_OK; }
  int rc() const { return rc_; }
  int Commit() {
    // Set before the attempt, so the destructor does not roll back a second time after Commit has
    // dealt with a failure itself.
    done_ = true;
    int rc = s_.Exec(nested_ ? "RELEASE call" : "COMMIT");
    if (rc != SQLITE_OK) s_.Exec(nested_ ? "ROLLBACK TO call" : "ROLLBACK");
    else if (!nested_) s_.Committed();
    return rc;
  }

 private:
  Store& s_;
  // Kept from the start so that the end matches the begin. The constructor reads it to choose the
  // begin statement, so it must stay declared before rc_.
  bool nested_;
  int rc_;
  bool done_ = false;
};

std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find('\\', pos);
    if (end == std::string_view::npos) end = path.size();
    if (end > pos) parts.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

// ERROR_SUCCESS when the key row exists, ERROR_KEY_DELETED when not.
LONG KeyAlive(Store& s, std::int64_t id) {
  Stmt st = s.Prep("SELECT 1 FROM reg_key WHERE id = ?");
  if (!st.ok()) return ERROR_BADDB;
  st.Bind(1, id);
  int rc = st.Step();
  if (rc == SQLITE_ROW) return ERROR_SUCCESS;
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
  return ReadError(rc);
}

// Looks up one child by name: ERROR_SUCCESS with its id and stored name, or ERROR_FILE_NOT_FOUND.
LONG FindChild(Store& s, std::int64_t parent, std::string_view name, std::int64_t& id, std::string& stored) {
  Stmt st = s.Prep("SELECT id, name FROM reg_key WHERE parent = ? AND name = ?");
  if (!st.ok()) return ERROR_BADDB;
  st.Bind(1, parent).Bind(2, name);
  int rc = st.Step();
  if (rc == SQLITE_ROW) {
    id = st.Int(0);
    stored = st.Text(1);
    return ERROR_SUCCESS;
  }
  return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : ReadError(rc);
}

// The empty base is a hive root's path, so the first name gets no leading backslash.
std::string JoinPath(const std::string& base, const std::string& name) { return base.empty() ? name : base + "\\" + name; }

}  // namespace

// ---- Typed forms -----------------------------------------------------------------------

std::optional<Hive> HiveFromName(std::string_view name) {
  if (name == "HKEY_CLASSES_ROOT") return Hive::ClassesRoot;
  if (name == "HKEY_CURRENT_USER") return Hive::CurrentUser;
  if (name == "HKEY_LOCAL_MACHINE") return Hive::LocalMachine;
  if (name == "HKEY_USERS") return Hive::Users;
  return std::nullopt;
}

const char* HiveName(Hive hive) {
  switch (hive) {
    case Hive::ClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case Hive::CurrentUser:
      return "HKEY_CURRENT_USER";
    case Hive::LocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case Hive::Users:
      return "HKEY_USERS";
  }
  return "";
}

std::vector<std::uint8_t> EncodeString(std::string_view text) {
  std::vector<std::uint8_t> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

// Each string is followed by a NUL and the list by one more: "a", "bc" becomes 61 00 62 63 00 00,
// and an empty list a single 00. An empty string in the middle cannot be carried, as
// DecodeMultiString takes it for the end.
std::vector<std::uint8_t> EncodeMultiString(const std::vector<std::string>& strings) {
  std::vector<std::uint8_t> out;
  for (const auto& s : strings) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
  }
  out.push_back(0);
  return out;
}

// Low byte first whatever the host's byte order: 0x12345678 is stored as 78 56 34 12.
std::vector<std::uint8_t> EncodeDword(DWORD value) {
  return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// Stops at the first NUL or at the end of the data, so a value stored without its terminator still
// decodes and bytes after a NUL are ignored.
std::string DecodeString(std::span<const std::uint8_t> data) {
  std::size_t n = 0;
  while (n < data.size() && data[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(data.data()), n);
}

std::vector<std::string> DecodeMultiString(std::span<const std::uint8_t> data) {
  // Strings end at each NUL; an empty string (two NULs in a row) ends the list.
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < data.size()) {
    std::size_t end = pos;
    while (end < data.size() && data[end] != 0) ++end;
    // For 61 00 62 63 00 00, "a" moves pos to 2 and "bc" to 5; there end equals pos and the list
    // is over. A last string without its NUL is still taken.
    if (end == pos) break;
    out.emplace_back(reinterpret_cast<const char*>(data.data() + pos), end - pos);
    pos = end + 1;
  }
  return out;
}

// ---- RegKey ----------------------------------------------------------------------------

LONG RegKey::Open(std::string_view subPath, RegKey& out) const {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  auto parts = SplitPath(subPath);
  for (auto p : parts)
    if (p.size() > kMaxKeyName) return ERROR_INVALID_PARAMETER;
  // Filled apart from out, so a failed call leaves the caller's key as it was. An empty subPath
  // has no parts and gives a second handle to this same key.
  RegKey result;
  LONG rc = WithStore([&](Store& s) -> LONG {
    if (LONG alive = KeyAlive(s, id_); alive != ERROR_SUCCESS) return alive;
    std::int64_t id = id_;
    std::string path = path_;
    for (auto p : parts) {
      std::string stored;
      if (LONG r = FindChild(s, id, p, id, stored); r != ERROR_SUCCESS) return r;
      // Built from the stored names, so the path shows the case the keys were created with, not
      // the case the caller typed.
      path = JoinPath(path, stored);
    }
    result.hive_ = hive_;
    result.id_ = id;
    result.path_ = std::move(path);
    return ERROR_SUCCESS;
  });
  if (rc == ERROR_SUCCESS) out = std::move(result);
  return rc;
}

LONG RegKey::Create(std::string_view subPath, RegKey& out, bool* created) const {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  auto parts = SplitPath(subPath);
  for (auto p : parts)
    if (p.size() > kMaxKeyName) return ERROR_INVALID_PARAMETER;
  RegKey result;
  bool made = false;
  LONG rc = WithStore([&](Store& s) -> LONG {
    WriteTx tx(s);
    if (!tx.ok()) return WriteError(tx.rc());
    // From here an error return rolls back through tx, so a path that fails halfway leaves none of
    // its new keys behind.
    if (LONG alive = KeyAlive(s, id_); alive != ERROR_SUCCESS) return alive;
    std::int64_t id = id_;
    std::string path = path_;
    for (auto p : parts) {
      std::string stored;
      LONG r = FindChild(s, id, p, id, stored);
      if (r == ERROR_FILE_NOT_FOUND) {
        // FindChild left id unchanged on the miss, so it is still the parent of the new row.
        Stmt ins = s.Prep("INSERT INTO reg_key(parent, name) VALUES(?, ?)");
        if (!ins.ok()) return ERROR_BADDB;
        ins.Bind(1, id).Bind(2, p);
        if (int src = ins.Step(); src != SQLITE_DONE) return WriteError(src);
        id = s.LastId();
        stored = std::string(p);
        // After the loop made tells about the last part alone: with A present, creating A\B\C
        // gives true; if the whole path exists, or is empty, it stays false.
        made = true;
      } else if (r != ERROR_SUCCESS) {
        return r;
      } else {
        made = false;
      }
      path = JoinPath(path, stored);
    }
    if (int crc = tx.Commit(); crc != SQLITE_OK) return WriteError(crc);
    result.hive_ = hive_;
    result.id_ = id;
    result.path_ = std::move(path);
    return ERROR_SUCCESS;
  });
  if (rc == ERROR_SUCCESS) {
    out = std::move(result);
    if (created) *created = made;
  }
  return rc;
}

LONG RegKey::QueryValue(std::string_view name, DWORD* type, std::vector<std::uint8_t>* data) const {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  return WithStore([&](Store& s) -> LONG {
    Stmt st = s.Prep("SELECT type, data FROM reg_value WHERE key = ? AND name = ?");
    if (!st.ok()) return ERROR_BADDB;
    st.Bind(1, id_).Bind(2, name);
    int rc = st.Step();
    // A value row is enough proof that its key exists, because DeleteKey removes both in one
    // transaction. So the key is checked just on a miss, to tell a missing value from a deleted
    // key.
    if (rc == SQLITE_ROW) {
      if (type) *type = static_cast<DWORD>(st.Int(0));
      if (data) *data = st.Blob(1);
      return ERROR_SUCCESS;
    }
    if (rc != SQLITE_DONE) return ReadError(rc);
    LONG alive = KeyAlive(s, id_);
    return alive == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : alive;
  });
}

LONG RegKey::GetString(std::string_view name, std::string& out) const {
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
  if (LONG rc = QueryValue(name, &type, &data); rc != ERROR_SUCCESS) return rc;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_UNSUPPORTED_TYPE;
  out = DecodeString(data);
  return ERROR_SUCCESS;
}

LONG RegKey::GetDword(std::string_view name, DWORD& out) const {
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
  if (LONG rc = QueryValue(name, &type, &data); rc != ERROR_SUCCESS) return rc;
  if (type != REG_DWORD || data.size() != 4) return ERROR_UNSUPPORTED_TYPE;
  // Widened to DWORD before shifting: a byte would be promoted to signed int, where a top byte of
  // 0x80 or more shifted by 24 does not fit.
  out = static_cast<DWORD>(data[0]) | static_cast<DWORD>(data[1]) << 8 | static_cast<DWORD>(data[2]) << 16 |
        static_cast<DWORD>(data[3]) << 24;
  return ERROR_SUCCESS;
}

LONG RegKey::GetMultiString(std::string_view name, std::vector<std::string>& out) const {
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
  if (LONG rc = QueryValue(name, &type, &data); rc != ERROR_SUCCESS) return rc;
  if (type != REG_MULTI_SZ) return ERROR_UNSUPPORTED_TYPE;
  out = DecodeMultiString(data);
  return ERROR_SUCCESS;
}

LONG RegKey::SetValue(std::string_view name, DWORD type, std::span<const std::uint8_t> data) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  return WithStore([&](Store& s) -> LONG {
    WriteTx tx(s);
    if (!tx.ok()) return WriteError(tx.rc());
    // Checked inside the write transaction, so another process cannot delete the key before the
    // insert. The tables have no foreign key that would stop a value row for a missing key.
    if (LONG alive = KeyAlive(s, id_); alive != ERROR_SUCCESS) return alive;
    // An existing value keeps its row (enumeration order) and the case of its name.
    Stmt st = s.Prep(
        "INSERT INTO reg_value(key, name, type, data) VALUES(?, ?, ?, ?)"
        " ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, data = excluded.data");
    if (!st.ok()) return ERROR_BADDB;
    st.Bind(1, id_).Bind(2, name).Bind(3, static_cast<std::int64_t>(type)).BindBlob(4, data);
    if (int rc = st.Step(); rc != SQLITE_DONE) return WriteError(rc);
    if (int rc = tx.Commit(); rc != SQLITE_OK) return WriteError(rc);
    return ERROR_SUCCESS;
  });
}

LONG RegKey::SetString(std::string_view name, std::string_view value, DWORD type) {
  return SetValue(name, type, EncodeString(value));
}

LONG RegKey::SetDword(std::string_view name, DWORD value) { return SetValue(name, REG_DWORD, EncodeDword(value)); }

LONG RegKey::SetMultiString(std::string_view name, const std::vector<std::string>& values) {
  return SetValue(name, REG_MULTI_SZ, EncodeMultiString(values));
}

LONG RegKey::DeleteValue(std::string_view name) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  return WithStore([&](Store& s) -> LONG {
    WriteTx tx(s);
    if (!tx.ok()) return WriteError(tx.rc());
    if (LONG alive = KeyAlive(s, id_); alive != ERROR_SUCCESS) return alive;
    Stmt st = s.Prep("DELETE FROM reg_value WHERE key = ? AND name = ?");
    if (!st.ok()) return ERROR_BADDB;
    st.Bind(1, id_).Bind(2, name);
    if (int rc = st.Step(); rc != SQLITE_DONE) return WriteError(rc);
    // Returning before Commit rolls back a transaction that changed nothing, and the store file
    // gets no stamp, so a watch is not woken.
    if (s.Changes() == 0) return ERROR_FILE_NOT_FOUND;
    if (int rc = tx.Commit(); rc != SQLITE_OK) return WriteError(rc);
    return ERROR_SUCCESS;
  });
}

LONG RegKey::DeleteKey(std::string_view subPath) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  auto parts = SplitPath(subPath);
  // A key is deleted through a path below this one, not by its own handle. Hive roots have a NULL
  // parent, so FindChild cannot reach them.
  if (parts.empty()) return ERROR_INVALID_PARAMETER;
  for (auto p : parts)
    if (p.size() > kMaxKeyName) return ERROR_INVALID_PARAMETER;
  return WithStore([&](Store& s) -> LONG {
    WriteTx tx(s);
    if (!tx.ok()) return WriteError(tx.rc());
    if (LONG alive = KeyAlive(s, id_); alive != ERROR_SUCCESS) return alive;
    std::int64_t id = id_;
    for (auto p : parts) {
      std::string stored;
      if (LONG r = FindChild(s, id, p, id, stored); r != ERROR_SUCCESS) return r;
    }
    static const char* const kDeleteValues =
        "WITH RECURSIVE sub(id) AS (SELECT ? UNION ALL SELECT k.id FROM reg_key k JOIN sub ON k.parent = sub.id)"
        " DELETE FROM reg_value WHERE key IN sub";
    static const char* const kDeleteKeys =
        "WITH RECURSIVE sub(id) AS (SELECT ? UNION ALL SELECT k.id FROM reg_key k JOIN sub ON k.parent = sub.id)"
        " DELETE FROM reg_key WHERE id IN sub";
    // Values go first: both statements find the subtree by walking the parent links in reg_key,
    // and once those rows are gone the values of the subkeys could no longer be found.
    for (const char* sql : {kDeleteValues, kDeleteKeys}) {
      Stmt st = s.Prep(sql);
      if (!st.ok()) return ERROR_BADDB;
      st.Bind(1, id);
      if (int rc = st.Step(); rc != SQLITE_DONE) return WriteError(rc);
    }
    if (int rc = tx.Commit(); rc != SQLITE_OK) return WriteError(rc);
    return ERROR_SUCCESS;
  });
}

// The index is a position in name order at the time of this call, as each call queries anew.
// Deleting key 0 and then asking for 1 skips a key; delete from the highest index down, or take
// SubKeys first.
LONG RegKey::EnumKey(DWORD index, std::string& name) const {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  return WithStore([&](Store& s) -> LONG {
    Stmt st = s.Prep("SELECT name FROM reg_key WHERE parent = ? ORDER BY name, id LIMIT 1 OFFSET ?");
    if (!st.ok()) return ERROR_BADDB;
    st.Bind(1, id_).Bind(2, static_cast<std::int64_t>(index));
    int rc = st.Step();
    if (rc == SQLITE_ROW) {
      name = st.Text(0);
      return ERROR_SUCCESS;
    }
    if (rc != SQLITE_DONE) return ReadError(rc);
    LONG alive = KeyAlive(s, id_);
    return alive == ERROR_SUCCESS ? ERROR_NO_MORE_ITEMS : alive;
  });
}

LONG RegKey::EnumValue(DWORD index, RegValue& value) const {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  return WithStore([&](Store& s) -> LONG {
    // Row order is normally the order in which values were first set; SetValue keeps the row when
    // it overwrites, so a changed value stays in its place.
    Stmt st = s.Prep("SELECT name, type, data FROM reg_value WHERE key = ? ORDER BY rowid LIMIT 1 OFFSET ?");
    if (!st.ok()) return ERROR_BADDB;
    st.Bind(1, id_).Bind(2, static_cast<std::int64_t>(index));
    int rc = st.Step();
    if (rc == SQLITE_ROW) {
      value.name = st.Text(0);
      value.type = static_cast<DWORD>(st.Int(1));
      value.data = st.Blob(2);
      return ERROR_SUCCESS;
    }
    if (rc != SQLITE_DONE) return ReadError(rc);
    LONG alive = KeyAlive(s, id_);
    return alive == ERROR_SUCCESS ? ERROR_NO_MORE_ITEMS : alive;
  });
}

// One query reads the whole list, so it is not disturbed by writes in between as a run of EnumKey
// calls can be. Errors are not reported: a closed or deleted key looks like one without subkeys.
std::vector<std::string> RegKey::SubKeys() const {
  std::vector<std::string> out;
  if (!IsOpen()) return out;
  WithStore([&](Store& s) -> LONG {
    Stmt st = s.Prep("SELECT name FROM reg_key WHERE parent = ? ORDER BY name, id");
    if (!st.ok()) return ERROR_BADDB;
    st.Bind(1, id_);
    while (st.Step() == SQLITE_ROW) out.push_back(st.Text(0));
    return ERROR_SUCCESS;
  });
  return out;
}

std::vector<RegValue> RegKey::Values() const {
  std::vector<RegValue> out;
  if (!IsOpen()) return out;
  WithStore([&](Store& s) -> LONG {
    Stmt st = s.Prep("SELECT name, type, data FROM reg_value WHERE key = ? ORDER BY rowid");
    if (!st.ok()) return ERROR_BADDB;
    st.Bind(1, id_);
    while (st.Step() == SQLITE_ROW) out.push_back(RegValue{st.Text(0), static_cast<DWORD>(st.Int(1)), st.Blob(2)});
    return ERROR_SUCCESS;
  });
  return out;
}

class RegStoreAccess {
 public:
  static std::int64_t Id(const RegKey& key) { return key.id_; }
};

LONG detail::QueryKeyInfo(const RegKey& key, KeyInfo& info) {
  const std::int64_t id = RegStoreAccess::Id(key);
  return WithStore([&](Store& s) -> LONG {
    if (LONG alive = KeyAlive(s, id); alive != ERROR_SUCCESS) return alive;
    // The cast makes length count bytes instead of characters: a name of one "é" counts 2 in
    // UTF-8. Over no rows max is NULL, which coalesce turns into 0.
    Stmt a = s.Prep("SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0) FROM reg_key WHERE parent = ?");
    if (!a.ok()) return ERROR_BADDB;
    a.Bind(1, id);
    if (int rc = a.Step(); rc != SQLITE_ROW) return ReadError(rc);
    info.subKeys = static_cast<DWORD>(a.Int(0));
    info.maxSubKeyLen = static_cast<DWORD>(a.Int(1));
    Stmt b = s.Prep(
        "SELECT count(*), coalesce(max(length(CAST(name AS BLOB))), 0), coalesce(max(length(data)), 0)"
        " FROM reg_value WHERE key = ?");
    if (!b.ok()) return ERROR_BADDB;
    b.Bind(1, id);
    if (int rc = b.Step(); rc != SQLITE_ROW) return ReadError(rc);
    info.values = static_cast<DWORD>(b.Int(0));
    info.maxValueNameLen = static_cast<DWORD>(b.Int(1));
    info.maxValueLen = static_cast<DWORD>(b.Int(2));
    return ERROR_SUCCESS;
  });
}

RegistryTransaction::RegistryTransaction() {
  rc_ = WithStore([](Store& s) -> LONG {
    // Groups do not nest: a second one gets ERROR_INVALID_FUNCTION and leaves the first untouched.
    // g_lock is held per call, not for the life of the group, so writes from other threads of the
    // process join it too.
    if (s.inGroup) return ERROR_INVALID_FUNCTION;
    if (int rc = s.Exec("BEGIN IMMEDIATE"); rc != SQLITE_OK) return WriteError(rc);
    s.inGroup = true;
    return ERROR_SUCCESS;
  });
  open_ = rc_ == ERROR_SUCCESS;
}

RegistryTransaction::~RegistryTransaction() {
  if (!open_) return;
  WithStore([](Store& s) -> LONG {
    // The connection may have been replaced since the begin, by a fork, a new root or
    // CloseRegistryStore. The group went with the old one, so there is nothing to roll back here.
    if (s.inGroup) s.Exec("ROLLBACK");
    s.inGroup = false;
    return ERROR_SUCCESS;
  });
}

LONG RegistryTransaction::Commit() {
  // A group that failed to begin returns that first error again; a second Commit after a good
  // begin gives ERROR_INVALID_FUNCTION.
  if (!open_) return rc_ == ERROR_SUCCESS ? ERROR_INVALID_FUNCTION : rc_;
  open_ = false;
  return WithStore([](Store& s) -> LONG {
    if (!s.inGroup) return ERROR_INVALID_FUNCTION;
    s.inGroup = false;
    const int rc = s.Exec("COMMIT");
    if (rc == SQLITE_OK) {
      s.Committed();
      return ERROR_SUCCESS;
    }
    // A failed COMMIT can leave the transaction open, which would make the next BEGIN on this
    // connection fail.
    s.Exec("ROLLBACK");
    return WriteError(rc);
  });
}

// The next registry call opens the store again through WithStore. A group still open is rolled
// back when its connection closes.
void CloseRegistryStore() {
  std::lock_guard lock(g_lock);
  if (g_store && g_storePid != ::getpid()) g_store->Abandon();
  g_store.reset();
}

std::string RegistryStorePath() { return StorePath(); }

namespace detail {

std::uint32_t RegisterMessageName(std::string_view name) {
  if (name.empty()) return 0;
  std::uint32_t result = 0;
  WithStore([&](Store& s) -> LONG {
    {
      // Looked up first without a write transaction, so a name already registered costs no write
      // lock.
      Stmt find = s.Prep("SELECT id FROM window_message WHERE name = ?");
      if (!find.ok()) return ERROR_BADDB;
      find.Bind(1, name);
      if (find.Step() == SQLITE_ROW) {
        result = static_cast<std::uint32_t>(find.Int(0));
        return ERROR_SUCCESS;
      }
    }
    WriteTx tx(s);
    if (!tx.ok()) return WriteError(tx.rc());
    {
      // Again inside the write transaction: another process may have just taken it.
      Stmt again = s.Prep("SELECT id FROM window_message WHERE name = ?");
      if (!again.ok()) return ERROR_BADDB;
      again.Bind(1, name);
      if (again.Step() == SQLITE_ROW) {
        result = static_cast<std::uint32_t>(again.Int(0));
        return ERROR_SUCCESS;
      }
    }
    // Numbers start at 49152, which is 0xC000, and go on from the highest in use: after 49153
    // comes 49154. Past 65535 the call fails, which leaves room for 16384 names.
    Stmt next = s.Prep("SELECT coalesce(max(id) + 1, 49152) FROM window_message");
    if (!next.ok() || next.Step() != SQLITE_ROW) return ERROR_BADDB;
    std::int64_t id = next.Int(0);
    if (id > 0xFFFF) return ERROR_OUTOFMEMORY;
    Stmt ins = s.Prep("INSERT INTO window_message(id, name) VALUES(?, ?)");
    if (!ins.ok()) return ERROR_BADDB;
    ins.Bind(1, id).Bind(2, name);
    if (int rc = ins.Step(); rc != SQLITE_DONE) return WriteError(rc);
    if (int rc = tx.Commit(); rc != SQLITE_OK) return WriteError(rc);
    // Set after the commit has succeeded, so a number that was not stored is not handed out and
    // the caller gets 0.
    result = static_cast<std::uint32_t>(id);
    return ERROR_SUCCESS;
  });
  return result;
}

}  // namespace detail

}  // namespace zem::os
