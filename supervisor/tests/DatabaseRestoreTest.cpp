// The restore of a prepared file and the cold start, on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "supervisor/DatabaseFiles.h"
#include "supervisor/DatabaseRestore.h"
#include "supervisor/WdtThread.h"
#include "supervisor/tests/DatabaseFixture.h"

namespace {

using namespace zem::supervisor;
using namespace zem::supervisor::test;
using zem::test::ReadFile;

// Puts a prepared file at this path and runs RestoreDatabase on it, or runs ColdStart with a
// template, then compares the live database, its neighbours and the work folders with what SetUp
// left. The live row is dated 2000 and the one in the restore file 2024, so a single query tells
// which database is in place. A good file must replace everything belonging to the old database,
// while a refused file or an aborted cold start must leave it all untouched.
constexpr const char* kRestoreFile = "Disk/Backup/system_restore_.db";

class DatabaseRestoreTest : public DatabaseFixture {
 protected:
  // Gives each test something to lose: a row in the live database, the system.dbw beside it, and
  // files in Tmp and Spool, some of them in subfolders so that emptying has to descend.
  void SetUp() override {
    DatabaseFixture::SetUp();
    db_->Exec("INSERT INTO tb_utmp (utm_time) VALUES ('2000-01-01 00:00:00')");  // the live database's own row
    db_->InstallArchive();
    root_->WriteFile("Disk/ZEM/Tmp/pnethub/PEER-561000", "state");
    root_->WriteFile("Disk/ZEM/Tmp/action.tmp", "x");
    root_->WriteFile("Disk/ZEM/Spool/job/page", "x");
  }
  // A good restore file: a copy of the built database with a row of its own.
  void WriteRestoreFile() {
    // copy_file throws when the target exists, so this can be called once per test.
    root_->MakeDir("Disk/Backup");
    std::filesystem::copy_file(zem::test::BuiltSystemDb(), Host(kRestoreFile));
    zem::test::TestDatabase::Exec(Host(kRestoreFile), "INSERT INTO tb_utmp (utm_time) VALUES ('2024-06-01 12:00:00')");
  }
  // group_concat puts all rows into one string, so an extra row would show up after a comma. With
  // no rows it gives NULL, which arrives as nullopt.
  std::optional<std::string> LiveRow() { return db_->Scalar("SELECT group_concat(utm_time) FROM tb_utmp"); }
  // The folder itself must still be there; one that was deleted does not count as empty.
  bool Empty(const std::string& folder) {
    return std::filesystem::is_directory(Host(folder)) && std::filesystem::is_empty(Host(folder));
  }
};

// A file that cannot be examined gives 0, which fails a comparison with 0600.
unsigned Mode(const std::filesystem::path& file) {
  struct stat st{};
  return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST_F(DatabaseRestoreTest, NothingPendingDoesNothing) {
  RestoreDatabase(care_);
  EXPECT_TRUE(log_.Take().empty());
  EXPECT_EQ(LiveRow(), "2000-01-01 00:00:00");
}

// Covers the whole course of a successful restore, including the removal of the restore file,
// without which the next start would restore it again.
TEST_F(DatabaseRestoreTest, AGoodFileReplacesTheDatabaseAndNoJournalReachesIt) {
  WriteRestoreFile();
  // A journal left beside the live file by a crash must not be rolled into the new one.
  root_->WriteFile("Disk/ZEM/Db/system.db-journal", std::string(4096, '\x5A'));
  RestoreDatabase(care_);
  // One 2024 row and no comma: the old content is gone and the journal's bytes have not been
  // applied.
  EXPECT_EQ(LiveRow(), "2024-06-01 12:00:00");
  EXPECT_EQ(db_->Scalar("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(Mode(db_->path()), 0600u);
  EXPECT_FALSE(std::filesystem::exists(Host(kRestoreFile)));
  EXPECT_FALSE(std::filesystem::exists(Host("Disk/ZEM/Db/system.dbw")));
  EXPECT_FALSE(std::filesystem::exists(Host("Disk/ZEM/Db/system.db-journal")));
  EXPECT_TRUE(Empty("Disk/ZEM/Tmp"));
  // A restore clears Tmp but leaves the spooled jobs, unlike the cold start, which empties both.
  EXPECT_FALSE(Empty("Disk/ZEM/Spool"));
  const auto records = log_.Take();
  // Checks that each line was logged, not the order in which they came.
  for (const char* line : {"DB Backup: restore DB start", "DB Backup: remove backup DB", "DB Backup: remove dbguard DB",
                           "DB Backup: clear TMP files", "DB Backup: restore DB end"})
    EXPECT_TRUE(Logged(records, line, 6)) << line;
  // The replaced database was kept as a backup, though no reset source was recorded.
  const std::vector<std::string> backups = FindFilesLike(Host("Disk/Backup"), "system_A_", ".db");
  // The name holds the time of the run, so the file is searched by its prefix.
  ASSERT_EQ(backups.size(), 1u);
  // The 2000 row proves that the backup was taken before the live file was replaced.
  EXPECT_EQ(zem::test::TestDatabase::Scalar(Host("Disk/Backup/" + backups[0]), "SELECT utm_time FROM tb_utmp"),
            "2000-01-01 00:00:00");
}

// All three files must be refused before anything is touched, so one set of expectations fits
// every case and the database need not be rebuilt between them.
TEST_F(DatabaseRestoreTest, ATruncatedOrForeignFileIsRefusedAndKept) {
  WriteRestoreFile();
  const std::string good = ReadFile(Host(kRestoreFile));
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"truncated", good.substr(0, good.size() / 2)},
      {"foreign", "PK\x03\x04 an archive, not a database"},
      {"damaged pages", good.substr(0, 100) + std::string(good.size() - 100, '\x01')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    root_->WriteFile(kRestoreFile, c.content);
    RestoreDatabase(care_);
    EXPECT_EQ(LiveRow(), "2000-01-01 00:00:00");
    EXPECT_EQ(ReadFile(Host(kRestoreFile)), c.content) << "kept";
    // A successful restore deletes system.dbw and clears Tmp, so their survival shows that none of
    // its steps had begun.
    EXPECT_TRUE(std::filesystem::exists(Host("Disk/ZEM/Db/system.dbw")));
    EXPECT_FALSE(Empty("Disk/ZEM/Tmp"));
    // Taking the records empties the log, so the single refusal counted below belongs to this
    // case.
    const auto records = log_.Take();
    const auto refused = TextsWith(records, "DB Backup: restore file \\Disk\\Backup\\system_restore_.db refused");
    ASSERT_EQ(refused.size(), 1u);
    // TextsWith returns texts alone, so the record is looked up again to get at its priority.
    for (const LogRecord& r : records) {
      if (r.text == refused[0]) {
        EXPECT_EQ(r.priority, 3);
      }
    }
  }
}

// Follows a complete cold start. ColdStart starts the ping thread itself, replaces the database,
// removes RESET.SYS and stops the thread again before it returns.
TEST_F(DatabaseRestoreTest, AColdStartCopiesTheTemplateAndEmptiesTheWorkFolders) {
  db_->InstallTemplate();
  root_->WriteFile("Disk/Documents and Settings/RESET.SYS", "");
  WdtThread pinger(nullptr);
  care_.pinger = &pinger;
  ColdStart(care_);
  // The template has no rows in tb_utmp, so the joined value is NULL and the 2000 row is gone.
  EXPECT_EQ(LiveRow(), std::nullopt);
  EXPECT_EQ(db_->Scalar("SELECT db_version FROM tb_version"), "357");
  EXPECT_EQ(Mode(db_->path()), 0600u);
  EXPECT_FALSE(std::filesystem::exists(Host("Disk/ZEM/Db/system.dbw")));
  EXPECT_FALSE(std::filesystem::exists(Host("Disk/Documents and Settings/RESET.SYS")));
  EXPECT_TRUE(Empty("Disk/ZEM/Tmp"));
  EXPECT_TRUE(Empty("Disk/ZEM/Spool"));
  EXPECT_FALSE(pinger.Exists()) << "the ping thread was stopped again";
  const auto records = log_.Take();
  // No priority is given for these lines, unlike in the restore test.
  for (const char* line : {"WDT thread created.", "restore an empty system.db", "remove backup DB", "WDT thread closed.",
                           "Coldstart has been done"})
    EXPECT_TRUE(Logged(records, line)) << line;
}

// The ping thread is the first thing a cold start needs. If it cannot be had, the database,
// system.dbw, Tmp and RESET.SYS must all stay as they were.
TEST_F(DatabaseRestoreTest, AColdStartWithoutItsPingThreadDoesNothing) {
  db_->InstallTemplate();
  root_->WriteFile("Disk/Documents and Settings/RESET.SYS", "");
  WdtThread pinger(nullptr);
  // 1 means started. The same object holds one thread at a time, so the start inside ColdStart
  // fails.
  ASSERT_EQ(pinger.StartWdtThread(), 1);  // a second one cannot start
  care_.pinger = &pinger;
  ColdStart(care_);
  // The aborted cold start leaves a thread it did not start alone, so the test ends its own.
  pinger.StopWdtThread();
  EXPECT_EQ(LiveRow(), "2000-01-01 00:00:00");
  EXPECT_TRUE(std::filesystem::exists(Host("Disk/Documents and Settings/RESET.SYS")));
  EXPECT_TRUE(std::filesystem::exists(Host("Disk/ZEM/Db/system.dbw")));
  EXPECT_FALSE(Empty("Disk/ZEM/Tmp"));
  EXPECT_TRUE(Logged(log_.Take(), "Can't create WDT thread. Coldstart aborted", 3));
}

// Without a template the copy fails and the old database stays in use. RESET.SYS goes
// nevertheless, in contrast to the abort before the copy.
TEST_F(DatabaseRestoreTest, AColdStartWithoutTemplateKeepsTheDatabase) {
  root_->WriteFile("Disk/Documents and Settings/RESET.SYS", "");
  WdtThread pinger(nullptr);
  care_.pinger = &pinger;
  ColdStart(care_);
  EXPECT_EQ(LiveRow(), "2000-01-01 00:00:00");
  EXPECT_EQ(TextsWith(log_.Take(), "can not restore system.db. error").size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(Host("Disk/Documents and Settings/RESET.SYS"))) << "the copy was attempted";
}

}  // namespace
