// TankUnit as a module: one manager per process behind its class object, refused to
// programs other than the host, and run by the real zem with EventUnit and the peers'
// stand-ins in its Run list.
#include <memory>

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

// Checks the tank manager as an installable module at three levels: its class object within the
// test process, activation by ProgID from a program that is not the host, and a real host process
// that runs it. The host tests prepare storage, registration and service lists first and then
// launch the child. From there they follow it through the shared log, reach the manager through
// the host's interface manager, and end the host with a broadcast message.
class TankModuleTest : public TankFixture {};

TEST_F(TankModuleTest, TheClassObjectHoldsOneManagerAndRefusesAggregation) {
  // Taking the class object directly avoids activation by ProgID, which is refused to this
  // program, as the next test shows.
  IClassFactory* factory = com::ClassFactory<CTankManager>::Instance();
  ComPtr<ITankManager> a, b;
  ASSERT_EQ(factory->CreateInstance(nullptr, ITankManager::kIid, a.put_void()), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, ITankManager::kIid, b.put_void()), S_OK);
  // Both requests name the same interface, so equal pointers mean one and the same manager.
  EXPECT_EQ(a.get(), b.get());
  ComPtr<IUnknown> outer;
  // The manager serves as the outer object, since a non-null outer is what asks for aggregation.
  // IID_IUnknown is requested because COM allows no other interface there, so the refusal cannot
  // be due to the interface.
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, outer.put_void()), S_OK);
  ComPtr<IUnknown> aggregated;
  EXPECT_EQ(factory->CreateInstance(outer.get(), IID_IUnknown, aggregated.put_void()), CLASS_E_NOAGGREGATION);
  EXPECT_FALSE(aggregated);
  SyncLog();
  // Three successful requests leave one version line, so the manager was set up once.
  EXPECT_EQ(log_->TextsStartingWith("tnk: version ").size(), 1u);
}

