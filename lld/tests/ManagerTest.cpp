// The manager with the real pump line control over the probe network host stand-in (LIM
// units, VLLD sensors firing onDataVLLD from its thread) and the tank inventory stand-in.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "common/PNetDataStatus.h"
#include "lld/tests/ManagerTestSupport.h"

namespace zem::lld::test {
namespace {

using Strings = std::vector<std::string>;

// Drives CLldManager through its module commands, peer events and input queue, and checks return
// codes, line states, log texts, database rows and sink events. A typical test sets up peers, line
// rows and device values first, because the manager reads them when it starts. After CMD_INIT
// alone no worker runs, so the test pushes records and calls SignalPass or TimeoutPass itself,
// with the manual clock deciding what has expired. Tests that call Run leave this work to the
// worker and wait for its outcome.
TEST_F(ManagerTest, ModuleCommandsFollowTheStateTable) {
  Peers();
  Line();
  struct Step {
    bool start;
    int command;
    HRESULT hr;
    int state;
  };
  // The steps form one walk, each starting from the state the last one left, so their order
  // matters. A refused command leaves the state as it was, for example CMD_INIT while running.
  // CMD_FINI is the exception to strictness: repeated in kCreated it returns S_OK and changes
  // nothing.
  const Step steps[] = {
      {true, CMD_START, kWrongState, CLldManager::kCreated}, {false, CMD_STOP, kWrongState, CLldManager::kCreated},
      {true, CMD_INIT, S_OK, CLldManager::kInitialised},     {false, CMD_STOP, kWrongState, CLldManager::kInitialised},
      {true, CMD_START, S_OK, CLldManager::kRunning},        {true, CMD_INIT, kWrongState, CLldManager::kRunning},
      {false, CMD_FINI, kWrongState, CLldManager::kRunning}, {true, CMD_START, kWrongState, CLldManager::kRunning},
      {false, CMD_STOP, S_OK, CLldManager::kInitialised},    {false, CMD_FINI, S_OK, CLldManager::kCreated},
      {false, CMD_FINI, S_OK, CLldManager::kCreated},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.start ? "Start(" : "Stop(") + std::to_string(s.command) + ")");
    EXPECT_EQ(s.start ? Manager().Start(s.command) : Manager().Stop(s.command), s.hr);
    EXPECT_EQ(Manager().State(), s.state);
  }
  // One version line for the whole walk, however many commands were accepted or refused.
  EXPECT_EQ(log_.TextsStartingWith("lld: version ").size(), 1u);
  // The record prints the sensor address in decimal: an address of 0x561100 would appear as
  // 5640448.
  EXPECT_TRUE(log_.WaitFor("#{LLD;02;1;" + std::to_string(kSensor) + ";1;0;0;1;1}#"));
  EXPECT_TRUE(log_.WaitFor("#{LLD;04;1;300;120;0.5000;0.5000;30000}#"));
  EXPECT_TRUE(log_.WaitFor("shutting down"));
}

TEST_F(ManagerTest, TheModuleHandsOutTheProcesssManagerAndKeepsOnlyItsHoldAfterTheHostsRelease) {
  Peers();
  Line();
  ASSERT_TRUE(zem::test::RegisterModules(root_, {"LldUnit"}));
  ComPtr<ILldManager> a, b;
  ASSERT_EQ(com::CreateInstance(kLldManagerProgId, &a), S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_LldManager, nullptr, CLSCTX_SERVER, ILldManager::kIid, b.put_void()), S_OK);
  // COM promises one fixed pointer per object only for IUnknown, so identity is compared there and
  // not between the two ILldManager pointers.
  ComPtr<IUnknown> ua, ub;
  ASSERT_EQ(a->QueryInterface(IID_IUnknown, ua.put_void()), S_OK);
  ASSERT_EQ(b->QueryInterface(IID_IUnknown, ub.put_void()), S_OK);
  EXPECT_EQ(ua.get(), ub.get());
  ASSERT_EQ(a->Start(CMD_INIT), S_OK);
  ASSERT_EQ(a->Start(CMD_START), S_OK);
  std::int32_t lines = 0;
  ASSERT_EQ(b->NumberOfLines(&lines), S_OK);
  EXPECT_EQ(lines, 1);
  ASSERT_EQ(a->Stop(CMD_STOP), S_OK);
  ASSERT_EQ(a->Stop(CMD_FINI), S_OK);
  // As the host releases it: the process's own hold is all that is left (the host logs it
  // as "1 references yet"); a reference kept by the manager's peers or sinks would show here.
  ua = ub = nullptr;
  b = nullptr;
  // Detach gives up the pointer without releasing it, so this Release drops the last reference of
  // the test and its return value can be read. The other pointers must be cleared first, or they
  // would be counted too.
  EXPECT_EQ(a.Detach()->Release(), 1u);
}

