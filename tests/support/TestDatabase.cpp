/*
 * Copies the databases the build made into a test root and runs SQL on them directly through
 * SQLite. The constructor installs the system database; the archive and the template are copied on
 * request. Each Exec or Scalar call opens its own connection and closes it before returning, so no
 * open transaction carries over from one call to the next.
 */
#include "tests/support/TestDatabase.h"

#include <sqlite3.h>

#include <stdexcept>

#include "tests/support/TempRoot.h"

namespace zem::test {

namespace {

std::filesystem::path Install(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (!std::filesystem::is_regular_file(from)) {
    throw std::runtime_error("built database missing (build target zem_system_db): " + from.string());
  }
  std::filesystem::create_directories(to.parent_path());
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  // copy_file carries over the permission bits of the source, so a read-only build file would
  // otherwise give a database that the test cannot write.
  std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  return to;
}

struct Connection {
  explicit Connection(const std::filesystem::path& file) {
    // No CREATE flag: a mistyped path must fail, not make an empty database.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      std::string msg = db ? sqlite3_errmsg(db) : "out of memory";
      // SQLite can leave a handle even when opening fails, and a throwing constructor skips the
      // destructor, so the handle is closed here, after its message was copied.
      sqlite3_close(db);
      throw std::runtime_error("cannot open " + file.string() + ": " + msg);
    }
    // Waits up to 5000 ms for a lock held by another connection, such as one of the code under
    // test, before reporting busy.
    sqlite3_busy_timeout(db, 5000);
    // Set on every connection, since SQLite does not store this setting in the file.
    sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  }
  ~Connection() { sqlite3_close(db); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  sqlite3* db = nullptr;
};

}  // namespace

std::filesystem::path BuiltSystemDb() { return ZEM_TEST_SYSTEM_DB; }
std::filesystem::path BuiltArchiveDb() { return ZEM_TEST_SYSTEM_DBW; }
std::filesystem::path BuiltTemplate() { return ZEM_TEST_SYSTEM_TEMPLATE; }

TestDatabase::TestDatabase(const TempRoot& root)
    : root_(root.path()), path_(Install(BuiltSystemDb(), root_ / "Disk/ZEM/Db/system.db")) {}

std::filesystem::path TestDatabase::InstallArchive() const {
  return Install(BuiltArchiveDb(), root_ / "Disk/ZEM/Db/system.dbw");
}

std::filesystem::path TestDatabase::InstallTemplate() const {
  return Install(BuiltTemplate(), root_ / "Disk/ZEM/Init/system.___");
}

void TestDatabase::Exec(const std::string& sql) const { Exec(path_, sql); }

std::optional<std::string> TestDatabase::Scalar(const std::string& sql) const { return Scalar(path_, sql); }

void TestDatabase::Exec(const std::filesystem::path& file, const std::string& sql) {
  Connection c(file);
  char* err = nullptr;
  if (sqlite3_exec(c.db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errmsg(c.db);
    sqlite3_free(err);
    throw std::runtime_error(msg + " in: " + sql);
  }
}

std::optional<std::string> TestDatabase::Scalar(const std::filesystem::path& file, const std::string& sql) {
  Connection c(file);
  sqlite3_stmt* st = nullptr;
  // Only the first statement is compiled; text after it is ignored.
  if (sqlite3_prepare_v2(c.db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string(sqlite3_errmsg(c.db)) + " in: " + sql);
  }
  std::optional<std::string> result;
  int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW && sqlite3_column_type(st, 0) != SQLITE_NULL) {
    result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  }
  std::string error = (rc == SQLITE_ROW || rc == SQLITE_DONE) ? "" : sqlite3_errmsg(c.db);
  // The statement must be finalized before the throw below, or sqlite3_close would refuse to close
  // the connection. The error text was copied first, while it was still valid.
  sqlite3_finalize(st);
  if (!error.empty()) throw std::runtime_error(error + " in: " + sql);
  return result;
}

}  // namespace zem::test
