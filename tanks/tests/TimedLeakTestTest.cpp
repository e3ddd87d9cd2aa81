// The timed leak test on a live tank: requests and their refusals, the start gate, the
// rows read back, the verdict's priority orders, the events 24 and 25, the store
// failures, a test across a restart and a wall-clock change during a test.
#include "tanks/TankEvents.h"
#include "tanks/ThresholdAlarms.h"
#include "tanks/tests/TimedLeakTestSupport.h"

namespace zem::tanks::test {
namespace {

constexpr double kHalf = 15000.0;  // half the seeded tank's capacity

class TimedLeakTestTest : public TimedLeakTestFixture {
 protected:
  // Types 1 and 2 of one hour at 40 % and 45 %, no delays.
  CTankManager& Ready(int delaySeconds = 0, double threshold1 = 0.37854118) {
    SeedTank({{1, 40.0}, {2, 45.0}}, delaySeconds, threshold1);
    CTankManager& m = StartManager();
    clock_->AdvanceMs(1000);
    Probe(m, kHalf);
    return m;
  }
  // Runs a requested test from its start to its end at these volumes; the start's time.
  ZEMTIME_CZEMTIME RunTest(CTankManager& m, double startVolume, double endVolume, int minutes = 60) {
    MinuteStep(m);
    const ZEMTIME_CZEMTIME started = GetClassZEMTime();
    EXPECT_NE(Status(m) & kStatusTestRunning, 0u);
    Minutes(m, minutes - 1, startVolume);
    Minutes(m, 1, endVolume);
    return started;
  }
};

TEST_F(TimedLeakTestTest, ATimedTestStoresItsStartRowAndItsVerdict) {
  CTankManager& m = Ready();
  ASSERT_EQ(Client(m)->RunTimedLeakTest(1), S_OK);
  EXPECT_EQ(Events("NewTankTLTRequest"), (std::vector<std::string>{"NewTankTLTRequest 1 1"}));
  MinuteStep(m);
  const ZEMTIME_CZEMTIME started = GetClassZEMTime();
  EXPECT_EQ(Report("rpt_leak_status || ':' || rpt_ends_ct || ':' || rpt_type || ':' || rpt_rate"), "7:0:1:2");
  EXPECT_EQ(Report("rpt_occurs_ct"), std::to_string(started.system.Value()));
  EXPECT_DOUBLE_EQ(ReportValue("rpt_bgn_tnk_volume_pc"), 0.5);
  EXPECT_DOUBLE_EQ(ReportValue("rpt_bgn_wtr_level"), 0.0);
  EXPECT_EQ(Report("coalesce(rpt_end_prd_level, 'null') || coalesce(rpt_leak_volume, 'null')"), "nullnull");
  EXPECT_EQ(Alarms(), "24:1:4");
  EXPECT_EQ(Events("NewTankTLTRequest"), (std::vector<std::string>{"NewTankTLTRequest 1 1"}));
  Minutes(m, 59, kHalf);
  EXPECT_NE(Status(m) & kStatusTestRunning, 0u);
  Minutes(m, 1, kHalf - 0.3);
  EXPECT_EQ(Status(m) & kStatusTestRunning, 0u);
  const std::string rowId = Report("rpt_id");
  EXPECT_EQ(Report("rpt_leak_status || ':' || rpt_ends_ct"),
            "0:" + std::to_string(started.system.Value() + 3600ull * kZemTimeUnitsPerSecond));
  EXPECT_NEAR(ReportValue("rpt_leak_volume"), 0.3, 1e-6);
  EXPECT_DOUBLE_EQ(ReportValue("rpt_bgn_wtr_level"), 0.0);  // kept from the start
  EXPECT_DOUBLE_EQ(ReportValue("rpt_end_wtr_level"), 0.0);
  EXPECT_NEAR(ReportValue("rpt_end_tnk_volume_pc"), (kHalf - 0.3) / 30000.0, 1e-9);
  EXPECT_DOUBLE_EQ(ReportValue("rpt_leak_threshold"), 0.37854118);
  EXPECT_EQ(Alarms(), "24:2:4");
  std::vector<std::string> events = Events("New");
  std::erase_if(events, [](const std::string& e) { return e.rfind("NewData", 0) == 0; });
  EXPECT_EQ(events, (std::vector<std::string>{"NewReport 1 16 " + rowId, "NewTankTLTRequest 1 0"}));
  for (int record : {23, 24, 25}) EXPECT_EQ(Records(record).size(), 1u) << record;
  EXPECT_NE(Records(25)[0].find(";1;15.000000;"), std::string::npos) << Records(25)[0];
}

TEST_F(TimedLeakTestTest, RefusedRequestsAreAnsweredAndLeaveTheTankIdle) {
  struct Case {
    std::int32_t type;
    std::int16_t duration;     // of the requested type
    std::int32_t capability;   // of the probe
    HRESULT result;
    const char* log;
  };
  const Case cases[] = {
      {11, 60, 0x6, E_INVALIDARG, nullptr},
      {3, 60, 0x6, E_INVALIDARG, nullptr},
      {1, 0, 0x6, E_UNEXPECTED, "Tank 1 TLT type 1 is requested but leak test duration is 0"},
      {2, -5, 0x6, E_UNEXPECTED, "Tank 1 TLT type 2 is requested but leak test duration is 0"},
      {1, 60, 0x4, E_FAIL, "Tank 1 TLT is requested but tank doesn't support this test"},
  };
  CTankManager& m = Ready();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Probe(m, kHalf, 15.0, c.capability);
    OnTank(m, [&](CTank& t) {
      t.Setup().timedLeakTestDuration = t.Setup().volumetricLeakTestDuration = c.duration;
      return 0;
    });
    log_->Clear();
    EXPECT_EQ(Client(m)->RunTimedLeakTest(c.type), c.result);
    SyncLog();
    if (c.log) {
      EXPECT_EQ(log_->TextsStartingWith(c.log).size(), 1u);
    }
    EXPECT_TRUE(Events("NewTankTLTRequest").empty());
    std::uint32_t type = 7;
    ComPtr<ITank> tank = Client(m);
    EXPECT_EQ(tank->get_DataTLTType(&type), S_OK);
    EXPECT_EQ(type, 0u);
    MinuteStep(m);
    EXPECT_EQ(Status(m) & kStatusTestRunning, 0u);
  }
  EXPECT_EQ(Report("rpt_id"), "");
}

TEST_F(TimedLeakTestTest, ANewRequestEndsTheRunningTestAndAStopWithdrawsARequest) {
  CTankManager& m = Ready();
  ComPtr<ITank> tank = Client(m);
  ASSERT_EQ(tank->RunTimedLeakTest(2), S_OK);
  MinuteStep(m);
  Minutes(m, 5, kHalf);
  Events("");
  // A new request while a test runs: that test ends interrupted, the new one waits.
  ASSERT_EQ(tank->RunTimedLeakTest(1), S_OK);
  EXPECT_EQ(Report("rpt_type || ':' || rpt_leak_status"), "2:6");
  std::vector<std::string> events = Events("New");
  std::erase_if(events, [](const std::string& e) { return e.rfind("NewData", 0) == 0; });
  EXPECT_EQ(events, (std::vector<std::string>{"NewReport 1 16 " + Report("rpt_id"), "NewTankTLTRequest 1 0",
                                              "NewTankTLTRequest 1 1"}));
  EXPECT_EQ(Status(m) & kStatusTestRunning, 0u);
  std::uint32_t type = 0;
  ASSERT_EQ(tank->DataUpdate(), S_OK);
  EXPECT_EQ(tank->get_DataTLTType(&type), S_OK);
  EXPECT_EQ(type, 1u);
  // Withdrawn before it started: nothing is stored.
  EXPECT_EQ(tank->StopTimedLeakTest(0), S_OK);
  EXPECT_EQ(Events("NewTankTLTRequest"), (std::vector<std::string>{"NewTankTLTRequest 1 0"}));
  MinuteStep(m);
  EXPECT_EQ(Status(m) & kStatusTestRunning, 0u);
  EXPECT_EQ(Report("rpt_leak_status"), "6");
  // A stop of a running test stores it interrupted.
  ASSERT_EQ(tank->RunTimedLeakTest(1), S_OK);
  MinuteStep(m);
  Minutes(m, 2, kHalf);
  EXPECT_EQ(tank->StopTimedLeakTest(0), S_OK);
  EXPECT_EQ(Report("rpt_type || ':' || rpt_leak_status"), "2:6|1:6");
  EXPECT_EQ(Status(m) & kStatusTestRunning, 0u);
  EXPECT_EQ(Alarms(), "24:2:4,24:2:4");
}

TEST_F(TimedLeakTestTest, ARequestWaitsForTheProbeAndForTheDeliveryEnd) {
  CTankManager& m = Ready();
  OnTank(m, [](CTank& t) {
    t.Calculated().SetProbeUpTime(CZemTime(GetClassContinueTime().Value() - 100ull * kZemTimeUnitsPerSecond));
    return 0;
  });
  ASSERT_EQ(Client(m)->RunTimedLeakTest(1), S_OK);
  MinuteStep(m);
  EXPECT_EQ(Status(m) & kStatusTestRunning, 0u);
  clock_->AdvanceMs(49000);
  MinuteStep(m);
  EXPECT_EQ(Status(m) & kStatusTestRunning, 0u);
  clock_->AdvanceMs(1000);  // 150 s
  MinuteStep(m);
  EXPECT_NE(Status(m) & kStatusTestRunning, 0u);
  ASSERT_EQ(Client(m)->StopTimedLeakTest(0), S_OK);

  ASSERT_EQ(Client(m)->RunTimedLeakTest(1), S_OK);
  auto delivery = [&](bool on) {
    OnTank(m, [&](CTank& t) {
      TankCalculatedState& c = t.Calculated();
      c.SetDataStatus(on ? c.DataStatus() | kStatusDelivery : c.DataStatus() & ~kStatusDelivery);
      return 0;
    });
  };
  delivery(true);
  for (int k = 0; k < 3; ++k) {
    clock_->AdvanceMs(60000);
    MinuteStep(m);
    EXPECT_EQ(Status(m) & kStatusTestRunning, 0u);
  }
  delivery(false);
  MinuteStep(m);
  EXPECT_NE(Status(m) & kStatusTestRunning, 0u);
}

// The verdict of a test that ends now, by its condition flags, its loss, how late its
// end comes and its start volume: both priority orders and the threshold's edge.
TEST_F(TimedLeakTestTest, TheVerdictFollowsItsPriorityOrdersAndTheThreshold) {
  struct Case {
    std::uint32_t flags;
    double loss;  // over the hour, in litres
    std::int32_t lateSeconds = 0;
    double startFraction = 0.5;
    bool endTemperature = true;
    std::uint32_t status;
  };
  const Case cases[] = {
      // aborted: 0x10, 0x4, 0x8, 0x2, 0x1, none
      {.flags = 0x801F, .loss = 0.0, .status = 3},
      {.flags = 0x800F, .loss = 0.0, .status = 10},
      {.flags = 0x800B, .loss = 0.0, .status = 9},
      {.flags = 0x8003, .loss = 0.0, .status = 8},
      {.flags = 0x8001, .loss = 0.0, .status = 2},
      {.flags = 0x8000, .loss = 0.0, .status = 6},
      // completed at the threshold or above: 0x2, 0x1, 0x8, 0x4, none
      {.flags = 0xF, .loss = 1.0, .status = 8},
      {.flags = 0xD, .loss = 1.0, .status = 2},
      {.flags = 0xC, .loss = 1.0, .status = 9},
      {.flags = 0x4, .loss = 1.0, .status = 10},
      {.flags = 0x0, .loss = 1.0, .status = 1},
      // below it: passed whatever the bits
      {.flags = 0xF, .loss = 0.25, .status = 0},
      // |rate| against |threshold|: equal and a gain at it are leaks
      {.flags = 0x0, .loss = 0.375, .status = 1},
      {.flags = 0x0, .loss = -0.375, .status = 1},
      {.flags = 0x0, .loss = -0.25, .status = 0},
      // the volume at the start below P; no temperature at the end
      {.flags = 0x0, .loss = 0.25, .startFraction = 0.3, .status = 3},
      {.flags = 0x0, .loss = 0.25, .endTemperature = false, .status = 4},
      // the timing check: up to 180 s late, never before the planned end
      {.flags = 0x0, .loss = 0.25, .lateSeconds = 180, .status = 0},
      {.flags = 0x0, .loss = 0.25, .lateSeconds = 181, .status = 6},
      {.flags = 0x0, .loss = 0.25, .lateSeconds = -60, .status = 6},
  };
  CTankManager& m = Ready(0, 0.375);
  ASSERT_EQ(Client(m)->RunTimedLeakTest(1), S_OK);
  MinuteStep(m);
  ASSERT_NE(Status(m) & kStatusTestRunning, 0u);
  clock_->AdvanceMs(3600000);
  Probe(m, kHalf);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << Hex(c.flags) << " loss " << c.loss);
    CTankManager::TankListLock lock(m);
    CTank& tank = m.TankAt(0);
    TankCalculatedState& calc = tank.Calculated();
    const ZEMTIME_CZEMTIME end = GetClassZEMTime();
    TimedLeakTestRecord r = calc.TestRecord();
    r.start.system = CZemTime(end.system.Value() - 3600ull * kZemTimeUnitsPerSecond);
    r.startVolume = c.startFraction * 30000.0;
    r.startCompensated = CompensatedTankVolume(tank) + c.loss;
    calc.SetAlarmBits(c.flags);
    calc.SetTestEndTime(CZemTime(end.system.Value() - static_cast<std::int64_t>(c.lateSeconds) * kZemTimeUnitsPerSecond));
    const double temperature = tank.Measurement().averageTemperature;
    if (!c.endTemperature) tank.Measurement().averageTemperature = kNoValue;
    EXPECT_EQ(EvaluateTimedLeakTest(m, tank, r, end), 1);
    tank.Measurement().averageTemperature = temperature;
    EXPECT_EQ(r.status, c.status);
    if (c.status == 1 && c.flags == 0) {
      EXPECT_DOUBLE_EQ(r.leakRate, c.loss);
    }
  }
  // Without a start row nothing is judged.
  CTankManager::TankListLock lock(m);
  CTank& tank = m.TankAt(0);
  tank.Calculated().SetTestReportRowId(0);
  TimedLeakTestRecord r = tank.Calculated().TestRecord();
  EXPECT_EQ(EvaluateTimedLeakTest(m, tank, r, GetClassZEMTime()), 0);
}

