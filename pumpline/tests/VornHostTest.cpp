// The Vorn module in the real zem, with EventUnit and the stand-ins of the probe network
// host and the tank inventory in its Run list; this test is another process that reads
// and commands a line through the host's InterfaceManager and follows the events.
#include <fstream>

#include "pumpline/VornLinesFile.h"
#include "pumpline/tests/ManagerTestSupport.h"
#include "tests/support/HostRoot.h"

namespace zem::vorn::test {
namespace {

class VornHostTest : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    zem::test::PrepareHostStorage(root_);
    ASSERT_TRUE(zem::test::RegisterModules(root_, {"zem", "test_fake_watchdog", "EventUnit", "Vorn"}));
    zem::test::WriteRunAndStopLists({"EventUnit.EventManager:IEventManager", "Pnethub.PNetHost:IPNetHost",
                                     "TankUnit.TankManager:ITankManager", "Vorn.VORND:IVORND"});
  }
  void TearDown() override {
    host_.reset();
    ManagerTest::TearDown();
    zem::os::CloseRegistryStore();
  }
  std::unique_ptr<zem::test::ChildProcess> host_;
};

TEST_F(VornHostTest, AnotherProcessReadsAndCommandsALineOfTheRunningModule) {
  zem::test::LogCollector log;
  Stp(1, 1, 1, kLimA, 0, true);
  Stp(2, 1, 2, kLimA, 1);
  // No policy row: the base STP policy, which selects without tank data (the tank
  // inventory's stand-in in the host has no tanks).
  OffSignal("Y", 16);
  root_.WriteFile("fake-pnethost.txt", "unit 0x501000 stateRegister=0\n");
  host_ = zem::test::StartHost({"30"});
  ASSERT_TRUE(log.WaitFor(" Start Vorn.VORND service.     PASSED", std::chrono::seconds(30)));
  EXPECT_EQ(log.TextsStartingWith("vornd: version ").size(), 1u);
  EXPECT_TRUE(log.WaitFor("vornd: line 1 base stp policy"));

  ComPtr<IVORND> vorn;
  ASSERT_EQ(zem::test::GetHostModule(kVorndProgId, &vorn), S_OK);
  std::int32_t n = 0;
  ASSERT_EQ(vorn->get_NumberOfLines(&n), S_OK);
  EXPECT_EQ(n, 1);
  ComPtr<IVORNLine> line;
  ASSERT_EQ(vorn->get_VORNLine(1, line.put()), S_OK);
  ASSERT_TRUE(line);
  std::int32_t v = 0;
  line->get_NumberOfSegments(&v);
  EXPECT_EQ(v, 2);
  line->get_MasterTank(&v);
  EXPECT_EQ(v, 1);
  line->get_JobMode(&v);
  EXPECT_EQ(v, kJobBaseStp);
  EXPECT_EQ(vorn->get_VORNLine(2, line.put()), E_NOINTERFACE);
  ASSERT_EQ(vorn->get_VORNLine(1, line.put()), S_OK);

  // The events reach this process; the sink calls back while the worker waits for it.
  ComPtr<RecordingSink> sink = com::MakeObject<RecordingSink>();
  std::atomic<int> calledBack{0};
  sink->SetHook([&](const std::string&) {
    std::int32_t lines = 0;
    if (SUCCEEDED(vorn->get_NumberOfLines(&lines)) && lines == 1) ++calledBack;
  });
  DWORD cookie = 0;
  ASSERT_EQ(com::AdviseSink(vorn.get(), sink->Identity(), _IVORNDEvents::kIid, &cookie), S_OK);
  std::ofstream(root_.path() / "fake-pnethost.txt", std::ios::app) << "fire onDataLIM 0x501000 0x20000001\n";
  ASSERT_TRUE(sink->WaitFor("OnChange 1 20000003"));
  EXPECT_GE(calledBack.load(), 1);

  // A blocked line is kept in the lines file at once.
  ASSERT_EQ(line->put_Inhibit(1), S_OK);
  const std::filesystem::path file = root_.path() / "Disk/ZEM/Tmp/vornd/lines";
  const std::vector<std::uint8_t> expected = EncodeLinesFile({{1, 1}});
  const auto content = [&] {
    const std::string s = zem::test::ReadFile(file);
    return std::vector<std::uint8_t>(s.begin(), s.end());
  };
  EXPECT_TRUE(zem::test::WaitUntil([&] { return content() == expected; }));
  EXPECT_EQ(com::UnadviseSink(vorn.get(), _IVORNDEvents::kIid, cookie), S_OK);
  sink->SetHook(nullptr);
  line = nullptr;
  vorn = nullptr;

  EXPECT_EQ(zem::test::StopHost(*host_, std::chrono::seconds(15)), 0);
  EXPECT_TRUE(log.WaitFor(" Stop Vorn.VORND service.   PASSED"));
  EXPECT_EQ(content(), expected) << "the stop wrote the line";
}

}  // namespace
}  // namespace zem::vorn::test
