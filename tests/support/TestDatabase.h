// A fresh system database for one test, copied from the empty database the build makes
// from db/system.sql, so that no test writes its own CREATE TABLE for a system table.
//
//   zem::test::TempRoot root;
//   zem::test::TestDatabase db(root);          // \Disk\ZEM\Db\system.db below the root
//   db.Exec("INSERT INTO tb_tank (tnk_id) VALUES (1)");
//   db.InstallArchive();                       // \Disk\ZEM\Db\system.dbw, when a test needs one
//
// Exec and Scalar use raw SQLite with foreign keys on (as every DataAccess connection
// runs), for seeding rows and checking results around the code under test.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zem::test {

class TempRoot;

// The files the build makes in <build>/db.
std::filesystem::path BuiltSystemDb();   // empty system.db
std::filesystem::path BuiltArchiveDb();  // empty system.dbw as the archive keeper derives it
std::filesystem::path BuiltTemplate();   // system.___, the cold start template

class TestDatabase {
 public:
  // Copies the built empty system.db to \Disk\ZEM\Db\system.db below the root (replacing
  // a file there). Throws std::runtime_error when the build's file is missing.
  explicit TestDatabase(const TempRoot& root);

  // Host path of the test's system.db.
  const std::filesystem::path& path() const { return path_; }

  // Copies the built empty archive to \Disk\ZEM\Db\system.dbw and returns its path.
  std::filesystem::path InstallArchive() const;
  // Copies the cold start template to \Disk\ZEM\Init\system.___ and returns its path.
  std::filesystem::path InstallTemplate() const;

  // Runs one or more statements on the test's system.db; throws with SQLite's message.
  void Exec(const std::string& sql) const;
  // The first column of the first row as text; nullopt when there is no row or it is NULL.
  std::optional<std::string> Scalar(const std::string& sql) const;

  // The same on any database file (the archive, a copy).
  static void Exec(const std::filesystem::path& file, const std::string& sql);
  static std::optional<std::string> Scalar(const std::filesystem::path& file, const std::string& sql);

 private:
  std::filesystem::path root_;
  std::filesystem::path path_;
};

}  // namespace zem::test