// A leak opens event 25; a passed test of a matching type or EndTimedLeakAlarm ends it,
// a passed timed test leaves a volumetric test's alarm open.
TEST_F(TimedLeakTestTest, TheLeakAlarmBelongsToTheTestTypeThatRaisedIt) {
  CTankManager& m = Ready();
  ComPtr<ITank> tank = Client(m);
  auto endAlarm = [&] { return OnTank(m, [](CTank& t) { return EndTimedLeakAlarm(t); }); };
  ASSERT_EQ(tank->RunTimedLeakTest(2), S_OK);
  RunTest(m, kHalf, kHalf - 0.4);
  EXPECT_EQ(Report("rpt_leak_status"), "1");
  EXPECT_NE(Status(m) & kStatusLeakDetected, 0u);
  EXPECT_EQ(Alarms("25"), "25:1:4");
  EXPECT_EQ(db_->Scalar("SELECT alm_link FROM tb_alarm WHERE alm_signal = 25"), Report("rpt_id"));
  ASSERT_EQ(tank->RunTimedLeakTest(1), S_OK);
  RunTest(m, kHalf, kHalf - 0.1);
  EXPECT_EQ(Report("rpt_leak_status"), "1|0");
  EXPECT_EQ(Alarms("25"), "25:1:4");
  EXPECT_EQ(endAlarm(), 2);
  EXPECT_EQ(Alarms("25"), "25:1:4");
  ASSERT_EQ(tank->RunTimedLeakTest(2), S_OK);
  RunTest(m, kHalf, kHalf);
  EXPECT_EQ(Alarms("25"), "25:2:4");
  EXPECT_EQ(Status(m) & kStatusLeakDetected, 0u);
  // A timed test's leak: ended by EndTimedLeakAlarm.
  ASSERT_EQ(tank->RunTimedLeakTest(1), S_OK);
  RunTest(m, kHalf, kHalf - 0.4);
  EXPECT_EQ(Alarms("25"), "25:2:4,25:1:4");
  EXPECT_EQ(endAlarm(), 0);
  EXPECT_EQ(Alarms("25"), "25:2:4,25:2:4");
  EXPECT_EQ(endAlarm(), 1);
  EXPECT_EQ(Status(m) & kStatusLeakDetected, 0u);
  EXPECT_EQ(Alarms("24"), "24:2:4,24:2:4,24:2:4,24:2:4");
}

