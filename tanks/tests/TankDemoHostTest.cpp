// The real zem with EventUnit and TankUnit on a database seeded with the demo's rows:
// every demo tank passes its set-up, at the start and again after a Reload.
#include <fstream>
#include <sstream>

#include "common/interfaces/InterfaceManager.h"
#include "platform/com/Activation.h"
#include "platform/os/WindowMessages.h"
#include "tanks/tests/TankTestSupport.h"
#include "tests/support/HostRoot.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TestDatabase.h"

namespace zem::tanks::test {
namespace {

using zem::test::ChildProcess;

// Runs the host as a child process and judges it from outside, by its log records and its exit
// code. The database, the module registrations and the service lists are all in place before the
// child starts. The test then reaches the tank manager through the interface manager to trigger
// the reload, and ends the host with a broadcast window message.
class TankDemoHostTest : public TankFixture {};

TEST_F(TankDemoHostTest, TheDemoTanksLoadAtStartAndAfterAReload) {
  zem::test::PrepareHostStorage(*root_);
  zem::test::TestDatabase db(*root_);
  std::ifstream seed(zem::test::SourceDir() / "demo" / "tanks.sql");
  // A seed file that can't be opened stops the test here, not later as missing tanks.
  ASSERT_TRUE(seed);
  std::stringstream sql;
  sql << seed.rdbuf();
  db.Exec(sql.str());
  ASSERT_TRUE(zem::test::RegisterModules(*root_, {"zem", "test_fake_watchdog", "DataAccess", "EventUnit", "TankUnit"}));
  const std::vector<std::string> modules{"EventUnit.EventManager:IEventManager", "TankUnit.TankManager:ITankManager"};
  zem::test::WriteServiceList(zem::test::kHostRunListKey, modules);
  // The run list reversed: the tank manager comes first, the event manager last.
  zem::test::WriteServiceList(zem::test::kHostStopListKey, {modules.rbegin(), modules.rend()});
  zem::os::CloseRegistryStore();

  ChildProcess host("zem", {"30"}, {"ZEM_HOST_EXIT_DELAY_MS=0"});
  ASSERT_TRUE(log_->WaitFor(" Start TankUnit.TankManager service.     PASSED", std::chrono::seconds(30)));
  // Each demo tank's set-up records, the last one included, and no set-up error.
  // The tank id of a set-up record: the field after the milliseconds.
  auto tankOf = [](const std::string& record) {
    std::stringstream fields(record);
    std::string field;
    // The sixth read wins: "#{TNKU;26;a;b;c;2;..." gives "2".
    for (int i = 0; i < 6; ++i) std::getline(fields, field, ';');
    return field;
  };
  auto loaded = [&](int count) {
    for (const char* tank : {"1", "2", "3"}) {
      int n = 0;
      // The log keeps the records from the start, so counts add up: one per tank after the start,
      // two after the reload. The match is exact, so an extra set-up fails too.
      for (const std::string& t : log_->TextsStartingWith("#{TNKU;26;"))
        if (tankOf(t) == tank) ++n;
      if (n != count) return false;
    }
    return true;
  };
  EXPECT_TRUE(loaded(1));
  EXPECT_EQ(log_->TextsStartingWith("#{TNKU;13;").size(), 3u);
  EXPECT_EQ(log_->TextsStartingWith("#{TNKU;9;").size(), 1u);
  EXPECT_EQ(log_->TextsStartingWith("CTank::LoadSetup id: ").size(), 0u);
  EXPECT_EQ(log_->TextsStartingWith("CTankManager::LoadTanksConfiguration - group").size(), 0u);

  ComPtr<IInterfaceManager> interfaces;
  ASSERT_EQ(com::CreateInstance("Zem.InterfaceManager", &interfaces, CLSCTX_LOCAL_SERVER), S_OK);
  ComPtr<IDispatch> tanks;
  ASSERT_EQ(interfaces->GetInterfaceVB(com::Bstr(kTankManagerProgId), tanks.put()), S_OK);
  EXPECT_EQ(com::InvokeMethod(tanks.get(), DISPID_MODULE_RELOAD), S_OK);
  EXPECT_TRUE(zem::test::WaitUntil([&] { return loaded(2); }));
  EXPECT_EQ(log_->TextsStartingWith("CTank::LoadSetup id: ").size(), 0u);
  // Both references into the host process are released before it is told to close.
  tanks = nullptr;
  interfaces = nullptr;

  // Registering the same string yields the same message number in both processes, so no window
  // handle is needed.
  ASSERT_GE(BroadcastMessage(RegisterWindowMessage("ZEMDownMessage"), 0, 0), 1);
  EXPECT_EQ(host.Wait(std::chrono::seconds(15)), 0);
  EXPECT_TRUE(log_->WaitFor(" Stop TankUnit.TankManager service.   PASSED"));
}

}  // namespace
}  // namespace zem::tanks::test
