// The configuration load on a temporary system.db and the state file around it: the model
// built from tb_tank, tb_stp, tb_hosemap and tb_passwd, the site modes that the files of
// a stop and of a running worker give, the fall-back to the backup, and the retried write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "sales/tests/SalesTestSupport.h"
#include "tests/support/TempRoot.h"

namespace zem::sales::test {
namespace {

class SalesConfigTest : public SalesFixture {};

TEST(SalesBuildTest, MainTankIsTheSmallestIdOfTheGroupWhateverTheOrder) {
  for (const std::vector<TankRowValues>& rows :
       {std::vector<TankRowValues>{{3, 7}, {1, 7}, {2, 0}}, std::vector<TankRowValues>{{1, 7}, {3, 7}, {2, 0}}}) {
    cSite site;
    BuildModel(site, rows, {}, {});
    EXPECT_EQ(site.FindTank(3)->Main(), site.FindTank(1));
    EXPECT_TRUE(site.FindTank(1)->IsMain());
    EXPECT_EQ(site.FindTank(1)->Members().size(), 1u);
    EXPECT_TRUE(site.FindTank(2)->IsMain());
  }
}

TEST(SalesBuildTest, StpRowsWithoutUsableRelayGetMadeUpIdsOrNone) {
  cSite site;
  BuildModel(site, {{1, 0}, {2, 0}}, {{1, 1, -5, 0}, {2, 1, 0x501000, 4}, {1, 1, 0x501000, -1}}, {});
  ASSERT_EQ(site.Stps().size(), 2u);  // channel 4 gives none
  EXPECT_EQ(site.Stps()[0]->pnetId, -101);
  EXPECT_EQ(site.Stps()[1]->pnetId, -102);
  EXPECT_EQ(site.FindTank(1)->Stp(0), site.Stps()[0].get());
  EXPECT_EQ(site.FindTank(1)->Stp(1), site.Stps()[1].get());
  EXPECT_EQ(site.FindTank(2)->Stp(0), nullptr);
}

TEST_F(SalesConfigTest, LoadBuildsTheModelFromTheFourTables) {
  Configure();
  db_->Exec(
      "INSERT INTO tb_hosemap (hsm_pumpid, hsm_hoseid, hsm_line1, hsm_line2, hsm_offset1, hsm_useratio, hsm_ratio) "
      "VALUES (1, 1, 1, 0, 0.1, 'N', NULL),"  // a second row of pump 1 hose 1: the later one is taken
      "(1, 33, 1, 0, 0.3, 'N', NULL), (2, 1, 1, 0, 0.4, 'N', NULL),"  // ids that collided by pump*32+hose
      "(0, 4, 1, 0, 0, 'N', NULL),"                                    // no hose
      "(3, 1, 2, -1, 0, 'Y', 40),"                                     // neither meter gets a line
      "(3, 2, 2, 0, 0, 'Y', 150), (3, 3, 2, 0, 0, 'Y', NULL), (3, 4, 2, 0, 0, 'N', 40);"
      "INSERT INTO tb_passwd (pwd_uid, pwd_name, pwd_preference) VALUES (1, 'admin', 'x|y|2|z');");
  NewManager(false);
  double offset = 0;
  ASSERT_EQ(manager_->get_HoseOffset1(1, 1, &offset), S_OK);
  EXPECT_NEAR(offset, 0.1, 1e-12);
  ASSERT_EQ(manager_->get_HoseOffset1(1, 33, &offset), S_OK);
  EXPECT_NEAR(offset, 0.3, 1e-12);
  ASSERT_EQ(manager_->get_HoseOffset1(2, 1, &offset), S_OK);
  EXPECT_NEAR(offset, 0.4, 1e-12);
  ASSERT_EQ(manager_->get_HoseOffset1(1, 2, &offset), S_OK);
  EXPECT_NEAR(offset, 0.25, 1e-12);
  ASSERT_EQ(manager_->get_HoseOffset2(1, 2, &offset), S_OK);  // NULL counts as 0
  EXPECT_EQ(offset, 0.0);
  EXPECT_EQ(manager_->get_HoseOffset1(0, 4, &offset), E_FAIL);
  EXPECT_TRUE(log_.WaitForPrefix("sales: tb_hosemap has more than one row of pump 1 hose 1", nullptr));
  EXPECT_TRUE(log_.WaitForPrefix("sales: tb_hosemap pump 0 hose 4: pump and hose must be above 0", nullptr));
  EXPECT_TRUE(log_.WaitForPrefix("sales: tb_hosemap pump 3 hose 2: ratio 150 % outside 0..100, 100 % taken", nullptr));

  manager_->InspectSite([](const cSite& site) {
    ASSERT_EQ(site.Tanks().size(), 3u);
    EXPECT_EQ(site.FindTank(2)->Main(), site.FindTank(1));
    EXPECT_TRUE(site.FindTank(1)->connected);
    EXPECT_TRUE(site.FindTank(3)->connected);
    EXPECT_EQ(site.VolumeUnit(), kUnitUsGallon);
    ASSERT_EQ(site.Stps().size(), 3u);
    EXPECT_EQ(site.Stps()[2]->pnetId, 0x501000);
    EXPECT_EQ(site.Stps()[2]->channel, 2);
    EXPECT_EQ(site.FindLine(1)->Stps().size(), 2u);
    const cHose* noLines = site.FindHose(3, 1);
    ASSERT_NE(noLines, nullptr);
    EXPECT_FALSE(noLines->HasLine());
    EXPECT_DOUBLE_EQ(noLines->ratio, 0.4);
    EXPECT_DOUBLE_EQ(site.FindHose(3, 2)->ratio, 1.0);
    EXPECT_DOUBLE_EQ(site.FindHose(3, 3)->ratio, 1.0);
    EXPECT_DOUBLE_EQ(site.FindHose(3, 4)->ratio, 1.0);
    EXPECT_EQ(site.FindHose(1, 2)->meter1.line, site.FindLine(2));
  });
  // The log texts take the site's unit.
  manager_->Transaction(1, 9, 9, 10.0, 0.0, NAN, NAN, NAN);
  manager_->OnWorkerSignal();
  EXPECT_TRUE(log_.WaitForPrefix("Sales: Unknown transaction from pump: 9 nozzle: 9 values: 2.642 : 0.000 gal", nullptr));
}

TEST_F(SalesConfigTest, NoStateFileAtFirstStartKeepsModeZeroAndWritesNothing) {
  Configure();
  NewManager(false);
  EXPECT_EQ(manager_->SiteMode(), kSiteModeStart);
  EXPECT_FALSE(std::filesystem::exists(*SalesStatePath()));
  std::int32_t status = 0;
  EXPECT_EQ(manager_->Status(3, &status), S_OK);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(manager_->Status(8, &status), S_FALSE);
  EXPECT_EQ(status, 3);
}

TEST_F(SalesConfigTest, FileOfAStopGivesModeTwoAndOfARunningWorkerModeOne) {
  Configure();
  WriteStateFiles({{1, 40.0}, {3, 7.5}, {9, 1.0}}, 0);
  NewManager(false);
  EXPECT_EQ(manager_->SiteMode(), kSiteModeNormal);
  EXPECT_EQ(Total(1), 40.0);
  EXPECT_EQ(Total(2), 0.0);
  EXPECT_EQ(Total(3), 7.5);
  EXPECT_EQ(log_.Count("SalesManager retrieved tmp file."), 0);
  // The load wrote the file again, marked running.
  auto bytes = ReadStateFile(*SalesStatePath());
  ASSERT_TRUE(bytes && bytes->size() > 8);
  EXPECT_EQ((*bytes)[7], 1);

  // A file written while running, then a crash (no orderly stop): mode 1 for 900 s.
  manager_->SaveState(1);
  bytes = ReadStateFile(*SalesStatePath());
  DropManager();
  ASSERT_TRUE(WriteStateFile(*SalesStatePath(), *bytes));
  ASSERT_TRUE(WriteStateFile(*SalesBackupPath(), *bytes));
  NewManager(false);
  EXPECT_EQ(manager_->SiteMode(), kSiteModeRestored);
  EXPECT_TRUE(log_.WaitFor("SalesManager retrieved tmp file."));
  EXPECT_EQ(Total(1), 40.0);
  std::int32_t status = 0;
  manager_->Status(3, &status);
  EXPECT_EQ(status, 1);
  clock_.AdvanceMs(899000);
  manager_->OnWorkerTimeout();
  EXPECT_EQ(manager_->SiteMode(), kSiteModeRestored);
  clock_.AdvanceMs(2000);
  manager_->OnWorkerTimeout();
  EXPECT_EQ(manager_->SiteMode(), kSiteModeNormal);

  // CMD_FINI writes the stopped flag: the next start is normal at once.
  manager_->Stop(CMD_FINI);
  NewManager(false);
  EXPECT_EQ(manager_->SiteMode(), kSiteModeNormal);
}

TEST_F(SalesConfigTest, DamagedMainFileFallsBackToTheBackupWithNothingOfItApplied) {
  Configure();
  WriteStateFiles({{1, 5.0}}, 0);  // the backup keeps these
  cSite site;
  BuildModel(site, {{1, 0}, {3, 0}}, {}, {});
  site.FindTank(1)->totalizer = 111.0;
  site.FindTank(3)->totalizer = 333.0;
  auto bytes = EncodeSalesState(site, 1);
  bytes.back() ^= 0x5A;
  ASSERT_TRUE(WriteStateFile(*SalesStatePath(), bytes));
  NewManager(false);
  EXPECT_EQ(Total(1), 5.0);
  EXPECT_EQ(Total(3), 0.0);
  EXPECT_EQ(manager_->SiteMode(), kSiteModeNormal);  // the backup's flag

  // Both damaged: logged, nothing applied, normal mode.
  DropManager();
  bytes = EncodeSalesState(site, 1);
  bytes[10] ^= 0x01;
  ASSERT_TRUE(WriteStateFile(*SalesStatePath(), bytes));
  ASSERT_TRUE(WriteStateFile(*SalesBackupPath(), bytes));
  NewManager(false);
  EXPECT_TRUE(log_.WaitFor("SalesManager unable to read tmp file. error -2"));
  EXPECT_EQ(Total(1), 0.0);
  EXPECT_EQ(Total(3), 0.0);
}

// Each file of the pair is replaced as one step and is its owner's alone: a file left
// readable by others is not reused, and a reader of the old file sees it whole.
TEST_F(SalesConfigTest, StateFilesAreReplacedWholeAndPrivate) {
  Configure();
  WriteStateFiles({{1, 5.0}}, 0);
  NewManager(false);
  const std::string old = "an older state";
  const std::filesystem::path paths[] = {*SalesStatePath(), *SalesBackupPath()};
  struct Readers {
    int fd[2] = {-1, -1};
    ~Readers() {
      for (int f : fd)
        if (f >= 0) ::close(f);
    }
  } readers;
  for (std::size_t k = 0; k < 2; ++k) {
    std::filesystem::remove(paths[k]);
    readers.fd[k] = ::open(paths[k].c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(readers.fd[k], 0);
    ASSERT_EQ(::fchmod(readers.fd[k], 0644), 0);
    ASSERT_EQ(::write(readers.fd[k], old.data(), old.size()), static_cast<ssize_t>(old.size()));
  }
  ASSERT_TRUE(manager_->SaveState(1));
  for (std::size_t k = 0; k < 2; ++k) {
    const std::filesystem::path& path = paths[k];
    SCOPED_TRACE(path.string());
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    char seen[64] = {};
    EXPECT_EQ(::pread(readers.fd[k], seen, sizeof seen, 0), static_cast<ssize_t>(old.size()));
    EXPECT_EQ(std::string(seen), old);  // not truncated in place
    const auto bytes = ReadStateFile(path);
    ASSERT_TRUE(bytes);
    SalesState state;
    EXPECT_EQ(ParseSalesState(*bytes, &state), 0);
    EXPECT_EQ(state.running, 1);
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".new"));
  }
}

TEST_F(SalesConfigTest, FailedWriteIsRetriedOnTheNextWorkerCycle) {
  Configure();
  WriteStateFiles({{1, 5.0}}, 0);
  NewManager(false);
  std::filesystem::remove_all(root_.path() / "Disk/ZEM/Tmp");
  clock_.AdvanceMs(900001);
  manager_->OnWorkerTimeout();  // due, but the folder is gone
  EXPECT_FALSE(std::filesystem::exists(*SalesStatePath()));
  root_.MakeDir("Disk/ZEM/Tmp");
  manager_->OnWorkerTimeout();  // still due
  auto bytes = ReadStateFile(*SalesStatePath());
  ASSERT_TRUE(bytes);
  SalesState state;
  ASSERT_EQ(ParseSalesState(*bytes, &state), 0);
  EXPECT_EQ(state.running, 1);
  EXPECT_TRUE(std::filesystem::exists(*SalesBackupPath()));
  std::filesystem::remove(*SalesStatePath());
  manager_->OnWorkerTimeout();  // re-armed for 900 s
  EXPECT_FALSE(std::filesystem::exists(*SalesStatePath()));
}

}  // namespace
}  // namespace zem::sales::test