struct InitCase {
  const char* name;
  std::vector<std::string> modules;
  HRESULT ok;  // S_OK or a failure
  std::vector<std::string> logs;
};

TEST_F(ManagerTest, InitNeedsTheProbeNetworkHostAndThePumpLineControlOnly) {
  // One root per case: what is not registered cannot be created.
  const InitCase cases[] = {
      {"no probe network host", {"DataAccess", "Vorn"}, E_FAIL, {"PNetHost creating interface error "}},
      {"no pump line control", {"DataAccess", "test_fake_pnethost"}, E_FAIL, {"VORND creating interface error "}},
      {"no tank or event manager",
       {"DataAccess", "test_fake_pnethost", "Vorn"},
       S_OK,
       {"TankManager creating interface error ", "EventManager creating interface error "}},
  };
  for (const InitCase& c : cases) {
    SCOPED_TRACE(c.name);
    zem::test::TempRoot root;
    // The registry store is shared by the whole process. Closing it makes the next access open the
    // one under this case's root, so modules registered for another case are not found.
    zem::os::CloseRegistryStore();
    zem::test::TestDatabase db(root);
    ASSERT_TRUE(zem::test::RegisterModules(root, c.modules));
    // This collector, not log_, gets the case's messages, because each temporary root has its own
    // LOG queue.
    zem::test::LogCollector log;
    ComPtr<CLldManager> manager = com::MakeObject<CLldManager>();
    const HRESULT hr = manager->Start(CMD_INIT);
    if (c.ok == S_OK) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(manager->State(), CLldManager::kInitialised);
    } else {
      // Any failure code will do; the E_FAIL in the table only marks the case as a failing one.
      // The state stays kCreated, where the CMD_FINI below is accepted as well.
      EXPECT_TRUE(FAILED(hr));
      EXPECT_EQ(manager->State(), CLldManager::kCreated);
    }
    for (const std::string& prefix : c.logs) {
      zem::test::LogLine line;
      EXPECT_TRUE(log.WaitForPrefix(prefix, &line)) << prefix;
      // A peer the manager can do without is reported as a warning; one that makes CMD_INIT fail
      // is reported as an error.
      EXPECT_EQ(line.priority, c.ok == S_OK ? LOG_PRI_WARNING : LOG_PRI_ERR);
    }
    manager->Stop(CMD_FINI);
    manager = nullptr;
    // The manager is released and the store closed while root still exists; root and db go at the
    // end of the pass.
    zem::os::CloseRegistryStore();
  }
}

TEST_F(ManagerTest, QueueLogsFromTheTwentyFirstRecordAndDropsPastItsSlots) {
  CLldInputQueue queue;
  // Three producers at once, as the three peers' threads push.
  std::vector<std::thread> producers;
  std::atomic<int> accepted{0};
  for (int p = 0; p < 3; ++p)
    producers.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        LldInput r;
        r.type = kInputVlldData;
        accepted += queue.Push(r) ? 1 : 0;
      }
    });
  for (auto& t : producers) t.join();
  // Three threads push 50 records each, 150 in all, and nothing is popped meanwhile. Whatever the
  // interleaving, 127 fit and 150 - 127 = 23 are refused.
  EXPECT_EQ(accepted.load(), 127);
  EXPECT_EQ(queue.Size(), 127u);
  // Waits for the message of all 23 refusals before the counts below are read, since log records
  // reach the collector with a delay.
  ASSERT_TRUE(log_.WaitFor("PutData() called but LLD buffer is full", std::chrono::seconds(5), 23));
  EXPECT_EQ(log_.Count("LLD cyclic buffer is full"), 23);
  // Checks both sides of each threshold: 20 elements log nothing, 21 to 24 log as information, and
  // from 25 on the record is a warning.
  EXPECT_EQ(log_.PriorityOf("LLD has 21 elements in input queue"), LOG_PRI_INFO);
  EXPECT_EQ(log_.PriorityOf("LLD has 24 elements in input queue"), LOG_PRI_INFO);
  EXPECT_EQ(log_.PriorityOf("LLD has 25 elements in input queue"), LOG_PRI_WARNING);
  EXPECT_EQ(log_.Count("LLD has 20 elements in input queue"), 0);
  // Empties exactly what was accepted, so that the next Pop meets an empty queue, returns nothing
  // and logs it.
  for (int i = 0; i < 127; ++i) ASSERT_TRUE(queue.Pop());
  EXPECT_FALSE(queue.Pop());
  EXPECT_TRUE(log_.WaitFor("GetData() called but LLD buffer is empty"));
}

