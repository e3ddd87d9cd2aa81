// A converted archive "system.dbw-sqlite" at a pass start: the archive is rebuilt from it
// and the live database in "system.dbw-temp" and put in place when the pass completes.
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

}  // namespace
}  // namespace zem::archive::test
