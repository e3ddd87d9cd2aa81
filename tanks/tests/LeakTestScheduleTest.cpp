// The automatic timed leak test schedule over days of fake time: the test due once per
// period and requested when the tank is quiet, a void automatic test's row reused by the
// next one, the overdue warning (event 26) raised after its limit and ended by a valid
// test or at the next period start, and the period mark catching up or jumping.
#include "tanks/tests/TimedLeakTestSupport.h"

namespace zem::tanks::test {
namespace {

constexpr double kFull60 = 18000.0;  // 60 % of the seeded tank
constexpr double kFull30 = 9000.0;   // below the timed test's 50 %, above the automatic 10 %
constexpr std::uint64_t kDay = 86400ull * kZemTimeUnitsPerSecond;

class LeakTestScheduleTest : public TimedLeakTestFixture {
 protected:
  // A test a day of 10 minutes, overdue after two hours; judged with the timed test's
  // 50 %, requested from 10 %.
  CTankManager& Ready(double volume) {
    SeedTank({{1, 50.0}, {2, 45.0}, {4, 10.0, 86400, 7200, 600}});
    CTankManager& m = StartManager();
    clock_->AdvanceMs(60000);
    Probe(m, volume);
    return m;
  }
  // The line-leak activity of the tank's lines holds back every request and start.
  void LinesActive(CTankManager& m, bool active) {
    OnTank(m, [&](CTank& t) {
      t.SetLldActivity(active);
      return 0;
    });
  }
  // Time passes in steps of stepMinutes, each with a probe pass and the minute step.
  void Pass(CTankManager& m, int minutes, int stepMinutes, double volume) {
    for (int k = 0; k < minutes; k += stepMinutes) {
      clock_->AdvanceMs(stepMinutes * 60000LL);
      Probe(m, volume);
      MinuteStep(m);
    }
  }
  // The automatic tests requested since the last call: each announces its type twice, at
  // its request and at its start.
  std::size_t AutomaticRequests() { return Events("NewTankTLTRequest 1 11").size() / 2; }
};

TEST_F(LeakTestScheduleTest, AnAutomaticTestIsDueOncePerPeriod) {
  CTankManager& m = Ready(kFull60);
  MinuteStep(m);  // the first period begins: due, requested and started at once
  EXPECT_NE(Status(m) & kStatusTestRunning, 0u);
  Pass(m, 10, 1, kFull60);
  EXPECT_EQ(Status(m) & kStatusTestRunning, 0u);
  // Judged as a timed test, stored as type 1 with the type 1 rate and threshold.
  EXPECT_EQ(Report("rpt_type || ':' || rpt_rate || ':' || rpt_leak_status"), "1:2:0");
  EXPECT_DOUBLE_EQ(ReportValue("rpt_leak_threshold"), 0.37854118);
  EXPECT_EQ(AutomaticRequests(), 1u);
  Pass(m, 23 * 60, 60, kFull60);
  EXPECT_EQ(AutomaticRequests(), 0u);
  Pass(m, 60, 1, kFull60);  // into the next period
  EXPECT_EQ(AutomaticRequests(), 1u);
  EXPECT_EQ(Report("rpt_leak_status"), "0|0");
  // A quiet tank only: the third period's test waits for the lines to go idle.
  LinesActive(m, true);
  Pass(m, 24 * 60, 60, kFull60);
  EXPECT_EQ(AutomaticRequests(), 0u);
  LinesActive(m, false);
  Pass(m, 1, 1, kFull60);
  EXPECT_EQ(AutomaticRequests(), 1u);
  EXPECT_NE(Status(m) & kStatusTestRunning, 0u);
}

TEST_F(LeakTestScheduleTest, AVoidAutomaticTestKeepsItsRowAndAValidTestEndsTheOverdueWarning) {
  CTankManager& m = Ready(kFull30);
  MinuteStep(m);
  Pass(m, 10, 1, kFull30);
  EXPECT_EQ(Report("rpt_leak_status"), "3");
  const std::string rowId = Report("rpt_id");
  // Due again in the same period: the next test writes into the same row.
  Pass(m, 1, 1, kFull30);
  EXPECT_NE(Status(m) & kStatusTestRunning, 0u);
  EXPECT_EQ(Report("rpt_id || ':' || rpt_leak_status"), rowId + ":7");
  Pass(m, 10, 1, kFull30);
  EXPECT_EQ(Report("rpt_id || ':' || rpt_leak_status"), rowId + ":3");
  EXPECT_EQ(AutomaticRequests(), 2u);
  // No valid test two hours into the period: the overdue warning.
  LinesActive(m, true);
  Pass(m, 60, 10, kFull30);
  EXPECT_EQ(Status(m) & kStatusTestOverdue, 0u);
  Pass(m, 40, 10, kFull60);  // filled meanwhile
  EXPECT_NE(Status(m) & kStatusTestOverdue, 0u);
  EXPECT_EQ(Alarms("26"), "26:1:6");
  // A passed test ends it, bit and event.
  LinesActive(m, false);
  Pass(m, 20, 1, kFull60);  // the filling's delivery ends first
  EXPECT_EQ(Report("rpt_id || ':' || rpt_leak_status"), rowId + ":0");
  EXPECT_EQ(Status(m) & kStatusTestOverdue, 0u);
  EXPECT_EQ(Alarms("26"), "26:2:6");
}

TEST_F(LeakTestScheduleTest, TheOverdueWarningEndsAtTheNextPeriodStart) {
  CTankManager& m = Ready(kFull60);
  LinesActive(m, true);
  MinuteStep(m);  // the first period begins
  Pass(m, 3 * 60, 60, kFull60);
  EXPECT_EQ(Alarms("26"), "26:1:6");
  Pass(m, 21 * 60, 60, kFull60);
  // The new period ended the warning; two hours on, it is raised again.
  EXPECT_EQ(Alarms("26"), "26:2:6");
  EXPECT_EQ(Status(m) & kStatusTestOverdue, 0u);
  Pass(m, 3 * 60, 60, kFull60);
  EXPECT_EQ(Alarms("26"), "26:2:6,26:1:6");
  EXPECT_NE(Status(m) & kStatusTestOverdue, 0u);
  EXPECT_EQ(AutomaticRequests(), 0u);
  EXPECT_EQ(Report("rpt_id"), "");
}

TEST_F(LeakTestScheduleTest, AMarkBehindCatchesUpByPeriodsOrJumpsAfterTen) {
  struct Case {
    double periodsBehind;
    double periodsMoved;  // -1: to now
  };
  const Case cases[] = {{0.5, 0.0}, {1.5, 1.0}, {3.2, 3.0}, {9.5, 9.0}, {11.0, -1.0}};
  CTankManager& m = Ready(kFull60);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.periodsBehind);
    CTankManager::TankListLock lock(m);
    CTank& tank = m.TankAt(0);
    const std::uint64_t now = GetClassContinueTime().Value();
    const auto mark = static_cast<std::uint64_t>(static_cast<double>(now) - c.periodsBehind * kDay);
    tank.Calculated().SetLeakTestPeriodMark(CZemTime(mark));
    StepLeakTestSchedule(m, tank);
    const std::uint64_t expected =
        c.periodsMoved < 0 ? now : mark + static_cast<std::uint64_t>(c.periodsMoved) * kDay;
    EXPECT_EQ(tank.Calculated().LeakTestPeriodMark().Value(), expected);
  }
  // A record saved before the mark had its place holds the reserved bytes' 0xFF there:
  // the period starts now and the test is due.
  CTankManager::TankListLock lock(m);
  CTank& tank = m.TankAt(0);
  tank.Calculated().SetLeakTestPeriodMark(CZemTime(~0ull));
  tank.Calculated().SetLastTestEnd(CZemTime(0));
  tank.Calculated().SetAlarmBits(0);
  StepLeakTestSchedule(m, tank);
  EXPECT_EQ(tank.Calculated().LeakTestPeriodMark().Value(), GetClassContinueTime().Value());
  EXPECT_NE(tank.Calculated().AlarmBits() & kTltAutoDue, 0u);
}

}  // namespace
}  // namespace zem::tanks::test