// The rules name the store's own table and columns, so the event manager's calls pass.
TEST_F(TimedLeakTestTest, AStartThatIsNotStoredIsLoggedAndTriedAgain) {
  struct Case {
    const char* rule;
    const char* log;
  };
  const Case cases[] = {
      {"OpenTable 0 0x80004005 tb_tleakreport", "CTank::StoreTimedLeakTestStart id: 1 - not stored -4"},
      {"put_ValueDouble 0 0x80004005 rpt_bgn_prd_level", "CTank::StoreTimedLeakTestStart id: 1 - not stored -6"},
      {"get_ValueInteger 0 0x80004005 rpt_id", "CTank::StoreTimedLeakTestStart id: 1 - not stored -6"},
  };
  ASSERT_TRUE(zem::test::RegisterModules(*root_, {"test_fake_failing_dataaccess"}));
  CTankManager& m = Ready();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    ASSERT_EQ(Client(m)->RunTimedLeakTest(1), S_OK);
    Events("");
    root_->WriteFile("fail-dataaccess.txt", std::string(c.rule) + "\n");
    log_->Clear();
    MinuteStep(m);
    SyncLog();
    EXPECT_EQ(log_->TextsStartingWith(c.log).size(), 1u);
    EXPECT_EQ(Status(m) & kStatusTestRunning, 0u);
    EXPECT_TRUE(Events("NewTankTLTRequest").empty());
    root_->WriteFile("fail-dataaccess.txt", "");
    clock_->AdvanceMs(60000);
    MinuteStep(m);
    EXPECT_NE(Status(m) & kStatusTestRunning, 0u);
    EXPECT_EQ(Events("NewTankTLTRequest"), (std::vector<std::string>{"NewTankTLTRequest 1 1"}));
    ASSERT_EQ(Client(m)->StopTimedLeakTest(0), S_OK);
  }
  // A row whose id was not read stays behind as running; each retry opened the event of
  // its failed start again.
  EXPECT_EQ(Report("rpt_leak_status"), "6|6|7|6");
  EXPECT_EQ(Alarms("24"), "24:2:4,24:2:4,24:2:4");
}