TEST_F(ManagerTest, OnlyTheRereadBitsOfOnChangeReadThePumpLine) {
  Peers();
  Line();
  OffSignal();
  Lim(kLim);
  ASSERT_EQ(vornd_->Reload(), S_OK);
  ASSERT_EQ(Manager().Start(CMD_INIT), S_OK);  // no worker: the queue keeps what is pushed
  const std::pair<std::int32_t, std::int32_t> calls[] = {
      {1, 0x40000000}, {0, 0x20000001}, {1, 0x40000001}, {1, 0x20000000}, {1, 0x2}, {7, 0x1}};
  std::vector<std::size_t> queued;
  for (const auto& [id, status] : calls) {
    Manager().OnVornChange(id, status);
    // The sizes are running totals, as nothing takes records out: a call that is ignored repeats
    // the number before it.
    queued.push_back(Manager().QueuedRecords());
  }
  // Line 7 does not exist: "Getting STP line 7 error." and no record.
  EXPECT_EQ(queued, (std::vector<std::size_t>{0, 0, 1, 2, 3, 3}));
  EXPECT_TRUE(log_.WaitFor("Getting STP line 7 error."));
}

// Silent inputs are read again by the worker: the sensor and the pump line of every line
// whose input timed out, once per time-out.
TEST_F(ManagerTest, TimedOutInputsOfEveryLineAreReadAgain) {
  Peers();
  Line(1, 1);
  // The second line has its own tank and a sensor address 0x10 higher, so reading the devices of
  // one line cannot bring up the other.
  Line(2, 2, kSensor + 0x10);
  OffSignal();
  Lim(kLim);
  Lim(kLim + 0x1000);
  Vlld(kSensor, {11, 12, 40000, 50000, 60000, 70000});
  Vlld(kSensor + 0x10, {11, 12, 40000, 50000, 60000, 70000});
  ASSERT_EQ(vornd_->Reload(), S_OK);
  ASSERT_EQ(Manager().Start(CMD_INIT), S_OK);  // no worker: passes on this thread
  // 59 s is still within the time-out and 59 + 2 = 61 s is past it, so the two passes enclose the
  // limit from both sides.
  AdvanceS(59);
  Manager().TimeoutPass();
  EXPECT_EQ(Manager().LineById(1)->State(), kLineCreated) << "before the time-out nothing is read";
  EXPECT_EQ(Manager().LineById(2)->State(), kLineCreated);
  AdvanceS(2);
  Manager().TimeoutPass();
  // Each line has had its sensor and its pump line read.
  EXPECT_TRUE(log_.WaitFor("LLD 1 is working. Devices detected."));
  EXPECT_TRUE(log_.WaitFor("LLD 2 is working. Devices detected."));
  EXPECT_NE(Manager().LineById(2)->State(), kLineCreated);
  // The clock has not moved since the pass, so these hold only if the fresh input restarted the
  // timers. One line is checked for its sensor, the other for its pump line.
  EXPECT_FALSE(Manager().LineById(1)->VlldInputExpired()) << "restarted";
  EXPECT_FALSE(Manager().LineById(2)->VornInputExpired());
}

// record tells whether the parameters are enough to queue an input record; without one the line
// keeps its zeros.
struct ParameterCase {
  std::vector<std::int32_t> parameters;
  bool record;
  double b01, b02, b30, zeroOffset;  // as ILldLine::Parameters gives them
};