TEST_F(TankModuleTest, ATestProgramCanRegisterButNotCreateIt) {
  ASSERT_TRUE(zem::test::RegisterModules(*root_, {"TankUnit"}));
  CLSID clsid;
  // The lookup needs nothing but the registration. It succeeds here although creating the object
  // is refused below.
  ASSERT_EQ(CLSIDFromProgID(kTankManagerProgId, &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TankManager);
  ASSERT_EQ(CLSIDFromProgID(kTankProgId, &clsid), S_OK);  // the client copies' coclass
  EXPECT_EQ(clsid, CLSID_Tank);
  ComPtr<ITankManager> manager;
  EXPECT_EQ(com::CreateInstance<ITankManager>(kTankManagerProgId, &manager), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_FALSE(manager);
}

// Runs the module inside the real host as a child process, with the database and the root folder
// kept in place for as long as the child exists.
class TankHostTest : public TankFixture {
 protected:
  void SetUp() override {
    TankFixture::SetUp();
    zem::test::PrepareHostStorage(*root_);
    db_ = std::make_unique<zem::test::TestDatabase>(*root_);
    ASSERT_TRUE(zem::test::RegisterModules(
        *root_, {"zem", "test_fake_watchdog", "DataAccess", "EventUnit", "test_fake_pnethost",
                 "test_fake_sales_manager", "test_fake_lld_manager", "test_fake_site", "TankUnit"}));
    // Each entry pairs a ProgID with an interface. The peers stand before the tank manager, so
    // they are started by the time it looks for them.
    const std::vector<std::string> modules{"EventUnit.EventManager:IEventManager", "Pnethub.PNetHost:IPNetHost",
                                           "SalesUnit.SalesManager:ISalesManager", "LldUnit.LldManager:ILldManager",
                                           "SiteUnit.Site:ISite", "TankUnit.TankManager:ITankManager"};
    zem::test::WriteServiceList(zem::test::kHostRunListKey, modules);
    // The stop list is the run list reversed: the tank manager stops first, while its peers are
    // still there.
    zem::test::WriteServiceList(zem::test::kHostStopListKey, {modules.rbegin(), modules.rend()});
    // Done once all entries are written and before a test launches the host, which reads the lists
    // in its own process.
    zem::os::CloseRegistryStore();
  }
  void TearDown() override {
    // The child goes first, because it uses the database and the folder that are removed after it.
    host_.reset();
    db_.reset();
    TankFixture::TearDown();
  }
  std::unique_ptr<zem::test::TestDatabase> db_;
  std::unique_ptr<ChildProcess> host_;
};

TEST_F(TankHostTest, TheHostRunsReloadsAndStopsTheTankManager) {
  host_ = std::make_unique<ChildProcess>("zem", std::vector<std::string>{"30"},
                                         std::vector<std::string>{"ZEM_HOST_EXIT_DELAY_MS=0"});
  ASSERT_TRUE(log_->WaitFor(" Start TankUnit.TankManager service.     PASSED", std::chrono::seconds(30)));
  zem::test::LogLine started;
  ASSERT_TRUE(log_->WaitForPrefix("TNKU: CTankManager::Start thread id:0x", &started));
  // The banner once, before the start.
  std::vector<std::string> order;
  // The lines are cut to 12 characters because the version and the thread id vary. Comparing the
  // whole list checks the order and also that each line came once.
  for (const std::string& t : log_->Texts())
    if (t.rfind("tnk: version ", 0) == 0 || t.rfind("TNKU: CTankManager::Start thread", 0) == 0)
      order.push_back(t.substr(0, 12));
  EXPECT_EQ(order, (std::vector<std::string>{"tnk: version", "TNKU: CTankM"}));

  // A client in another process: the running manager, its events, its Reload.
  ComPtr<IInterfaceManager> interfaces;
  // CLSCTX_LOCAL_SERVER asks for the object of the running host process instead of one loaded into
  // the test.
  ASSERT_EQ(com::CreateInstance("Zem.InterfaceManager", &interfaces, CLSCTX_LOCAL_SERVER), S_OK);
  ComPtr<IDispatch> tanks;
  ASSERT_EQ(interfaces->GetInterfaceVB(com::Bstr(kTankManagerProgId), tanks.put()), S_OK);
  auto sink = ComPtr<RecordingTankSink>(new RecordingTankSink(events_));
  DWORD cookie = 0;
  // The sink must be connected before Reload, since the first announcement comes during that call.
  ASSERT_EQ(com::AdviseSink(tanks.get(), sink->Identity(), _ITankManagerEvents::kIid, &cookie), S_OK);
  // Drops the lines of the first start, so the thread line awaited below can come just from the
  // reload.
  log_->Clear();
  EXPECT_EQ(com::InvokeMethod(tanks.get(), DISPID_MODULE_RELOAD), S_OK);
  EXPECT_TRUE(log_->WaitFor("zem/tnk: reload"));
  EXPECT_TRUE(log_->WaitForPrefix("TNKU: CTankManager::Start thread id:0x", &started));
  // The events come from another process and may be recorded after Reload has returned, so two
  // calls are awaited before the comparison.
  EXPECT_TRUE(zem::test::WaitUntil([&] { return events_->Calls().size() >= 2; }));
  EXPECT_EQ(events_->Starting("NewConfiguration"),
            (std::vector<std::string>{"NewConfiguration 0 1", "NewConfiguration 0 0"}));
  // The connection and both proxies are given up while the host is still running; after the
  // shutdown there would be no server left to answer the releases.
  EXPECT_EQ(com::UnadviseSink(tanks.get(), _ITankManagerEvents::kIid, cookie), S_OK);
  tanks = nullptr;
  interfaces = nullptr;

  log_->Clear();
  // A message registered by name has the same number in each process of the session, so the host
  // recognises the broadcast.
  ASSERT_GE(BroadcastMessage(RegisterWindowMessage("ZEMDownMessage"), 0, 0), 1);
  EXPECT_EQ(host_->Wait(std::chrono::seconds(15)), 0);
  EXPECT_TRUE(log_->WaitFor(" Stop TankUnit.TankManager service.   PASSED"));
  EXPECT_GE(log_->Count("TNKU: CTankManager::SaveTanksCalculatedData"), 1);
  // The log was cleared just before the broadcast, so this covers the shutdown: stopping does not
  // create a second manager.
  EXPECT_EQ(log_->Count("tnk: version "), 0);
}

}  // namespace
}  // namespace zem::tanks::test