TEST_F(TimedLeakTestTest, AnEndThatIsNotStoredKeepsTheTestRunningAndTheRetryStoresTheVerdict) {
  ASSERT_TRUE(zem::test::RegisterModules(*root_, {"test_fake_failing_dataaccess"}));
  CTankManager& m = Ready();
  ComPtr<ITank> tank = Client(m);
  ASSERT_EQ(tank->RunTimedLeakTest(1), S_OK);
  MinuteStep(m);
  Minutes(m, 59, kHalf);
  Events("");
  root_->WriteFile("fail-dataaccess.txt", "Update 0 0x80004005\n");
  Minutes(m, 1, kHalf - 0.4);
  EXPECT_NE(Status(m) & kStatusTestRunning, 0u);
  EXPECT_EQ(Report("rpt_leak_status"), "7");
  EXPECT_EQ(Alarms(), "24:1:4");
  EXPECT_TRUE(Events("NewReport").empty());
  // A stop that cannot store answers 2: the test ends at the next step.
  EXPECT_EQ(tank->StopTimedLeakTest(0), 2);
  EXPECT_NE(Status(m) & kStatusTestRunning, 0u);
  OnTank(m, [](CTank& t) {
    t.Calculated().SetAlarmBits(t.Calculated().AlarmBits() & ~kTltAbort);
    return 0;
  });
  root_->WriteFile("fail-dataaccess.txt", "");
  Minutes(m, 1, kHalf - 0.4);
  EXPECT_EQ(Status(m) & kStatusTestRunning, 0u);
  EXPECT_EQ(Report("rpt_leak_status"), "1");
  EXPECT_EQ(Alarms(), "24:2:4,25:1:4");
  EXPECT_EQ(Events("NewReport"), (std::vector<std::string>{"NewReport 1 16 " + Report("rpt_id")}));
}

