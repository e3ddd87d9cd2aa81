// A converted archive "system.dbw-sqlite" at a pass start: the archive is rebuilt from it
// and the live database in "system.dbw-temp" and put in place when the pass completes.
#include <algorithm>
#include <atomic>

#include "archive/tests/ArchiveTestSupport.h"

namespace zem::archive::test {
namespace {

class RebuildTest : public ArchiveFixture {
 protected:
  void SetUp() override {
    ArchiveFixture::SetUp();
    // The source: the history of an older archive (alarms 1..3, an old contact).
    std::filesystem::copy_file(zem::test::BuiltArchiveDb(), DbFile("system.dbw-sqlite"));
    zem::test::TestDatabase::Exec(
        DbFile("system.dbw-sqlite"),
        "INSERT INTO tb_alarm (alm_id, alm_state, alm_occurs, ts) VALUES (1, 2, datetime('now', 'localtime', "
        "'-400 days'), 1), (2, 2, datetime('now', 'localtime', '-300 days'), 2), (3, 2, datetime('now', 'localtime', "
        "'-800 days'), 3); INSERT INTO tb_contact (cct_id, cct_title, ts) VALUES (9, 'old', 1)");
    // An archive from before that holds nothing of it.
    live_->InstallArchive();
    Archive("INSERT INTO tb_alarm (alm_id, alm_state, ts) VALUES (77, 2, 1)");
    Live("INSERT INTO tb_alarm (alm_id, alm_state, alm_occurs, ts) VALUES (4, 2, datetime('now', 'localtime', "
         "'-1 day'), 40), (5, 1, datetime('now', 'localtime'), 50);"
         "INSERT INTO tb_contact (cct_id, cct_title, ts) VALUES (1, 'live', 0)");
  }
};

TEST_F(RebuildTest, TheArchiveIsRebuiltFromTheSourceAndTheLiveTablesAndPutInPlace) {
  ASSERT_TRUE(RunPass());
  EXPECT_TRUE(std::filesystem::exists(ArchiveFile()));
  EXPECT_FALSE(std::filesystem::exists(DbFile("system.dbw-temp")));
  EXPECT_FALSE(std::filesystem::exists(DbFile("system.dbw-sqlite")));
  EXPECT_TRUE(std::filesystem::exists(DbFile("system.dbw-sqlite-bak")));
  // The source's alarms younger than two years, the live ones, nothing of the old archive.
  EXPECT_EQ(ArchiveValue("SELECT group_concat(alm_id) FROM (SELECT alm_id FROM tb_alarm ORDER BY alm_id)"), "1,2,4,5");
  // Configuration tables come from the live database whole.
  EXPECT_EQ(ArchiveValue("SELECT group_concat(cct_title) FROM tb_contact"), "live");
  EXPECT_EQ(ArchiveValue("SELECT count(*) FROM sqlite_master WHERE name = 'PKA__tb_alarm__alm_id'"), "1");
  // The next pass works on the archive in place.
  Live("INSERT INTO tb_alarm (alm_id, alm_state, ts) VALUES (6, 2, 60)");
  ASSERT_TRUE(RunPass());
  EXPECT_EQ(ArchiveValue("SELECT count(*) FROM tb_alarm"), "5");
  EXPECT_TRUE(std::filesystem::exists(DbFile("system.dbw-sqlite-bak")));
}

TEST_F(RebuildTest, AStopDuringTheRebuildLeavesBothFilesForTheNextPass) {
  std::atomic<int> asked{0};
  Keeper().SetStopProbe([&] { return ++asked > 40; });
  for (int i = 0; i < 200 && asked <= 40; ++i) Keeper().Step();
  ASSERT_GT(asked.load(), 40);
  EXPECT_EQ(Keeper().State(), kStateTable);
  EXPECT_FALSE(Keeper().PendingTables().empty());
  Keeper().Exit();
  EXPECT_TRUE(std::filesystem::exists(DbFile("system.dbw-sqlite")));
  EXPECT_TRUE(std::filesystem::exists(DbFile("system.dbw-temp")));
  EXPECT_FALSE(std::filesystem::exists(ArchiveFile()));
  EXPECT_FALSE(std::filesystem::exists(DbFile("system.dbw-sqlite-bak")));

  // The next start rebuilds from the beginning and completes.
  keeper_.reset();
  ASSERT_TRUE(RunPass());
  EXPECT_FALSE(std::filesystem::exists(DbFile("system.dbw-sqlite")));
  EXPECT_EQ(ArchiveValue("SELECT group_concat(alm_id) FROM (SELECT alm_id FROM tb_alarm ORDER BY alm_id)"), "1,2,4,5");
}

// A source made by an older schema that lacks a table the live database archives: there
// is nothing of it to import, and the rebuild still completes and is put in place.
TEST_F(RebuildTest, ASourceWithoutOneOfTheArchivedTablesIsStillPutInPlace) {
  zem::test::TestDatabase::Exec(DbFile("system.dbw-sqlite"), "DROP TABLE tb_strapex");
  Live("INSERT INTO tb_strap (stp_id, stp_datetime, ts) VALUES (1, datetime('now', 'localtime'), 5);"
       "INSERT INTO tb_strapex (stp_id, stp_strapid, stp_level, ts) VALUES (1, 1, 2.5, 5)");
  ASSERT_TRUE(RunPass());
  EXPECT_TRUE(std::filesystem::exists(ArchiveFile()));
  EXPECT_FALSE(std::filesystem::exists(DbFile("system.dbw-temp")));
  EXPECT_TRUE(std::filesystem::exists(DbFile("system.dbw-sqlite-bak")));
  EXPECT_EQ(ArchiveValue("SELECT group_concat(alm_id) FROM (SELECT alm_id FROM tb_alarm ORDER BY alm_id)"), "1,2,4,5");
  EXPECT_EQ(ArchiveValue("SELECT stp_id || ':' || stp_strapid || ':' || stp_level FROM tb_strapex"), "1:1:2.5");
}

// A rebuild that is stopped is made again from the source at the next pass, so the live
// rows it saw must still be live then: the rebuild trims nothing, the next pass with the
// archive in place does.
TEST_F(RebuildTest, LiveRowsSeenByAStoppedRebuildReachTheNextOne) {
  Live("WITH RECURSIVE n(i) AS (SELECT 10 UNION ALL SELECT i + 1 FROM n WHERE i < 4109) "
       "INSERT INTO tb_alarm (alm_id, alm_state, alm_occurs, ts) "
       "SELECT i, 2, datetime('now', 'localtime', '-1 day'), 100 + i FROM n");
  bool stop = false;
  Keeper().SetStopProbe([&] { return stop; });
  const auto alarmsPending = [&] {
    const auto& pending = Keeper().PendingTables();
    return std::find(pending.begin(), pending.end(), "tb_alarm") != pending.end();
  };
  while (Keeper().State() != kStateTable) Keeper().Step();
  while (alarmsPending()) Keeper().Step();
  ASSERT_FALSE(Keeper().PendingTables().empty());
  stop = true;
  Keeper().Step();
  Keeper().Exit();
  ASSERT_TRUE(std::filesystem::exists(DbFile("system.dbw-sqlite")));

  keeper_.reset();
  ASSERT_TRUE(RunPass());
  ASSERT_FALSE(std::filesystem::exists(DbFile("system.dbw-sqlite")));
  // 1 and 2 from the source, 4 and 5 and the 4100 from the live database.
  EXPECT_EQ(ArchiveValue("SELECT count(*) FROM tb_alarm"), "4104");
  EXPECT_EQ(LiveValue("SELECT count(*) FROM tb_alarm"), "4102");
  // With the archive in place the live table is trimmed to its limit (and its active alarm).
  ASSERT_TRUE(RunPass());
  EXPECT_EQ(ArchiveValue("SELECT count(*) FROM tb_alarm"), "4104");
  EXPECT_EQ(LiveValue("SELECT count(*) FROM tb_alarm"), "4001");
}

}  // namespace
}  // namespace zem::archive::test
