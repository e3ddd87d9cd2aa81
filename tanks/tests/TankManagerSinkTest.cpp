// The sinks with the peers' stand-ins (and the real event manager) in this process: each
// event reaches the right tank's pending flags or the queue, from the peer's own thread;
// unknown tanks answer E_FAIL; the queue at its bound keeps each tank's latest activity.
#include <future>

#include "common/interfaces/EventManager.h"
#include "common/interfaces/LldUnit.h"
#include "common/interfaces/Pnethub.h"
#include "common/interfaces/SalesUnit.h"
#include "common/interfaces/SiteUnit.h"
#include "platform/com/Activation.h"
#include "tanks/tests/TankTestSupport.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/fakes/FakePNetHost.h"
#include "tests/support/fakes/FakeTankPeers.h"

namespace zem::tanks::test {
namespace {

using zem::test::IFakeLldControl;
using zem::test::IFakePNetHostControl;
using zem::test::IFakeSalesControl;
using zem::test::IFakeSiteControl;
using zem::test::WaitUntil;

// Runs a tank manager against fake peers and follows each event from the peer's thread through the
// manager's sink to its effect. Probe, density and sales events become pending flags that the
// worker hands to ProcessProbeData, line activity goes through the queue, and site events change
// the open state. Modules must be registered and the fakes prepared before the manager starts,
// because it asks the peers for their state while starting. Delivery and processing run on other
// threads, so the tests wait on calls_, log_ or a fake's WaitIdle before they compare.
constexpr std::uint32_t kProbe1 = 0x561010, kProbe2 = 0x561020;
constexpr std::uint32_t kMeter1 = 0x570001, kReference1 = 0x570009, kMeter2 = 0x570002;

class TankManagerSinkTest : public TankFixture {
 protected:
  // The base set-up comes first because it provides root_, which the database and the registration
  // use. Registration must precede the CreateInstance calls, which find the modules by ProgID. The
  // objects created here are the ones the manager connects to, so an event fired through a control
  // interface arrives at its sinks.
  void SetUp() override {
    TankFixture::SetUp();
    db_ = std::make_unique<zem::test::TestDatabase>(*root_);
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess", "EventUnit", "test_fake_pnethost",
                                                    "test_fake_sales_manager", "test_fake_lld_manager",
                                                    "test_fake_site"}));
    ASSERT_EQ(com::CreateInstance<IPNetHost>(kPNetHostProgId, &pnet_), S_OK);
    ASSERT_EQ(pnet_->QueryInterface(IFakePNetHostControl::kIid, pnetFake_.put_void()), S_OK);
    // Reset precedes the two Start calls, so they act on a fake in its initial condition. The host
    // is already running when a test starts its manager.
    pnetFake_->Reset();
    ASSERT_EQ(pnet_->Start(CMD_INIT), S_OK);
    ASSERT_EQ(pnet_->Start(CMD_START), S_OK);
    ASSERT_EQ(com::CreateInstance<ISalesManager>(kSalesManagerProgId, &sales_), S_OK);
    ASSERT_EQ(sales_->QueryInterface(IFakeSalesControl::kIid, salesFake_.put_void()), S_OK);
    // Locals are enough here: the control pointer obtained by QueryInterface holds its own
    // reference and keeps the object alive after SetUp returns.
    ComPtr<IUnknown> lld, site;
    ASSERT_EQ(com::CreateInstance<IUnknown>(kLldManagerProgId, &lld), S_OK);
    ASSERT_EQ(lld->QueryInterface(IFakeLldControl::kIid, lldFake_.put_void()), S_OK);
    ASSERT_EQ(com::CreateInstance<IUnknown>(kSiteProgId, &site), S_OK);
    ASSERT_EQ(site->QueryInterface(IFakeSiteControl::kIid, siteFake_.put_void()), S_OK);
  }
  // The base tear-down runs while the fakes and the database still exist. The fakes are then reset
  // so that settings such as an injected failure do not reach the next test, and the database goes
  // last.
  void TearDown() override {
    TankFixture::TearDown();
    pnetFake_->Reset();
    salesFake_->Reset();
    lldFake_->Reset();
    siteFake_->Reset();
    db_.reset();
  }
  // Tank 1 has a meter in its first slot and the reference meter in the fifth, tank 2 has one in
  // its second slot, and 0 marks an unused slot. EXPECT is used because ASSERT needs a function
  // returning void.
  CTankManager& Started() {
    CTankManager& m = Manager({{1, kProbe1, {kMeter1, 0, 0, 0, kReference1}}, {2, kProbe2, {0, kMeter2, 0, 0, 0}}});
    EXPECT_EQ(m.Start(CMD_INIT), S_OK);
    EXPECT_EQ(m.Start(CMD_START), S_OK);
    return m;
  }
  // Waits for the worker's call, which must be the next ProcessProbeData.
  void ExpectProcessed(const std::string& call) {
    // The record must be empty when the event is fired, since the comparison demands exactly one
    // entry. Take empties it again for the next case.
    EXPECT_TRUE(WaitUntil([&] { return !calls_->Starting("ProcessProbeData").empty(); })) << call;
    EXPECT_EQ(calls_->Starting("ProcessProbeData"), std::vector<std::string>{call});
    calls_->Take();
  }
  // The index is the position in the list, not the tank id: index 0 is tank 1 here. The lock keeps
  // the list from being rebuilt while the reference from TankAt is in use.
  bool Active(CTankManager& m, std::size_t index) {
    CTankManager::TankListLock lock(m);
    return m.TankAt(index).LldActivity();
  }

  std::unique_ptr<zem::test::TestDatabase> db_;
  // Each fake is held through the interface the manager uses, a control interface that fires
  // events and resets it, or both, all on the same object.
  ComPtr<IPNetHost> pnet_;
  ComPtr<IFakePNetHostControl> pnetFake_;
  ComPtr<ISalesManager> sales_;
  ComPtr<IFakeSalesControl> salesFake_;
  ComPtr<IFakeLldControl> lldFake_;
  ComPtr<IFakeSiteControl> siteFake_;
};

