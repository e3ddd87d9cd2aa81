// A line driven by scripted input records and clock steps against a pump line control
// that records its commands; reports and alarms on a temporary system.db through the
// real EventUnit.
#include <gtest/gtest.h>

#include <algorithm>

#include "lld/tests/LineTestSupport.h"

namespace zem::lld::test {
namespace {

using com::ComPtr;
using Strings = std::vector<std::string>;

class LineScenario : public LineTest {};

TEST_F(LineScenario, QuietLineRunsTheCatastrophicTestAndReleasesThePump) {
  Configure();
  Load();
  Pump(false, false);
  EXPECT_EQ(State(), kLineCreated) << "the sensor has not reported yet";
  EXPECT_EQ(Commands(), Strings{});
  Reading(1000);
  EXPECT_TRUE(log_.WaitFor("LLD 1 is working. Devices detected."));
  // Released, pump off; the idle check finds the line ready and starts the catastrophic
  // test: the test request goes to the pump line.
  EXPECT_EQ(Commands(), (Strings{"Inhibit 0", "Energize 0", "TestRequest 1"}));
  EXPECT_EQ(State(), kLineCatastrophic);
  AdvanceS(10);
  Reading(1000);
  EXPECT_EQ(Commands(), Strings{"Energize 1"}) << "the algorithm switched the pump on";
  EXPECT_EQ(activityChanges_, (std::vector<std::pair<int, bool>>{{kTank, true}}));
  CatastrophicRun(1000);
  EXPECT_EQ(State(), kLineMonitoring);
  EXPECT_EQ(Commands(), (Strings{"Energize 0", "Inhibit 0", "TestRequest 0"}));
  std::int32_t result = -1;
  ComPtr<ILldLeakTest> cat;
  ASSERT_EQ(line_->get_TestCatastrophic(cat.put()), S_OK);
  ASSERT_EQ(cat->get_LastResult(&result), S_OK);
  EXPECT_EQ(result, kResultPassed);
  // A passed automatic catastrophic test writes no report and fires nothing.
  EXPECT_EQ(Scalar("SELECT count(*) FROM tb_lleakreport"), "0");
  EXPECT_TRUE(newTests_.empty());
  EXPECT_EQ(OpenAlarms(), "NULL");
}

TEST_F(LineScenario, CatastrophicLeakBlocksWithAlarmAndReportUntilClearLeakAlarm) {
  Configure();
  Load();
  DevicesUp();
  Readings(10, 1000);
  CatastrophicRun(45000);
  EXPECT_EQ(State(), kLineLeak);
  const Strings commands = Commands();
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(Strings(commands.end() - 2, commands.end()), (Strings{"Inhibit 1", "TestRequest 0"}))
      << "the leak blocks the pump";
  EXPECT_EQ(Scalar("SELECT rpt_leak_status || ';' || rpt_rate || ';' || rpt_lldid FROM tb_lleakreport"), "1;7;1");
  EXPECT_EQ(newTests_, (std::vector<std::pair<int, int>>{{kLine, kResultLeak}}));
  EXPECT_EQ(OpenAlarms(), "25");
  const std::string reportId = Scalar("SELECT rpt_id FROM tb_lleakreport");
  EXPECT_EQ(Scalar("SELECT alm_link FROM tb_alarm WHERE alm_signal = 25"), reportId);
  EXPECT_EQ(Scalar("SELECT count(*) FROM tb_alarm WHERE alm_signal = 24 AND alm_link = " + reportId), "1")
      << "the test result event";

  // Another event id changes nothing; the leak alarm's own releases the line.
  const std::int32_t eventId = line_->Alarm(kAlarmLeak).EventId();
  EXPECT_FALSE(line_->RequestClearLeak(eventId + 100));
  ASSERT_TRUE(line_->RequestClearLeak(eventId));
  Cycle();
  EXPECT_EQ(OpenAlarms(), "NULL");
  EXPECT_EQ(State(), kLineMonitoring);
  EXPECT_EQ(Commands(), Strings{"Inhibit 0"});
}

// Mend: a catastrophic measurement that got too few readings is no pass.
TEST_F(LineScenario, CatastrophicMeasurementWithoutReadingsEndsAsMalfunction) {
  Configure();
  Load();
  DevicesUp();
  Readings(10, 1000);
  Readings(130, 1000);  // settled; the short window gets no reading
  Commands();
  for (int i = 0; i < 8; ++i) {
    AdvanceS(10);
    Cycle();
  }
  EXPECT_EQ(State(), kLineMalfunction);
  zem::test::LogLine record;
  ASSERT_TRUE(log_.WaitForPrefix("#{LLD;21;1;", &record));
  EXPECT_TRUE(record.text.ends_with(";7;9}#")) << record.text;  // sensor lost (11) as event code 9
  EXPECT_EQ(OpenAlarms(), "16");
  for (const std::string& c : Commands()) EXPECT_NE(c, "Inhibit 0") << "the pump is not released";
  std::int32_t result = -1;
  ComPtr<ILldLeakTest> cat;
  ASSERT_EQ(line_->get_TestCatastrophic(cat.put()), S_OK);
  cat->get_LastResult(&result);
  EXPECT_EQ(result, 9);
  AdvanceS(10);
  Cycle();
  EXPECT_EQ(State(), kLineMalfunction) << "held while the sensor is silent";
  // The sensor reads again: the alarm ends and the line is released.
  Reading(1000);
  EXPECT_EQ(OpenAlarms(), "NULL");
  const Strings after = Commands();
  EXPECT_NE(std::find(after.begin(), after.end(), "Inhibit 0"), after.end());
}

TEST_F(LineScenario, PumpMalfunctionBlocksAndClearsWhenTheFaultIsGone) {
  Configure();
  Load();
  DevicesUp();
  Commands();
  Pump(false, false, true, kPumpLineOk, 1);  // STP_ON error of the pump line
  EXPECT_EQ(State(), kLineIdleCheck) << "the catastrophic test under way is given up";
  Commands();
  AdvanceS(1);
  Cycle();
  EXPECT_EQ(State(), kLineMalfunction);
  EXPECT_EQ(Commands(), (Strings{"Energize 0", "TestRequest 0", "TestRequest 0", "Inhibit 1"}));
  EXPECT_EQ(OpenAlarms(), "16");
  EXPECT_EQ(line_->Alarm(kAlarmMalfunction).Code(), kAlgErrPumpOn);
  EXPECT_EQ(newTests_.size(), 1u);
  Pump(false, false);
  EXPECT_TRUE(log_.WaitFor("LLD 1 malfunction alarm is cleared and line is unlocked."));
  EXPECT_EQ(OpenAlarms(), "NULL");
  const Strings c = Commands();
  EXPECT_NE(std::find(c.begin(), c.end(), "Inhibit 0"), c.end());
}

TEST_F(LineScenario, MalfunctionServiceReleasesOnlyABlockedOrDisabledLine) {
  Configure();
  Load();
  DevicesUp();
  Pump(false, false, true, kPumpLineOk, 2);
  Cycle();
  ASSERT_EQ(State(), kLineMalfunction);
  Commands();
  ASSERT_EQ(line_->MalfunctionService(), S_OK);
  EXPECT_EQ(State(), kLineIdleCheck);
  EXPECT_EQ(Commands(), (Strings{"Inhibit 0", "ClearError"}));
  EXPECT_EQ(OpenAlarms(), "NULL");
  EXPECT_TRUE(log_.WaitForPrefix("ILldLine::MalfunctionService called by process", nullptr));
  // In the leak state it does nothing.
  Pump(false, false);
  CatastrophicRunFromIdle(45000);
  ASSERT_EQ(State(), kLineLeak);
  Commands();
  ASSERT_EQ(line_->MalfunctionService(), S_OK);
  EXPECT_EQ(State(), kLineLeak);
  EXPECT_EQ(Commands(), Strings{});
}

struct StoppedCase {
  const char* name;
  int code;
  int state;
  const char* enterLog;  // logged once
};

TEST_F(LineScenario, MaintenanceAndOutOfServiceBlockOnceAndLeaveForTheIdleCheck) {
  const StoppedCase cases[] = {{"maintenance", kPumpLineMaintenance, kLineMaintenance, "LLD 1 enter into Maintenance Mode"},
                               {"out of service", kPumpLineOutOfService, kLineOutOfService, nullptr}};
  Configure();
  Load();
  DevicesUp();
  for (const StoppedCase& c : cases) {
    SCOPED_TRACE(c.name);
    log_.Clear();
    Commands();
    Pump(false, false, true, c.code);
    Pump(false, false, true, c.code);
    EXPECT_EQ(State(), c.state);
    const Strings commands = Commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(Strings(commands.begin(), commands.begin() + 2), (Strings{"TestRequest 0", "Inhibit 1"}));
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "Inhibit 1"), 1) << "blocked once";
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "Energize 1"), 0);
    if (c.enterLog) {
      EXPECT_TRUE(log_.WaitFor(c.enterLog));
      EXPECT_EQ(log_.Count(c.enterLog), 1);
    }
    Reading(1000);
    EXPECT_EQ(State(), c.state) << "readings change nothing";
    Pump(false, false);
    EXPECT_NE(State(), c.state);
    if (c.code == kPumpLineMaintenance) {
      EXPECT_TRUE(log_.WaitFor("LLD 1 leave Mainetenance Mode"));
    }
  }
}