TEST_F(ManagerTest, SensorParametersAreScaledByTheirCount) {
  Peers();
  Line();
  ASSERT_EQ(Manager().Start(CMD_INIT), S_OK);
  // Values are divided by 10000, and the count decides which is which. With six, 40000 gives the
  // zero offset 4.0, then 50000, 60000 and 70000 give b01, b02 and b30. With four, 52000 is b02 =
  // 5.2 and the other two stay 0. Three are too few. The leading 11 and 12 show up in none of the
  // results.
  const ParameterCase cases[] = {
      {{11, 12, 40000, 50000, 60000, 70000}, true, 5.0, 6.0, 7.0, 4.0},
      {{11, 12, 40000, 52000}, true, 0.0, 5.2, 0.0, 4.0},
      {{11, 12, 30000}, false, 0.0, 0.0, 0.0, 0.0},
  };
  for (const ParameterCase& c : cases) {
    SCOPED_TRACE(c.parameters.size());
    // A new manager for each case starts from zeros; with a shared one, the last case would still
    // show the 4.0 of the case before.
    ComPtr<CLldManager> manager = com::MakeObject<CLldManager>();
    ASSERT_EQ(manager->Start(CMD_INIT), S_OK);
    Vlld(kSensor, c.parameters);
    // The identity status leads the manager to fetch the sensor's parameters. They wait in the
    // queue until SignalPass hands them to the line.
    manager->OnVlldData(kSensor, static_cast<std::int32_t>(pnet::PNET_DATA_IDENTITY));
    EXPECT_EQ(manager->QueuedRecords(), c.record ? 1u : 0u);
    manager->SignalPass();
    com::Variant b01, b02, b30, zero;
    ASSERT_EQ(manager->LineById(1)->Parameters(&b01, &b02, &b30, &zero), S_OK);
    EXPECT_DOUBLE_EQ(b01.r8(), c.b01);
    EXPECT_DOUBLE_EQ(b02.r8(), c.b02);
    EXPECT_DOUBLE_EQ(b30.r8(), c.b30);
    EXPECT_DOUBLE_EQ(zero.r8(), c.zeroOffset);
    manager->Stop(CMD_FINI);
  }
}

TEST_F(ManagerTest, RecordsForUnknownLinesOrSensorsChangeNothing) {
  Peers();
  Line();
  ASSERT_EQ(Manager().Start(CMD_INIT), S_OK);
  LldInput r;
  r.type = kInputVlldParameters;
  r.id = kSensor + 1;
  r.parameters.zeroOffset = 1.0;
  Manager().Push(r);
  // Only the type changes, so the log message shows the sensor address kSensor + 1 under the label
  // LineId.
  r.type = 9;
  Manager().Push(r);
  Manager().SignalPass();
  EXPECT_TRUE(log_.WaitFor("LLD recived UNKNOW TYPE of data (Type 9, LineId " + std::to_string(kSensor + 1) + " )"));
  com::Variant b01, b02, b30, zero;
  ASSERT_EQ(Manager().LineById(1)->Parameters(&b01, &b02, &b30, &zero), S_OK);
  EXPECT_EQ(zero.r8(), 0.0);
  EXPECT_EQ(Manager().LineById(1)->State(), kLineCreated);
}

TEST_F(ManagerTest, TimedLeakTestRequestReachesTheLinesOfItsTank) {
  Peers();
  Line(1, 1);
  Line(2, 2, kSensor + 0x10);
  Run();
  tankFake_->FireNewTankTLTRequest(2, 1);
  ASSERT_TRUE(tankFake_->WaitIdle());
  // The worker is running and may change the line at any moment, so the status is read under the
  // manager's lock.
  auto status = [&](int line) {
    std::lock_guard lock(*Manager().Lock());
    return Manager().LineById(line)->TimedLeakTestStatus();
  };
  EXPECT_TRUE(zem::test::WaitUntil([&] { return status(2) == 1; }));
  EXPECT_EQ(status(1), -1) << "not fetched yet";
}

TEST_F(ManagerTest, LineActivityHoldsItsTankActiveForFiveMinutes) {
  Peers();
  Line();
  ASSERT_EQ(Manager().Start(CMD_INIT), S_OK);
  std::int32_t active = -1;
  ASSERT_EQ(Manager().IsTankActive(1, &active), S_OK);
  EXPECT_EQ(active, 0);
  LldInput on;
  on.type = kInputPumpLine;
  on.id = 1;
  // Only energize is set; that alone makes the line, and with it tank 1, active.
  on.pumpLine = {false, true, true, 0};
  Manager().Push(on);
  Manager().SignalPass();
  Manager().IsTankActive(1, &active);
  EXPECT_EQ(active, 1);
  LldInput off = on;
  off.pumpLine.energize = false;
  Manager().Push(off);
  Manager().SignalPass();
  Manager().IsTankActive(1, &active);
  EXPECT_EQ(active, 1) << "held";
  // The hold of 300 s runs from the switch-off: 299 s is inside it, 299 + 2 = 301 s is past it.
  // With no worker, expiry takes effect only in a pass, so SignalPass is called even though the
  // queue is empty.
  AdvanceS(299);
  Manager().SignalPass();
  Manager().IsTankActive(1, &active);
  EXPECT_EQ(active, 1);
  AdvanceS(2);
  Manager().SignalPass();
  Manager().IsTankActive(1, &active);
  EXPECT_EQ(active, 0);
  // Two events for the whole sequence: the switch-off and the passes during the hold announce
  // nothing.
  EXPECT_EQ(sink_->Events(), (Strings{"TankActivity 1 1", "TankActivity 1 0"}));
  Manager().IsTankActive(9, &active);
  EXPECT_EQ(active, 0) << "a tank without lines";
}

