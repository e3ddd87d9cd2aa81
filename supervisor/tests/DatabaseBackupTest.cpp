// The daily backup, its pruning and the backup of a database that another process writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include "platform/os/Clock.h"
#include "supervisor/DatabaseBackup.h"
#include "supervisor/DatabaseFiles.h"
#include "supervisor/tests/DatabaseFixture.h"
#include "tests/support/ChildProcess.h"

namespace {

using namespace zem::supervisor;
using namespace zem::supervisor::test;

// 2024-01-31 09:15 local time (UTC 08:15, one hour ahead).
constexpr std::uint64_t kUtc = 133511625000000000ULL;
// Second argument of the ManualClock, the lead of local time over UTC. Backup names carry local
// time, so 08:15 UTC plus this hour is stamped 0915.
constexpr std::int64_t kOneHour = 3600LL * zem::os::kClockUnitsPerSecond;

// Each test takes its time from a ManualClock where names or days matter, and judges the result by
// the files found in Disk/Backup and by the log.
class DatabaseBackupTest : public DatabaseFixture {
 protected:
  // Sorted because the folder listing promises no order. The stamp has a fixed width with the year
  // first, so within one prefix sorting by name is sorting by age and back() is the newest.
  std::vector<std::string> Backups(const std::string& prefix = kAutoBackupPrefix) {
    std::vector<std::string> names = FindFilesLike(Host("Disk/Backup"), prefix, ".db");
    std::sort(names.begin(), names.end());
    return names;
  }
  // The content is no database, which is enough for pruning, since that goes by the names.
  void MakeBackups(const std::vector<std::string>& names) {
    for (const std::string& n : names) root_->WriteFile("Disk/Backup/" + n, "old backup");
  }
};

// Walks one clock through 09:15, 11:15, 01:15 the next day and 01:16, so each step depends on the
// files left by the one before.
TEST_F(DatabaseBackupTest, OneADayUnlessForcedAndNoneWithoutAResetSource) {
  zem::os::ManualClock clock(kUtc, kOneHour);
  zem::os::ScopedClockSource scoped(clock);
  // Forcing lifts the limit of one a day, not the need for a recorded reset source. The folder is
  // still made.
  AutoBackup(care_, true);
  EXPECT_TRUE(Backups().empty()) << "no reset source recorded";
  EXPECT_TRUE(std::filesystem::is_directory(Host("Disk/Backup")));

  status_.resetSource.Force(RESET_SOURCE_USER);
  AutoBackup(care_, false);
  EXPECT_EQ(Backups(), std::vector<std::string>{"system_A_20240131_0915.db"});
  EXPECT_FALSE(status_.resetSource.Changed()) << "read as seen";
  const std::filesystem::path backup = Host("Disk/Backup/system_A_20240131_0915.db");
  struct stat st{};
  ASSERT_EQ(::stat(backup.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode. What remains must be read and write for the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(zem::test::TestDatabase::Scalar(backup, "PRAGMA integrity_check"), "ok");
  // The version row shows that the content was copied, as an empty database would also pass the
  // integrity check.
  EXPECT_EQ(zem::test::TestDatabase::Scalar(backup, "SELECT db_version FROM tb_version"), "357");
  const auto records = log_.Take();
  EXPECT_TRUE(Logged(records, "DB Backup: create \\Disk\\Backup\\system_A_20240131_0915.db ...", 6));
  EXPECT_TRUE(Logged(records, "DB Backup: ... OK", 6));

  // 09:15 becomes 11:15 on the same day, so the unforced call adds nothing and the forced one adds
  // a second file.
  clock.AdvanceMs(2 * 3600 * 1000);
  AutoBackup(care_, false);  // the day has one
  EXPECT_EQ(Backups().size(), 1u);
  AutoBackup(care_, true);
  EXPECT_EQ(Backups(), (std::vector<std::string>{"system_A_20240131_0915.db", "system_A_20240131_1115.db"}));
  // 11:15 plus 14 hours is 01:15 on 1 February. The day is counted in local time, and the new date
  // allows an unforced backup again.
  clock.AdvanceMs(14LL * 3600 * 1000);  // the next day
  AutoBackup(care_, false);
  EXPECT_EQ(Backups().size(), 3u);
  EXPECT_EQ(Backups().back(), "system_A_20240201_0115.db");

  BackupBeforeRestore(care_);  // the restore's backup needs no reset source
  status_.resetSource.Force(0);
  // Names resolve to the minute, so without this step the next backup would carry the 0115 name
  // already present and could not be told apart.
  clock.AdvanceMs(60 * 1000);
  BackupBeforeRestore(care_);
  EXPECT_EQ(Backups().back(), "system_A_20240201_0116.db");
}

// The reset source is set and the folder is empty, so a backup is due and the missing source file
// is what stops it. SQLite by default creates a file it is asked to open, hence the check that the
// live path stays absent.
TEST_F(DatabaseBackupTest, AFailedCopyIsLogged) {
  zem::os::ManualClock clock(kUtc, kOneHour);
  zem::os::ScopedClockSource scoped(clock);
  status_.resetSource.Force(RESET_SOURCE_POWER);
  std::filesystem::remove(db_->path());
  AutoBackup(care_, false);
  EXPECT_TRUE(Backups().empty());
  EXPECT_FALSE(std::filesystem::exists(db_->path())) << "no empty database made";
  EXPECT_EQ(TextsWith(log_.Take(), "DB Backup: can not create backup file, err=").size(), 1u);
}

// Pruning acts once more than ten files match, and removes one file per call. The three calls meet
// ten, eleven and twelve matching files.
TEST_F(DatabaseBackupTest, PruningKeepsTenAndTakesTheOldestOfTheFirstElevenListed) {
  std::vector<std::string> ten;
  // Days 10 to 19 keep two digits, so the names sort by date and the vector is already in the
  // order Backups returns.
  for (int i = 0; i < 10; ++i) ten.push_back("system_U_202401" + std::to_string(10 + i) + "_0900.db");
  MakeBackups(ten);
  // The first differs in prefix, the second in extension. Were they counted, the ten would exceed
  // the limit and the next call would delete a file.
  MakeBackups({"system_A_20200101_0000.db", "system_U_notes.txt"});  // another kind, another name
  DeleteOldestBackup(care_, kBackupFolder, kOnDemandBackupPrefix);
  EXPECT_EQ(Backups(kOnDemandBackupPrefix).size(), 10u);

  MakeBackups({"system_U_20240105_0900.db"});  // the eleventh, and the oldest
  DeleteOldestBackup(care_, kBackupFolder, kOnDemandBackupPrefix);
  std::vector<std::string> left = Backups(kOnDemandBackupPrefix);
  EXPECT_EQ(left, ten);
  EXPECT_TRUE(Logged(log_.Take(), "DB Backup: delete oldest \\Disk\\Backup\\system_U_20240105_0900.db", 6));

  // Twelve: one goes, the oldest of whichever eleven come first, and the surplus stays.
  MakeBackups({"system_U_20240101_0900.db", "system_U_20240102_0900.db"});
  DeleteOldestBackup(care_, kBackupFolder, kOnDemandBackupPrefix);
  left = Backups(kOnDemandBackupPrefix);
  ASSERT_EQ(left.size(), 11u);
  // Only eleven of the twelve are compared. If 20240101 is among them it goes and 20240102 stays;
  // if it is the one left out, 20240102 is the oldest seen and goes instead. The listing order
  // decides, so both results are accepted.
  EXPECT_TRUE(left[0] == "system_U_20240101_0900.db" || left[0] == "system_U_20240102_0900.db");
  EXPECT_EQ(std::vector<std::string>(left.begin() + 1, left.end()), ten);
  EXPECT_EQ(Backups(kAutoBackupPrefix).size(), 1u);
}

// A second process writes through DataAccess while the backup is taken.
TEST_F(DatabaseBackupTest, ABackupWhileAnotherProcessWritesIsConsistent) {
  // The writer runs as a real process, so the two sides meet through file locks and not through
  // shared memory.
  zem::test::ChildProcess writer("supervisor_script_probe", {"write", "400"},
                                 zem::test::ChildOptions{{}, {}, true});
  // Waiting for this line makes sure the writer has started before the first copy is taken.
  ASSERT_EQ(writer.ReadLine(std::chrono::seconds(20)), "writing");
  int copies = 0;
  for (int i = 0; i < 5; ++i) {
    const std::string name = "\\Disk\\Backup\\copy" + std::to_string(i) + ".db";
    root_->MakeDir("Disk/Backup");
    // A copy may fail while the writer is busy, and that is accepted here. The count after the
    // loop demands at least one success, so the checks below cannot all be skipped.
    if (BackupLiveDatabase(name) != 0) continue;
    ++copies;
    const std::filesystem::path copy = Host("Disk/Backup/copy" + std::to_string(i) + ".db");
    EXPECT_EQ(zem::test::TestDatabase::Scalar(copy, "PRAGMA integrity_check"), "ok");
    // A missing result becomes -1, and -1 % 5 is -1 in C++, so it fails the check below instead of
    // passing as an empty table.
    const int rows = std::stoi(zem::test::TestDatabase::Scalar(copy, "SELECT count(*) FROM tb_utmp").value_or("-1"));
    // Rows arrive in transactions of five. A count of 7, say, would mean that the copy had caught
    // two rows of an unfinished one.
    EXPECT_EQ(rows % 5, 0) << "whole transactions only";
  }
  // Exit code 0 shows that the backups did not make the writer fail either.
  EXPECT_EQ(writer.Wait(std::chrono::seconds(60)), 0);
  EXPECT_GT(copies, 0);
}

}  // namespace
