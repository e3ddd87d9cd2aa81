// Two runs of the real zem with EventUnit, TankUnit and the probe network stand-in on
// one database: a tank that continues from its state files keeps its open rows; a tank
// whose files were removed, and one whose row was deleted, have theirs closed at the
// next start with one restart time; a tank made invisible keeps its rows; statistical and
// line test rows are never touched.
#include <fstream>

#include "common/Crc16.h"
#include "platform/os/WindowMessages.h"
#include "tanks/TankCalcFile.h"
#include "tanks/tests/TankDbTestSupport.h"
#include "tests/support/HostRoot.h"

namespace zem::tanks::test {
namespace {

using zem::test::ChildProcess;

class TankCalcRestartTest : public TankDbFixture {
 protected:
  void SetUp() override {
    TankDbFixture::SetUp();
    zem::test::PrepareHostStorage(*root_);
    ASSERT_TRUE(zem::test::RegisterModules(
        *root_, {"zem", "test_fake_watchdog", "DataAccess", "EventUnit", "test_fake_pnethost", "TankUnit"}));
    const std::vector<std::string> modules{"EventUnit.EventManager:IEventManager", "Pnethub.PNetHost:IPNetHost",
                                           "TankUnit.TankManager:ITankManager"};
    zem::test::WriteServiceList(zem::test::kHostRunListKey, modules);
    zem::test::WriteServiceList(zem::test::kHostStopListKey, {modules.rbegin(), modules.rend()});
    zem::os::CloseRegistryStore();
    root_->WriteFile("fake-pnethost.txt", "");
  }
  void RunAndStop(const std::function<void()>& whileRunning = {}) {
    log_->Clear();
    ChildProcess host("zem", {"30"}, {"ZEM_HOST_EXIT_DELAY_MS=0"});
    ASSERT_TRUE(log_->WaitFor(" Start TankUnit.TankManager service.     PASSED", std::chrono::seconds(30)));
    if (whileRunning) whileRunning();
    ASSERT_GE(BroadcastMessage(RegisterWindowMessage("ZEMDownMessage"), 0, 0), 1);
    EXPECT_EQ(host.Wait(std::chrono::seconds(15)), 0);
  }
  // Open rows of a tank: an active alarm, a running delivery, a running timed leak test,
  // and a running statistical and line test. Row ids: 10 x tank + 0..4.
  void OpenRows(int tank) const {
    const std::string t = std::to_string(tank);
    auto id = [&](int n) { return std::to_string(10 * tank + n); };
    db_->Exec("INSERT INTO tb_alarm (alm_id, alm_state, alm_class, alm_signal, alm_object, alm_objectid, "
              "alm_objectsubid, alm_occurs_ct, alm_occurs) VALUES (" + id(0) + ", 1, 1, 18, 1, " + t +
              ", 0, 5, '2026-01-01 00:00:00')");
    db_->Exec("INSERT INTO tb_delivery (dry_id, dry_dryid, dry_tankid, dry_state, dry_ends_ct) VALUES (" + id(1) +
              ", " + id(1) + ", " + t + ", 1, 77)");
    for (auto [n, type] : {std::pair{2, 1}, std::pair{3, 3}, std::pair{4, 5}})
      db_->Exec("INSERT INTO tb_tleakreport (rpt_id, rpt_tankid, rpt_type, rpt_leak_status, rpt_ends_ct) VALUES (" +
                id(n) + ", " + t + ", " + std::to_string(type) + ", 7, 88)");
  }
  // alarm state and end status, delivery state and end, timed test status and end,
  // statistical and line test statuses.
  std::string Rows(int tank) const {
    auto id = [&](int n) { return std::to_string(10 * tank + n); };
    auto one = [&](const std::string& sql) { return db_->Scalar(sql).value_or("<none>"); };
    return one("SELECT alm_state || ',' || ifnull(alm_status, 0) FROM tb_alarm WHERE alm_id = " + id(0)) + " " +
           one("SELECT dry_state || ',' || dry_ends_ct FROM tb_delivery WHERE dry_id = " + id(1)) + " " +
           one("SELECT rpt_leak_status || ',' || rpt_ends_ct FROM tb_tleakreport WHERE rpt_id = " + id(2)) + " " +
           one("SELECT rpt_leak_status FROM tb_tleakreport WHERE rpt_id = " + id(3)) + " " +
           one("SELECT rpt_leak_status FROM tb_tleakreport WHERE rpt_id = " + id(4));
  }
  static std::filesystem::path File(int tank, bool backup) { return CalcFilePath("\\Disk\\ZEM\\Tmp", tank, backup); }
};

TEST_F(TankCalcRestartTest, OnlyTanksThatContinueFromTheirStateKeepTheirOpenRows) {
  for (int id = 1; id <= 4; ++id) {
    SeedTank t;
    t.id = id;
    t.probe = 0x561000 + 0x10 * id;
    Seed(t);
  }
  RunAndStop();
  for (int id = 1; id <= 4; ++id) ASSERT_TRUE(std::filesystem::exists(File(id, false))) << id;
  EXPECT_EQ(zem::test::ReadFile(File(1, false)), zem::test::ReadFile(File(1, true)));

  for (int id = 1; id <= 4; ++id) OpenRows(id);
  std::filesystem::remove(File(2, false));
  std::filesystem::remove(File(2, true));
  db_->Exec("DELETE FROM tb_tankex WHERE tnk_id = 3; DELETE FROM tb_tank WHERE tnk_id = 3;");
  db_->Exec("UPDATE tb_tankex SET tnk_visible = 'N' WHERE tnk_id = 4");
  // Tank 1's backup as a file saved while running: reading it back tells so.
  std::string record = zem::test::ReadFile(File(1, true));
  ASSERT_EQ(record.size(), kCalcFileSize);
  record[5932] = 1;
  const std::uint16_t crc = Crc16().Compute(record.data(), 6433);
  record[6433] = static_cast<char>(crc & 0xFF);
  record[6434] = static_cast<char>(crc >> 8);
  std::filesystem::remove(File(1, false));
  std::ofstream(File(1, true), std::ios::binary) << record;

  RunAndStop([&] {
    EXPECT_TRUE(log_->WaitFor("CTank::LoadCalculated tmp file retrieved id: 1"));
    EXPECT_EQ(log_->Count("CTank::LoadCalculated # 2 2 error -1 0x2"), 1);
  });
  EXPECT_EQ(Rows(1), "1,0 1,77 7,88 7 7");
  EXPECT_EQ(Rows(4), "1,0 1,77 7,88 7 7");
  const std::string restart = db_->Scalar("SELECT dry_ends_ct FROM tb_delivery WHERE dry_id = 21").value_or("");
  ASSERT_NE(restart, "77");
  for (int id : {2, 3}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Rows(id), "2,1 0," + restart + " 6," + restart + " 7 7");
    EXPECT_EQ(db_->Scalar("SELECT alm_ends_ct FROM tb_alarm WHERE alm_id = " + std::to_string(10 * id)).value_or(""),
              restart);
  }
}

}  // namespace
}  // namespace zem::tanks::test