TEST_F(ManagerTest, ReloadKeepsTheLinesAndAnnouncesEveryTankActive) {
  Peers();
  Line(1, 1);
  Run();
  // Keeping this reference also makes the comparison below sound: had the line been replaced, the
  // old object would still occupy its address and the new one could not reuse it.
  ComPtr<ILldLine> before;
  ASSERT_EQ(Manager().get_ById(1, before.put()), S_OK);
  Line(2, 4, kSensor + 0x10);
  ASSERT_EQ(Manager().Reload(), S_OK);
  EXPECT_TRUE(log_.WaitFor("lld: reload"));
  std::int32_t n = 0;
  ASSERT_EQ(Manager().NumberOfLines(&n), S_OK);
  EXPECT_EQ(n, 2);
  ComPtr<ILldLine> after;
  ASSERT_EQ(Manager().get_ById(1, after.put()), S_OK);
  EXPECT_EQ(before.get(), after.get()) << "updated in place";
  // No pump has run, yet both tanks are announced active, including tank 4, which came with the
  // new line.
  EXPECT_TRUE(sink_->WaitFor("TankActivity 1 1"));
  EXPECT_TRUE(sink_->WaitFor("TankActivity 4 1"));
  ComPtr<ILldLine> line;
  EXPECT_EQ(Manager().get_ById(3, line.put()), E_INVALIDARG);
  EXPECT_FALSE(line);
  EXPECT_EQ(Manager().get_Line(2, line.put()), DISP_E_BADINDEX);
  EXPECT_EQ(Manager().get_Line(1, line.put()), S_OK);
  std::int32_t id = 0;
  line->get_Id(&id);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(Manager().ClearLeakAlarm(12345), E_INVALIDARG);
}

TEST_F(ManagerTest, AlarmsAndRunningReportsOfRemovedLinesAreClosed) {
  Peers();
  Line(1, 1);
  // Line 9 is gone; its open alarm and running report stay behind.
  db_->Exec("INSERT INTO tb_alarm (alm_id, alm_class, alm_signal, alm_object, alm_objectid, alm_state,"
            " alm_occurs_ct) VALUES (70, 4, 25, 3, 9, 1, 1000)");
  db_->Exec("INSERT INTO tb_lleakreport (rpt_id, rpt_lldid, rpt_type, rpt_rate, rpt_leak_status)"
            " VALUES (80, 9, 8, 5, 7), (81, 1, 8, 6, 7)");
  // The restart has to come before the manager's CMD_INIT, because that is where leftover alarms
  // are closed through the event manager.
  events_->Stop(CMD_FINI);
  ASSERT_EQ(events_->Start(CMD_INIT), S_OK);  // the event manager reads the alarm
  ASSERT_EQ(Manager().Start(CMD_INIT), S_OK);
  EXPECT_EQ(Scalar("SELECT alm_state FROM tb_alarm WHERE alm_id = 70"), "2");
  EXPECT_EQ(Scalar("SELECT rpt_leak_status FROM tb_lleakreport WHERE rpt_id = 80"), "6");
  EXPECT_EQ(Scalar("SELECT rpt_leak_status FROM tb_lleakreport WHERE rpt_id = 81"), "7") << "a line that exists";
}