TEST_F(TimedLeakTestTest, ATestRunningAcrossARestartEndsAbortedByPowerOrProbeFailure) {
  struct Case {
    int minutesBeforeStep;
    const char* status;
  };
  const Case cases[] = {{1, "10"}, {31, "9"}};
  SeedTank({{1, 40.0}, {2, 45.0}}, 1800);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.minutesBeforeStep);
    CTankManager* m = &StartManager();
    clock_->AdvanceMs(31 * 60000LL);  // started clear of the power-failure delay
    Probe(*m, kHalf);
    ASSERT_EQ(Client(*m)->RunTimedLeakTest(1), S_OK);
    MinuteStep(*m);
    ASSERT_NE(Status(*m) & kStatusTestRunning, 0u);
    ASSERT_EQ(OnTank(*m, [](CTank& t) { return t.Calculated().AlarmBits(); }), 0u);
    clock_->AdvanceMs(60000);
    StopManager();
    m = &StartManager();
    EXPECT_EQ(OnTank(*m, [](CTank& t) { return t.Calculated().AlarmBits() & 0x8008u; }), 0x8008u);
    clock_->AdvanceMs(c.minutesBeforeStep * 60000LL);
    Probe(*m, kHalf);
    MinuteStep(*m);
    EXPECT_EQ(Status(*m) & kStatusTestRunning, 0u);
    EXPECT_EQ(db_->Scalar("SELECT rpt_leak_status FROM tb_tleakreport ORDER BY rpt_id DESC LIMIT 1"),
              std::string(c.status));
    StopManager();
  }
}