TEST_F(LineScenario, CatastrophicTestOnDemandAndItsBreak) {
  Configure();
  Load();
  DevicesUp();
  Readings(10, 1000);
  CatastrophicRun(1000);
  ASSERT_EQ(State(), kLineMonitoring);
  Commands();
  ASSERT_EQ(line_->ExecuteTestCatastrophic(), S_OK);
  EXPECT_TRUE(log_.WaitFor("LLD  1 test catastrophic request"));
  AdvanceS(10);
  Reading(1000);
  EXPECT_EQ(State(), kLineOnDemandPending);
  AdvanceS(10);
  Reading(1000);
  EXPECT_EQ(State(), kLineOnDemand);
  std::int32_t type = 0;
  line_->get_TestType(&type);
  EXPECT_EQ(type, kTestCatastrophic);
  EXPECT_EQ(newTests_, (std::vector<std::pair<int, int>>{{kLine, kResultRunning}})) << "started on demand";
  EXPECT_EQ(Scalar("SELECT rpt_leak_status FROM tb_lleakreport"), "7");
  Readings(30, 1000);
  ASSERT_EQ(line_->BreakTest(), S_OK);
  AdvanceS(10);
  Reading(1000);
  EXPECT_TRUE(log_.WaitFor("LLD 1 test broken by user request"));
  EXPECT_EQ(newTests_.back(), (std::pair<int, int>{kLine, kResultAborted}));
  EXPECT_EQ(Scalar("SELECT rpt_leak_status FROM tb_lleakreport"), "6");
  EXPECT_NE(State(), kLineOnDemand);
}

