// LldUnit in the real zem with EventUnit, the probe network host stand-in, TankUnit and
// Vorn in its Run list, on the demo's seed rows; this test is another process that reads
// the lines and their tests through the host's InterfaceManager.
#include <fstream>
#include <sstream>

#include "lld/tests/ManagerTestSupport.h"
#include "tests/support/HostRoot.h"

namespace zem::lld::test {
namespace {

class LldHostTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    zem::test::PrepareHostStorage(root_);
    for (const char* seed : {"lld.sql", "tanks.sql", "vorn.sql"}) {  // the demo's name order
      std::ifstream in(std::string(ZEM_DEMO_DIR) + "/" + seed);
      std::stringstream sql;
      sql << in.rdbuf();
      ASSERT_FALSE(sql.str().empty()) << seed;
      db_->Exec(sql.str());
    }
    ASSERT_TRUE(zem::test::RegisterModules(root_, {"zem", "test_fake_watchdog", "DataAccess", "EventUnit",
                                                   "test_fake_pnethost", "TankUnit", "Vorn", "LldUnit"}));
    zem::test::WriteRunAndStopLists({"EventUnit.EventManager:IEventManager", "Pnethub.PNetHost:IPNetHost",
                                     "TankUnit.TankManager:ITankManager", "Vorn.VORND:IVORND",
                                     "LldUnit.LldManager:ILldManager"});
  }
  void TearDown() override {
    host_.reset();
    ManagerTest::TearDown();
  }
  std::unique_ptr<zem::test::ChildProcess> host_;
};

TEST_F(LldHostTest, AnotherProcessReadsTheLinesOfTheRunningModule) {
  root_.WriteFile("fake-pnethost.txt", "unit 0x501000 stateRegister=0\n");
  host_ = zem::test::StartHost({"30"});
  ASSERT_TRUE(log_.WaitFor(" Start LldUnit.LldManager service.     PASSED", std::chrono::seconds(40)));
  EXPECT_TRUE(log_.WaitFor(" Start TankUnit.TankManager service.     PASSED"));
  // TankUnit asked the line leak manager for its tanks' activity at its CMD_INIT: the
  // manager was made then, before its own start.
  std::vector<std::string> order;
  for (const std::string& t : log_.Texts())
    if (t.rfind("lld: version ", 0) == 0 || t.rfind(" Start TankUnit.TankManager service.", 0) == 0)
      order.push_back(t.substr(0, 12));
  EXPECT_EQ(order, (std::vector<std::string>{"lld: version", " Start TankU"}));
  // Every IsTankActive of that pass was answered: a failed one is logged by TankUnit's
  // COM error hook and ends the pass.
  EXPECT_TRUE(log_.TextsStartingWith("TNKU: chance of exception").empty());
  EXPECT_TRUE(log_.WaitFor("#{LLD;02;1;5640448;1;0;0;1;1}#"));  // its sensor: 0x561100

  ComPtr<ILldManager> lld;
  ASSERT_EQ(zem::test::GetHostModule(kLldManagerProgId, &lld), S_OK);
  std::int32_t n = 0;
  ASSERT_EQ(lld->NumberOfLines(&n), S_OK);
  EXPECT_EQ(n, 1);
  ComPtr<ILldLine> line;
  EXPECT_EQ(lld->get_Line(1, line.put()), DISP_E_BADINDEX);
  EXPECT_EQ(lld->get_ById(7, line.put()), E_INVALIDARG);
  ASSERT_EQ(lld->get_Line(0, line.put()), S_OK);
  ASSERT_TRUE(line);
  std::int32_t v = 0;
  ASSERT_EQ(line->get_Id(&v), S_OK);
  EXPECT_EQ(v, 1);
  std::uint32_t address = 0;
  ASSERT_EQ(line->get_SensorAddress(&address), S_OK);
  EXPECT_EQ(address, 0x561100u);  // V1's line-leak sensor on connector 1 in the demo
  ASSERT_EQ(line->get_State(&v), S_OK);
  EXPECT_EQ(v, kLineCreated) << "waiting for its sensor";
  ComPtr<ILldLeakTest> cat;
  ASSERT_EQ(line->get_TestCatastrophic(cat.put()), S_OK);
  ASSERT_TRUE(cat);
  std::int16_t count = -1;
  ASSERT_EQ(cat->get_Last24hTestCounter(&count), S_OK);
  EXPECT_EQ(count, 0);
  com::Variant end;
  ASSERT_EQ(cat->get_LastEndTime(&end), S_OK);
  EXPECT_EQ(end.vt(), VT_DATE);
  std::int32_t active = -1;
  ASSERT_EQ(lld->IsTankActive(1, &active), S_OK);
  EXPECT_EQ(active, 0);
  // A writer is logged with its process.
  EXPECT_EQ(lld->ClearLeakAlarm(4711), E_INVALIDARG);
  EXPECT_TRUE(log_.WaitForPrefix("ILldManager::ClearLeakAlarm called by process " + std::to_string(getpid()),
                                 nullptr));
  cat = nullptr;
  line = nullptr;
  lld = nullptr;

  EXPECT_EQ(zem::test::StopHost(*host_, std::chrono::seconds(20)), 0);
  EXPECT_TRUE(log_.WaitFor(" Stop LldUnit.LldManager service.   PASSED"));
}

}  // namespace
}  // namespace zem::lld::test