// NewTest is fired once the manager's lock is free: a sink that asks another thread to
// read the manager from its handler is answered.
TEST_F(ManagerTest, NewTestReachesASinkOutsideTheManagersLock) {
  Peers();
  Line();
  ASSERT_EQ(Manager().Start(CMD_INIT), S_OK);  // no worker: passes on this thread
  std::atomic<int> answered{0}, fired{0};
  class CallingSink final : public com::Object<CallingSink, _ILldManagerEvents> {
   public:
    CallingSink(CLldManager* m, std::atomic<int>* answered, std::atomic<int>* fired)
        : m_(m), answered_(answered), fired_(fired) {}
    HRESULT NewCalibration(std::int32_t) override { return S_OK; }
    HRESULT NewTest(std::int32_t, std::int32_t result) override {
      if (result == kResultLeak) ++*fired_;
      // The call must come from another thread: with a lock that its owner may take again, a call
      // from this one would succeed even if the lock were held.
      auto other = std::async(std::launch::async, [this] {
        std::int32_t n = 0;
        return m_->NumberOfLines(&n) == S_OK && n == 1;
      });
      if (other.wait_for(std::chrono::seconds(3)) == std::future_status::ready && other.get()) ++*answered_;
      return S_OK;
    }
    HRESULT TankActivity(std::int32_t, std::int32_t) override { return S_OK; }

   protected:
    ~CallingSink() override = default;

   private:
    // Plain pointers: the manager holds the sink while it is advised, so a counted reference back
    // would tie the two in a cycle. The sink is unadvised before the counters go out of scope.
    CLldManager* m_;
    std::atomic<int>* answered_;
    std::atomic<int>* fired_;
  };
  ComPtr<CallingSink> sink = com::MakeObject<CallingSink>(&Manager(), &answered, &fired);
  DWORD cookie = 0;
  ASSERT_EQ(com::AdviseSink(Manager().Identity(), sink->Identity(), _ILldManagerEvents::kIid, &cookie), S_OK);
  // The line needs a pump line record as well as readings before it counts its devices as
  // detected, so an idle pump at its master is reported first.
  LldInput pump;
  pump.type = kInputPumpLine;
  pump.id = 1;
  pump.pumpLine = {false, false, true, 0};
  Manager().Push(pump);
  // 25 readings, 10 s apart, span 240 s from first to last, enough for the line to start the
  // catastrophic test, settle and reach its result.
  for (int i = 0; i < 25; ++i) {
    LldInput r;
    r.type = kInputVlldData;
    r.id = kSensor;
    r.vlld.level = 45000;  // above the catastrophic limit
    r.vlld.measureTime = i * 100;
    Manager().Push(r);
    Manager().SignalPass();
    AdvanceS(10);
  }
  EXPECT_EQ(Manager().LineById(1)->State(), kLineLeak);
  // Fired once for all 25 readings: a line already in kLineLeak does not report the same leak
  // again with the next one.
  EXPECT_EQ(fired.load(), 1);
  EXPECT_EQ(answered.load(), 1);
  EXPECT_TRUE(sink_->WaitFor("NewTest 1 1"));
  com::UnadviseSink(Manager().Identity(), _ILldManagerEvents::kIid, cookie);
}

TEST_F(ManagerTest, ACatastrophicTestSwitchesThePumpThroughTheLimRelay) {
  Peers();
  Line();
  OffSignal();
  Lim(kLim);
  Vlld(kSensor, {11, 12, 40000, 50000, 60000, 70000});
  ASSERT_EQ(vornd_->Reload(), S_OK);
  Run();
  // Drops whatever was written during start-up, so a relay command found later was caused by the
  // events fired below.
  pnet_->ClearPuts();
  // The LIM reports: the pump line selects its segment and tells the line leak detection.
  ASSERT_EQ(pnet_->Fire(DISPID_PNET_ONDATALIM, kLim, 0x20000001), S_OK);
  ASSERT_TRUE(log_.WaitFor("vornd: line 1 base stp policy"));
  ASSERT_EQ(pnet_->Fire(DISPID_PNET_ONDATAVLLD, kSensor, 0x40000001), S_OK);
  ASSERT_TRUE(log_.WaitFor("LLD 1 is working. Devices detected.", std::chrono::seconds(15)));
  // Each reading runs the cycle: the algorithm asks for the pump, the line energizes it.
  const bool relay = zem::test::WaitUntil(
      [&] {
        pnet_->Fire(DISPID_PNET_ONDATAVLLD, kSensor, 1);
        pnet_->WaitIdle();
        // Only the start of the text is compared, so a relay write of any value to this LIM
        // counts.
        for (const std::string& p : pnet_->Puts())
          if (p.rfind("LIM 501000 RelayState", 0) == 0) return true;
        return false;
      },
      std::chrono::seconds(20));
  EXPECT_TRUE(relay);
  ComPtr<ILldLine> line;
  ASSERT_EQ(Manager().get_ById(1, line.put()), S_OK);
  std::int32_t state = 0;
  line->get_State(&state);
  // The test never advances the manual clock itself, so no settle time runs out between the relay
  // write and this read, and the line is still in the catastrophic test.
  EXPECT_EQ(state, kLineCatastrophic);
}

}  // namespace
}  // namespace zem::lld::test