TEST_F(TimedLeakTestTest, SettingTheWallClockChangesNoGateDelayOrVerdict) {
  CTankManager& m = Ready(1800);
  ASSERT_EQ(Client(m)->RunTimedLeakTest(1), S_OK);
  clock_->AdvanceMs(1800000);  // clear of the power-failure delay
  MinuteStep(m);
  const ZEMTIME_CZEMTIME started = GetClassZEMTime();
  ASSERT_NE(Status(m) & kStatusTestRunning, 0u);
  EXPECT_EQ(OnTank(m, [](CTank& t) { return t.Calculated().AlarmBits(); }), 0u);
  Minutes(m, 20, kHalf);
  clock_->SetUtc(clock_->UtcFileTime() - 3600ull * kZemTimeUnitsPerSecond);
  Minutes(m, 20, kHalf);
  clock_->SetUtc(clock_->UtcFileTime() + 7200ull * kZemTimeUnitsPerSecond);
  Minutes(m, 19, kHalf);
  EXPECT_NE(Status(m) & kStatusTestRunning, 0u);
  Minutes(m, 1, kHalf - 0.4);
  EXPECT_EQ(Status(m) & kStatusTestRunning, 0u);
  EXPECT_EQ(Report("rpt_leak_status || ':' || rpt_ends_ct"),
            "1:" + std::to_string(started.system.Value() + 3600ull * kZemTimeUnitsPerSecond));
  EXPECT_NEAR(ReportValue("rpt_leak_volume"), 0.4, 1e-6);
}

// The activity hold's forced ends: a running test ends void at once without an
// announcement, a timed test's leak alarm is ended.
TEST_F(TimedLeakTestTest, ForcedEndsVoidTheRunningTestAndEndTheLeakAlarm) {
  CTankManager& m = Ready();
  ASSERT_EQ(Client(m)->RunTimedLeakTest(1), S_OK);
  RunTest(m, kHalf, kHalf - 0.4);
  ASSERT_EQ(Alarms("25"), "25:1:4");
  ASSERT_EQ(Client(m)->RunTimedLeakTest(1), S_OK);
  MinuteStep(m);
  Minutes(m, 5, kHalf);
  Events("");
  OnTank(m, [](CTank& t) {
    ForceEndTankEvent(t, kEventLeakTestReport);
    ForceEndTankEvent(t, kEventLeakDetected);
    return 0;
  });
  EXPECT_EQ(Report("rpt_leak_status"), "1|6");
  EXPECT_EQ(Status(m) & (kStatusTestRunning | kStatusLeakDetected), 0u);
  EXPECT_EQ(OnTank(m, [](CTank& t) { return t.Calculated().AlarmBits() | t.Calculated().TimedLeakTestType(); }), 0u);
  EXPECT_EQ(Alarms(), "24:2:4,25:2:4,24:2:4");
  EXPECT_TRUE(Events("NewTankTLTRequest").empty());
}

