// Shared pieces of the DataAccess tests: a temporary root, a small engine-test database
// of our own tables, and a capture of the log records sent to the root's "LOG" queue.
#pragma once

#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/log/Log.h"
#include "platform/os/Paths.h"
#include "tests/support/TempRoot.h"

namespace zem::dao::test {

// Receives the log records of this process while it lives.
class LogCapture {
 public:
  LogCapture() {
    path_ = zem::log::QueuePath();
    ::unlink(path_.c_str());
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path_.c_str());
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  ~LogCapture() {
    ::close(fd_);
    ::unlink(path_.c_str());
  }
  // Every record received so far (and kept for later calls).
  const std::vector<std::string>& Records() {
    char buf[2048];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      records_.emplace_back(buf, static_cast<std::size_t>(n));
    }
    return records_;
  }
  int Count(const std::string& needle) {
    int n = 0;
    for (const auto& r : Records()) n += r.find(needle) != std::string::npos;
    return n;
  }

 private:
  std::string path_;
  int fd_ = -1;
  std::vector<std::string> records_;
};

// Raw SQLite on a file below the root, for seeding and checking around the code under test.
inline void RawExec(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "?";
    sqlite3_free(err);
    sqlite3_close(db);
    throw std::runtime_error(msg + " in " + sql);
  }
  sqlite3_close(db);
}

inline std::string RawScalar(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_stmt* st = nullptr;
  std::string out = "<none>";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
    const auto* t = sqlite3_column_text(st, 0);
    out = t ? reinterpret_cast<const char*>(t) : "<null>";
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out;
}

// Console path and host path of the engine-test database "\Disk\ZEM\Db\engine.db".
inline constexpr const char* kEngineDb = "\\Disk\\ZEM\\Db\\engine.db";
inline std::filesystem::path EngineDbPath() { return *zem::os::MapPath(kEngineDb); }

}  // namespace zem::dao::test