TEST_F(LineScenario, CatastrophicTestOnDemandFinishesWithItsReport) {
  Configure();
  Load();
  DevicesUp();
  Readings(10, 1000);
  CatastrophicRun(1000);
  ASSERT_EQ(line_->ExecuteTestCatastrophic(), S_OK);
  Readings(220, 1200);
  EXPECT_EQ(newTests_, (std::vector<std::pair<int, int>>{{kLine, kResultRunning}, {kLine, kResultPassed}}));
  EXPECT_EQ(Scalar("SELECT rpt_leak_status || ';' || round(rpt_leak_volume) FROM tb_lleakreport"), "0;1200.0");
  EXPECT_EQ(line_->Requests() & kRequestTests, 0);
}

// tb_leakdetect flags of the 0.1 gph test, and whether its overdue alarm blocks the pump.
class NoTestAlarm : public LineTest, public ::testing::WithParamInterface<std::pair<int, bool>> {};

TEST_P(NoTestAlarm, OverdueTestRaisesItsAlarmAndBlocksOnlyWhenItsAlarmBlocks) {
  const auto [flags, blocks] = GetParam();
  Configure();
  TestRow(kTest01, 0, 600, flags);  // overdue: the line was made an hour ago
  Load();
  DevicesUp();
  Readings(300, 1000);
  EXPECT_EQ(OpenAlarms(), "43");
  const Strings commands = Commands();
  const bool blocked = std::find(commands.begin(), commands.end(), "Inhibit 1") != commands.end();
  EXPECT_EQ(blocked, blocks);
  SyncLog();
  EXPECT_EQ(log_.Count("LLD 1 Pump is blocked by '0.1gph Test Period' algorithm."), blocks ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Flags, NoTestAlarm, ::testing::Values(std::pair{1, true}, std::pair{2, false}));

// The tank's timed leak test type, and whether the due 0.2 gph test starts on a quiet line.
class PeriodicTest : public LineTest, public ::testing::WithParamInterface<std::pair<int, bool>> {};

TEST_P(PeriodicTest, DueTestStartsOnAQuietLineUnlessTheTankRunsATimedLeakTest) {
  const auto [tltType, starts] = GetParam();
  Configure();
  TestRow(kTest02, 3000, 0, 0);  // due 3000 s after the last pass (the line's creation)
  Load();
  {
    std::lock_guard lock(*lock_);
    line_->SetTimedLeakTestStatus(tltType);
  }
  DevicesUp();
  Readings(10, 1000);
  CatastrophicRun(1000);
  ASSERT_EQ(State(), kLineMonitoring);
  Commands();
  // Quiet after 5400 s without a nozzle; the idle check waits 900 s.
  Readings(5460, 1000, 60);
  SyncLog();
  EXPECT_EQ(log_.Count("LLD 1 Ready to 0.2 GPH automatic test") >= 1, true);
  if (starts) {
    EXPECT_EQ(State(), kLinePeriodic);
    EXPECT_TRUE(log_.WaitFor("LLD 1 Start 0.2 GPH automatic test"));
    EXPECT_TRUE(log_.WaitFor("LLD 1 Start 0.1 GPH automatic test"));
    std::int32_t type = 0;
    line_->get_TestType(&type);
    EXPECT_EQ(type, kTest02);
    const Strings c = Commands();
    EXPECT_NE(std::find(c.begin(), c.end(), "TestRequest 1"), c.end());
  } else {
    EXPECT_EQ(State(), kLineMonitoring);
    EXPECT_EQ(log_.Count("LLD 1 Start 0.2 GPH automatic test"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(TimedLeakTest, PeriodicTest,
                         ::testing::Values(std::pair{0, true}, std::pair{1, false}, std::pair{2, false}));

// A periodic test run through to its verdict: which test falls due, the flow level held
// through the measurement (calibration: zero 1000, 0.1 gph at 1100, 0.2 gph at 1200),
// and what the line makes of it.
struct PeriodicRunCase {
  const char* name;
  int dueKind;
  double level;
  const char* reports;  // "kind:status" of the reports, by kind
  int finished;         // tests with a verdict: reports, result events and NewTest each
  bool leak;            // alarm 25 raised by the 0.1 gph test, the line blocked in state 9
};

class PeriodicRun : public LineTest, public ::testing::WithParamInterface<PeriodicRunCase> {};

TEST_P(PeriodicRun, MeasurementEndsInTheVerdictOfEveryTestThatRan) {
  const PeriodicRunCase& c = GetParam();
  Configure();
  // A sampling phase longer than the 300 s over which its trimmed mean is taken.
  db_->Exec("UPDATE tb_lldetector SET lld_stp_on = 400");
  TestRow(kTest01, c.dueKind == kTest01 ? 3000 : 0, 0, 0);
  TestRow(kTest02, c.dueKind == kTest02 ? 3000 : 0, 0, 0);
  Load();
  DevicesUp();
  Calibration(1000, 1100, 1200);
  Readings(10, 1000);
  CatastrophicRun(1000);
  ASSERT_EQ(State(), kLineMonitoring);
  Readings(5460, 1000, 60);
  ASSERT_EQ(State(), kLinePeriodic);
  std::int32_t type = 0;
  line_->get_TestType(&type);
  EXPECT_EQ(type, c.dueKind);
  Commands();
  // Settle, pause, sampling phases until three means agree, the final window.
  for (int s = 0; s < 4000 && State() == kLinePeriodic; s += 10) {
    AdvanceS(10);
    Reading(c.level);
  }
  ASSERT_EQ(State(), kLineIdleCheck);
  AdvanceS(1);
  Cycle();  // the idle check after the verdict
  EXPECT_EQ(Scalar("SELECT group_concat(r, ',') FROM (SELECT rpt_rate || ':' || rpt_leak_status AS r"
                   " FROM tb_lleakreport ORDER BY rpt_rate)"),
            c.reports);
  EXPECT_EQ(Scalar("SELECT count(*) FROM tb_alarm WHERE alm_signal = 24"), std::to_string(c.finished));
  EXPECT_EQ(newTests_.size(), static_cast<std::size_t>(c.finished));
  const Strings commands = Commands();
  EXPECT_NE(std::find(commands.begin(), commands.end(), "TestRequest 0"), commands.end());
  const bool blocked = std::find(commands.begin(), commands.end(), "Inhibit 1") != commands.end();
  EXPECT_EQ(blocked, c.leak);
  EXPECT_EQ(State() == kLineLeak, c.leak);
  EXPECT_EQ(OpenAlarms(), c.leak ? "25" : "NULL");
  if (c.leak) {
    EXPECT_EQ(line_->Alarm(kAlarmLeak).Kind(), kTest01);
  }
  // A 0.1 gph pass in the run is the 0.2 gph test's last pass as well.
  CLldLeakTest* t01 = line_->Test(kTest01);
  if (t01->Result() == kResultPassed) {
    EXPECT_EQ(t01->Last24hCount(), 1);
    EXPECT_EQ(line_->Test(kTest02)->LastSuccessTime().ct.Value(), t01->LastSuccessTime().ct.Value());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Verdicts, PeriodicRun,
    ::testing::Values(PeriodicRunCase{"both_pass", kTest02, 1000, "5:0,6:0", 2, false},
                      // 0.06 gph: a leak for the 0.1 gph test; the 0.2 gph pass does not end its alarm.
                      PeriodicRunCase{"only_the_0_1_gph_test_leaks", kTest02, 1060, "5:1,6:0", 2, true},
                      PeriodicRunCase{"both_leak", kTest02, 1120, "5:1,6:1", 2, true},
                      PeriodicRunCase{"the_0_1_gph_test_alone_passes", kTest01, 1000, "5:0", 1, false},
                      PeriodicRunCase{"the_0_1_gph_test_alone_leaks", kTest01, 1060, "5:1", 1, true}),
    [](const ::testing::TestParamInfo<PeriodicRunCase>& i) { return std::string(i.param.name); });

// After a load the tests reach their line (Execute and Break are the line's requests),
// and the catastrophic test judges by the line's limit, not the kind's row.
TEST_F(LineScenario, LoadedTestsReachTheirLineAndTheCatastrophicTestTakesTheLineLimit) {
  Configure();
  db_->Exec("INSERT INTO tb_leakdetectex (ldp_type, ldp_rate, ldp_threshold, ldp_delay_onactivity)"
            " VALUES (8, 7, 25000, 120)");
  Load();
  EXPECT_EQ(line_->Test(kTestCatastrophic)->Threshold(), 30000.0);
  struct Case {
    HRESULT (ILldLine::*get)(ILldLeakTest**);
    int bits;
    const char* log;
  };
  const Case cases[] = {{&ILldLine::get_Test01, kRequest01 | kRequestVornTest, "LLD  1 test 0.1 GPH request"},
                        {&ILldLine::get_Test02, kRequest02 | kRequestVornTest, "LLD  1 test 0.2 GPH request"},
                        {&ILldLine::get_TestCatastrophic, kRequestCatastrophic | kRequestVornTest,
                         "LLD  1 test catastrophic request"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    {
      std::lock_guard lock(*lock_);
      line_->ClearRequests();
    }
    ComPtr<ILldLeakTest> test;
    ASSERT_EQ((line_->*c.get)(test.put()), S_OK);
    EXPECT_EQ(test->Execute(), S_OK);
    EXPECT_TRUE(log_.WaitFor(c.log));
    EXPECT_EQ(test->Break(), S_OK);
    EXPECT_EQ(line_->Requests(), c.bits | kRequestBreak);
  }
}

TEST_F(LineScenario, InvisibleLineNeverCommandsItsPump) {
  Configure();
  db_->Exec("UPDATE tb_lldetector SET lld_visible = 'N'");
  Load();
  DevicesUp();
  Readings(300, 45000);
  EXPECT_EQ(Commands(), Strings{});
  EXPECT_EQ(State(), kLineCreated);
}

}  // namespace
}  // namespace zem::lld::test
