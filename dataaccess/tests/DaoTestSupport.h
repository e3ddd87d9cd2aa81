// Shared pieces of the DataAccess tests: a temporary root, a small engine-test database
// of our own tables, and a capture of the log records sent to the root's "LOG" queue.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dataaccess/DaoObject.h"
#include "platform/log/Log.h"
#include "platform/log/QueueReader.h"
#include "platform/os/Paths.h"
#include "tests/support/TempRoot.h"

namespace zem::dao::test {

// Receives the log records of this process while it lives: the reading end of the
// root's "LOG" queue, read when the test asks.
class LogCapture {
 public:
  LogCapture() { reader_.Open(); }
  // Every record received so far (and kept for later calls).
  const std::vector<std::string>& Records() {
    zem::log::QueueBatch batch;
    while (reader_.Read(batch, 64) > 0) {
    }
    for (std::size_t i = 0; i < batch.size(); ++i) records_.emplace_back(batch.Message(i));
    return records_;
  }
  int Count(const std::string& needle) {
    int n = 0;
    for (const auto& r : Records()) n += r.find(needle) != std::string::npos;
    return n;
  }

 private:
  zem::log::QueueReader reader_;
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

// A DaoObject open on the engine-test database below a temporary root of the test's own.
class EngineDbTest : public ::testing::Test {
 protected:
  // Makes the database's folder, runs schema (when given) on the file, opens it.
  void OpenEngineDb(const std::string& schema = {}) {
    root_.MakeDir("Disk/ZEM/Db");
    if (!schema.empty()) RawExec(EngineDbPath(), schema);
    ASSERT_EQ(dao_.Open(kEngineDb, "", ""), S_OK);
  }
  zem::test::TempRoot root_;
  DaoObject dao_;
};

}  // namespace zem::dao::test