TEST_F(TankManagerSinkTest, FlagsReachTheRightTankFromThePeersThreads) {
  CTankManager& m = Started();
  // Drops the calls recorded while starting, so the first case begins with an empty record.
  calls_->Take();
  struct Case {
    const char* what;
    std::function<void()> fire;
    // Exact text of the worker's call, tank id and then flags. A probe value such as 0x80000005
    // passes through unchanged, while a density status is translated: 0x1 becomes 0x10000000 and
    // 0x80000000 becomes 0x20000000. A sales transaction gives 0x20 and a sales status 0x10.
    const char* processed;
  } cases[] = {
      {"probe of tank 2", [&] { pnetFake_->Fire(DISPID_PNET_ONDATAPROBE, kProbe2, static_cast<std::int32_t>(0x80000005u)); },
       "ProcessProbeData 2 0x80000005"},
      {"reference meter of tank 1", [&] { pnetFake_->Fire(DISPID_PNET_ONDATADENSITY, kReference1, 1); },
       "ProcessProbeData 1 0x10000000"},
      {"further meter of tank 2 after a connection change",
       [&] { pnetFake_->Fire(DISPID_PNET_ONDATADENSITY, kMeter2, static_cast<std::int32_t>(0x80000000u)); },
       "ProcessProbeData 2 0x20000000"},
      // A density reading without bit 0x1 or 0x80000000 sets nothing: the sales data that
      // follows comes alone.
      {"meter status without a reading, then sales data",
       [&] {
         pnetFake_->Fire(DISPID_PNET_ONDATADENSITY, kMeter1, 2);
         // The density event must have been delivered before the sales event is fired. Otherwise a
         // bit wrongly set by status 2 could arrive after the 0x20 pass and go unnoticed in this
         // case.
         pnetFake_->WaitIdle();
         sales_->TankTransaction(1, 12.5, 1000.0, 0);
       },
       "ProcessProbeData 1 0x20"},
      {"sales status of tank 2", [&] { sales_->TankStatus(2, 3); }, "ProcessProbeData 2 0x10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.fire();
    // Waiting within the loop keeps the cases apart. Flags of one tank collect until the worker
    // takes them, so a 0x10 and a 0x20 fired close together could come out as a single 0x30.
    ExpectProcessed(c.processed);
  }
  EXPECT_TRUE(salesFake_->WaitIdle());
  // Unknown tanks: E_FAIL to the peer, nothing recorded.
  sales_->TankStatus(7, 3);
  sales_->TankTransaction(7, 1.0, 2.0, 0);
  ASSERT_TRUE(salesFake_->WaitIdle());
  // The number after the arrow is 1 where the manager accepts an event, as the activity and site
  // tests show, and 0 both for a refusal and for no connection. Earlier cases have filled the
  // record too, so just its last two entries are examined.
  const auto fired = salesFake_->Fired();
  ASSERT_GE(fired.size(), 2u);
  EXPECT_EQ(fired[fired.size() - 2], "NewStatus 7 3 -> 0");
  EXPECT_EQ(fired.back(), "NewData 7 -> 0");
  // The direct calls show the HRESULT itself, which the fake's record does not contain.
  EXPECT_EQ(m.onDataProbe(0x999999, 1), E_FAIL);
  EXPECT_EQ(m.onDataDensity(0x999999, 1), E_FAIL);
  EXPECT_EQ(m.onDataDensity(0, 1), E_FAIL) << "unused meter slots match no address";
  EXPECT_EQ(m.onSalesData(7), E_FAIL);
  EXPECT_EQ(m.onSalesStatus(7), E_FAIL);
  ASSERT_EQ(m.Stop(CMD_STOP), S_OK);
  // Disconnected: the peers' events no longer reach the manager.
  sales_->TankStatus(1, 2);
  ASSERT_TRUE(salesFake_->WaitIdle());
  // Tank 1 exists, so this 0 results from the ended connection and not from an unknown id.
  EXPECT_EQ(salesFake_->Fired().back(), "NewStatus 1 2 -> 0");
}

TEST_F(TankManagerSinkTest, LineActivityAtInitAndTheQueueAtItsBoundKeepsTheLatest) {
  // Set before CMD_INIT, since the manager asks for each tank's activity during that command. Tank
  // 2 is left unset and is expected to be inactive.
  lldFake_->SetTankActive(1, 1);
  CTankManager& m = Manager({{1, kProbe1}, {2, kProbe2}});
  ASSERT_EQ(m.Start(CMD_INIT), S_OK);
  EXPECT_EQ(lldFake_->Asked(), (std::vector<std::int32_t>{1, 2}));
  EXPECT_TRUE(Active(m, 0));
  EXPECT_FALSE(Active(m, 1));

  // Hold the worker in its first acting second while 202 activity events arrive.
  std::promise<void> held, release;
  auto released = release.get_future().share();
  // The hook is called again in later passes. Blocking just the first time lets the worker go on
  // after the release, and a second set_value on the same promise would throw.
  bool first = true;
  // Installed before CMD_START, so the worker meets it in its first pass and the test does not
  // change the hook under a running thread.
  hooks_->inCheckPeriodEnds = [&] {
    if (!first) return;
    first = false;
    held.set_value();
    released.wait();
  };
  ASSERT_EQ(m.Start(CMD_START), S_OK);
  ASSERT_EQ(held.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // 150 events for tank 2 and 51 for tank 1 make 201 and fill the queue exactly; the single event
  // after them is the one that exceeds the bound. Tank 1 was active at init and its 51 queued
  // events say active too, so losing that last event would leave it active.
  lldFake_->FireTankActivity(2, 1, 150);
  lldFake_->FireTankActivity(1, 1, 51);
  lldFake_->FireTankActivity(1, 0, 1);  // the 202nd: tank 1 is idle now
  ASSERT_TRUE(lldFake_->WaitIdle());
  ASSERT_TRUE(log_->WaitFor("onLLDActivityState queue size exceeded 201"));
  EXPECT_EQ(log_->PriorityOf("onLLDActivityState queue size exceeded 201"), LOG_PRI_NOTICE);
  EXPECT_EQ(log_->Count("onLLDActivityState queue size exceeded 201"), 1);
  // The count stays at the bound after 202 arrivals, so room was made for the newest event.
  EXPECT_EQ(m.Queue().Count(), 201u);
  release.set_value();
  ASSERT_TRUE(log_->WaitFor("LoopEvent queue size 201"));
  ASSERT_TRUE(WaitUntil([&] { return m.Queue().Count() == 0; }));
  // An empty queue does not prove that the last event taken has been applied, so tank 1's change
  // is waited for separately.
  ASSERT_TRUE(WaitUntil([&] { return !Active(m, 0); }));
  EXPECT_TRUE(Active(m, 1));
  // The overflowing event is accepted like the others: a full queue is not reported to the peer as
  // a failure.
  for (const std::string& f : lldFake_->Fired()) EXPECT_EQ(f.substr(f.size() - 4), "-> 1") << f;
  ASSERT_EQ(m.Stop(CMD_STOP), S_OK);  // the worker no longer runs the hook's captures
}

TEST_F(TankManagerSinkTest, AFailedActivityQuestionEndsTheQuestionsOfThatPass) {
  // Tank 2 would answer active, but the question about tank 1 fails first. Had the pass gone on,
  // Asked would hold 1 and 2 and tank 2 would be active. CMD_INIT succeeds all the same.
  lldFake_->SetTankActive(2, 1);
  lldFake_->FailIsTankActive(E_FAIL);
  CTankManager& m = Manager({{1, kProbe1}, {2, kProbe2}});
  ASSERT_EQ(m.Start(CMD_INIT), S_OK);
  EXPECT_EQ(lldFake_->Asked(), std::vector<std::int32_t>{1});
  EXPECT_FALSE(Active(m, 1));
  // The number is E_FAIL, 0x80004005, printed as a signed 32-bit value.
  ASSERT_TRUE(log_->WaitFor("TNKU: chance of exception hr=-2147467259"));
}

TEST_F(TankManagerSinkTest, TheSiteStateFromItsFourthMethodAndItsEvent) {
  struct Case {
    const char* what;
    // Runs after the Reset and before the manager starts, because the state is read during the
    // start. The rows show that a nonzero state such as 7 counts as open, and so does a state that
    // cannot be read.
    std::function<void()> before;
    bool open;
  } cases[] = {
      {"closed", [&] { siteFake_->SetOpen(0); }, false},
      {"open", [&] { siteFake_->SetOpen(7); }, true},
      {"the fourth method fails", [&] { siteFake_->FailState(E_NOTIMPL); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    siteFake_->Reset();
    c.before();
    CTankManager& m = Started();
    EXPECT_EQ(m.SiteOpen(), c.open);
    // Closing comes before opening, so the event with 3 has to change the state whatever the case
    // began with. In the two open cases the event with 0 is a real change as well.
    siteFake_->FireState(0);
    ASSERT_TRUE(siteFake_->WaitIdle());
    EXPECT_FALSE(m.SiteOpen());
    siteFake_->FireState(3);
    ASSERT_TRUE(siteFake_->WaitIdle());
    EXPECT_TRUE(m.SiteOpen());
    EXPECT_EQ(siteFake_->Fired().back(), "SiteState 3 -> 1");
    ASSERT_EQ(m.Stop(CMD_STOP), S_OK);
  }
  // The number is E_NOTIMPL, 0x80004001, as a signed value; it comes from the third case.
  EXPECT_TRUE(log_->WaitFor("TNKU: chance of exception hr=-2147467263"));
}

TEST_F(TankManagerSinkTest, AnEndedLeakTestReportOfTheEventManagerReachesTheTank) {
  CTankManager& m = Started();
  ComPtr<IEventManager> events;
  ASSERT_EQ(com::CreateInstance<IEventManager>(kEventManagerProgId, &events), S_OK);
  // Other types and source types, and the begin of the report, are ignored; the end is
  // handled by the worker.
  for (auto [type, sourceType] : {std::pair{25, 1}, std::pair{24, 2}, std::pair{24, 1}}) {
    ComPtr<IEvent> e;
    ASSERT_EQ(events->Create(0, e.put()), S_OK);
    e->put_Class(1);
    e->put_Type(type);
    e->put_SourceType(sourceType);
    // All three events name tank 2, so the type and the source type alone decide. The matching
    // pair, 24 and 1, comes last.
    e->put_SourceId(2);
    ASSERT_EQ(e->Begin(), S_OK);
    ASSERT_EQ(e->End(), S_OK);
  }
  ASSERT_TRUE(WaitUntil([&] { return calls_->Has("EndLeakAlarmAfterReport 2"); }));
  // One entry for three ended events shows that the two other pairs led to no read.
  EXPECT_EQ(calls_->Starting("ReadLatest"), std::vector<std::string>{"ReadLatestPassedStatisticalTest 2"});
  ASSERT_EQ(m.Stop(CMD_STOP), S_OK);
}

// Without any peer registered: only the probe host's and the site's absence are logged,
// once each, and the site counts as open.
class TankManagerNoPeersTest : public TankFixture {};

TEST_F(TankManagerNoPeersTest, OnlyTheProbeHostAndTheSiteAreMissedAndTheSiteIsOpen) {
  CTankManager& m = Manager({{1, kProbe1}});
  ASSERT_EQ(m.Start(CMD_INIT), S_OK);
  ASSERT_EQ(m.Start(CMD_START), S_OK);
  EXPECT_TRUE(m.SiteOpen());
  for (const char* line : {"TNKU: CTankManager::Start - can't open PNetHost", "TNKU: CTankManager::Start - can't open Site"}) {
    ASSERT_TRUE(log_->WaitFor(line)) << line;
    EXPECT_EQ(log_->PriorityOf(line), LOG_PRI_INFO) << line;
  }
  ASSERT_EQ(m.Stop(CMD_STOP), S_OK);
  SyncLog();
  // Counted after the stop and a log sync, so no late line is missed. The total of 2 also shows
  // that the absent sales and line activity peers were not reported in this form.
  EXPECT_EQ(log_->TextsStartingWith("TNKU: CTankManager::Start - can't open").size(), 2u);
  EXPECT_TRUE(log_->TextsStartingWith("TNKU: chance").empty());
}

}  // namespace
}  // namespace zem::tanks::test
