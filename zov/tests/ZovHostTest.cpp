// ZOVUnit in the real zem with EventUnit, the probe network host stand-in, TankUnit,
// SalesUnit, Vorn and LeakStat, on the demo's seed rows (tanks 1 and 2 under statistical
// leak detection, tank 3 not); this test is another process that reaches
// the manager through the host's InterfaceManager.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/support/ChildProcess.h"
#include "tests/support/HostRoot.h"
#include "tests/support/LogCollector.h"
#include "zov/SLDManager.h"
#include "zov/tests/ZovTestSupport.h"

namespace zem::zov::test {
namespace {

using com::ComPtr;

// SetUp only prepares the storage, the seed rows, the registrations and the run list. The test
// starts the host itself afterwards, because the host needs all of these in place.
class ZovHostTest : public ZovDatabaseTest {
 protected:
  void SetUp() override {
    zem::test::PrepareHostStorage(root_);
    root_.MakeDir("Disk/ZEM/Tmp");
    for (const char* seed : {"sales.sql", "tanks.sql", "vorn.sql"}) {  // the demo's name order
      std::ifstream in(std::string(ZEM_DEMO_DIR) + "/" + seed);
      std::stringstream sql;
      sql << in.rdbuf();
      // A file that cannot be opened reads as empty text without any error, so this check is what
      // names the missing seed.
      ASSERT_FALSE(sql.str().empty()) << seed;
      Exec(sql.str());
    }
    Register({"zem", "test_fake_watchdog", "EventUnit", "test_fake_pnethost", "TankUnit", "SalesUnit", "Vorn",
              "LeakStat", "ZOVUnit"});
    // The manager comes last, after the peers it uses. LeakStat is registered but not listed,
    // because the manager creates its engine itself.
    zem::test::WriteRunAndStopLists({"EventUnit.EventManager:IEventManager", "Pnethub.PNetHost:IPNetHost",
                                     "TankUnit.TankManager:ITankManager", "SalesUnit.SalesManager:ISalesManager",
                                     "Vorn.VORND:IVORND", "ZOVUnit.ZOVManager:ISLDManager"});
  }
  // Lets go of the child while the log collector and the database root still exist, also when a
  // failed ASSERT left the test before StopHost.
  void TearDown() override { host_.reset(); }

  zem::test::LogCollector log_;
  std::unique_ptr<zem::test::ChildProcess> host_;
};

TEST_F(ZovHostTest, AnotherProcessReachesTheRunningManagerOnceItsFirstPassHasRun) {
  host_ = zem::test::StartHost({"30"});
  ASSERT_TRUE(log_.WaitFor(" Start ZOVUnit.ZOVManager service.     PASSED", std::chrono::seconds(40)));
  EXPECT_TRUE(log_.WaitForPrefix("zov: version ", nullptr));

  ComPtr<ISLDManager> zov;
  ASSERT_EQ(zem::test::GetHostModule(kZOVManagerProgId, &zov), S_OK);
  // PASSED says only that the start command returned. The first pass follows on the host's worker,
  // so the data members may still refuse.
  ASSERT_TRUE(zem::test::WaitUntil([&] {
    std::int32_t offline = 1;
    return zov->OfflineMode(&offline) == S_OK && offline == 0;
  }, std::chrono::seconds(10)));
  std::int32_t n = 0;
  ASSERT_EQ(zov->NumberOfTanks(&n), S_OK);
  EXPECT_EQ(n, 3);
  // The tank of each configuration record, "#{ZOV;3;d/m/y;hh:mm:ss;ms;<tank>;...".
  auto configured = [&] {
    std::vector<int> tanks;
    for (const std::string& t : log_.Texts()) {
      if (t.rfind("#{ZOV;3;", 0) != 0) continue;
      std::size_t at = 0;
      // Five steps past a semicolon lead to the tank, where stoi stops at the next one:
      // "#{ZOV;3;5/1/24;10:00:00;0;2;" gives 2. With a semicolon missing, npos + 1 is 0 and the
      // search starts again at the front.
      for (int field = 0; field < 5; ++field) at = t.find(';', at) + 1;
      tanks.push_back(std::stoi(t.substr(at)));
    }
    return tanks;
  };
  EXPECT_TRUE(zem::test::WaitUntil([&] { return configured().size() >= 2; }, std::chrono::seconds(5)));
  EXPECT_EQ(configured(), (std::vector<int>{1, 2})) << "tank 3 is not under statistical leak detection";

  ComPtr<IZovTank> tank;
  ASSERT_EQ(zov->get_ById(1, tank.put()), S_OK);
  ASSERT_TRUE(tank);
  std::int32_t mode = -1;
  ASSERT_EQ(tank->get_ConfiguredLCMode(&mode), S_OK);
  EXPECT_EQ(mode, 0);
  // The writer rule names this process.
  EXPECT_EQ(zov->ResetAlgorithm(1), S_OK);
  EXPECT_TRUE(log_.WaitForPrefix("ISLDManager::ResetAlgorithm called by process " + std::to_string(getpid()),
                                 nullptr));
  // Both proxies are released while the host still runs, since a later Release would call into a
  // process that has ended.
  tank = nullptr;
  zov = nullptr;

  EXPECT_EQ(zem::test::StopHost(*host_, std::chrono::seconds(20)), 0);
  EXPECT_TRUE(log_.WaitFor(" Stop ZOVUnit.ZOVManager service.   PASSED"));
}

}  // namespace
}  // namespace zem::zov::test