// The ends that finish the test whatever the store returned end its event 24 too, also
// when the end row cannot be stored; the next start reuses the row left running.
TEST_F(TimedLeakTestTest, EndsThatCannotBeStoredStillEndTheTestEvent) {
  struct Case {
    const char* name;
    bool forced;  // else a new request
    const char* alarms;
  };
  const Case cases[] = {{"forced", true, "24:2:4"}, {"new request", false, "24:2:4,24:2:4"}};
  ASSERT_TRUE(zem::test::RegisterModules(*root_, {"test_fake_failing_dataaccess"}));
  CTankManager& m = Ready();
  ComPtr<ITank> client = Client(m);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(client->RunTimedLeakTest(1), S_OK);
    MinuteStep(m);
    Minutes(m, 5, kHalf);
    ASSERT_NE(Status(m) & kStatusTestRunning, 0u);
    ASSERT_TRUE(Alarms("24").ends_with("24:1:4"));
    root_->WriteFile("fail-dataaccess.txt", "put_ValueDouble 0 0x80004005 rpt_end_prd_level\n");
    if (c.forced) {
      OnTank(m, [](CTank& t) {
        ForceEndTankEvent(t, kEventLeakTestReport);
        return 0;
      });
    } else {
      EXPECT_EQ(client->RunTimedLeakTest(1), S_OK);
    }
    root_->WriteFile("fail-dataaccess.txt", "");
    EXPECT_EQ(Status(m) & kStatusTestRunning, 0u);
    EXPECT_EQ(Alarms("24"), c.alarms);
    EXPECT_EQ(OnTank(m, [](CTank& t) { return t.Calculated().TestEventId(); }), 0);
    ASSERT_EQ(client->StopTimedLeakTest(0), S_OK);
  }
  // Each test's start row stayed running; the second start wrote into the first's row.
  EXPECT_EQ(Report("rpt_leak_status"), "7");
}

// The end of a leak test report event ends a timed test's leak alarm when the tank's
// newest passed statistical test ended after the alarm was raised.
TEST_F(TimedLeakTestTest, APassedStatisticalTestAfterTheAlarmEndsIt) {
  CTankManager& m = Ready();
  ASSERT_EQ(Client(m)->RunTimedLeakTest(1), S_OK);
  RunTest(m, kHalf, kHalf - 0.4);
  ASSERT_EQ(Alarms("25"), "25:1:4");
  auto statistical = [&](const char* occurs, const char* ends) {
    db_->Exec(std::string("INSERT INTO tb_tleakreport (rpt_tankid, rpt_type, rpt_leak_status, rpt_occurs, rpt_ends, "
                          "rpt_ends_ct) VALUES (1, 3, 0, '") + occurs + "', '" + ends + "', 5)");
  };
  statistical("2026-03-03 00:00:00", "2026-03-04 00:00:00");  // before the alarm (06:06)
  EXPECT_EQ(m.ProcessLeakReportEventEnd(24, 1, 1, 0, 0), S_OK);
  EXPECT_EQ(Alarms("25"), "25:1:4");
  statistical("2026-03-04 07:00:00", "2026-03-05 00:00:00");
  EXPECT_EQ(m.ProcessLeakReportEventEnd(24, 1, 1, 0, 0), S_OK);
  EXPECT_EQ(Alarms("25"), "25:2:4");
  EXPECT_EQ(Status(m) & kStatusLeakDetected, 0u);
}

// Without a temperature the start waits and the end is put off, each logged.
TEST_F(TimedLeakTestTest, MissingMeasurementsPutOffTheStartAndTheEnd) {
  CTankManager& m = Ready();
  ASSERT_EQ(Client(m)->RunTimedLeakTest(1), S_OK);
  Probe(m, kHalf, kNoValue);
  ASSERT_TRUE(std::isnan(OnTank(m, [](CTank& t) { return t.Measurement().averageTemperature; })));
  MinuteStep(m);
  SyncLog();
  EXPECT_EQ(log_->TextsStartingWith("tank 1 - TLT start bad data").size(), 1u);
  EXPECT_EQ(Status(m) & kStatusTestRunning, 0u);
  Probe(m, kHalf);
  MinuteStep(m);
  ASSERT_NE(Status(m) & kStatusTestRunning, 0u);
  Minutes(m, 59, kHalf);
  clock_->AdvanceMs(60000);
  Probe(m, kHalf, kNoValue);
  MinuteStep(m);
  SyncLog();
  EXPECT_EQ(log_->TextsStartingWith("tank 1 - TLT end bad data").size(), 1u);
  EXPECT_NE(Status(m) & kStatusTestRunning, 0u);
  EXPECT_EQ(Report("rpt_leak_status"), "7");
  Minutes(m, 1, kHalf);
  EXPECT_EQ(Report("rpt_leak_status"), "0");
}

}  // namespace
}  // namespace zem::tanks::test
