// CLldLeakTest: defaults and configuration per kind, due and overdue, the verdicts of
// Evaluate, the pass counters, and ILldLeakTest through Invoke. The owning line is a
// recording stand-in.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/ConvertUnit.h"
#include "lld/LldLeakTest.h"
#include "lld/tests/LldTestSupport.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"

namespace zem::lld::test {
namespace {

using com::ComPtr;
using com::Variant;

// The line as a test meets it: calibration values, the calls it gets, and a malfunction
// ending that gives the test the event code of a lost pump line (21).
class RecordingLine final : public CLldTestOwner {
 public:
  int LineId() override { return 12; }
  LldCalibration Calibration() override { return calibration; }
  HRESULT ExecuteTest01() override { return Call("ExecuteTest01"); }
  HRESULT ExecuteTest02() override { return Call("ExecuteTest02"); }
  HRESULT ExecuteTestCatastrophic() override { return Call("ExecuteTestCatastrophic"); }
  HRESULT BreakTest() override { return Call("BreakTest"); }
  // Sets the result from inside the call, so Evaluate must not overwrite it afterwards: the
  // verdict table expects 21 to be still there when Evaluate returns.
  void ReportMalfunction(CLldLeakTest& test) override {
    calls.push_back("ReportMalfunction");
    test.SetResult(21);
  }

  // Zero offset, 0.1 gph reading (B01) and 0.2 gph reading (B02). NAN means not calibrated, so a
  // test that needs a pass or a leak from the two rate kinds fills this first.
  LldCalibration calibration{NAN, NAN, NAN};
  std::vector<std::string> calls;

 private:
  HRESULT Call(const char* name) {
    calls.push_back(name);
    return S_OK;
  }
};

class LeakTest : public LldTest {
 protected:
  // Gives a test that has its owner but no configuration row. The owner is a plain pointer to a
  // fixture member, which outlives the tests made in a test body.
  ComPtr<CLldLeakTest> Make(int kind) {
    ComPtr<CLldLeakTest> t(new CLldLeakTest());
    t->SetOwner(&line_, lock_);
    t->Init(kind);
    return t;
  }
  RecordingLine line_;
  std::shared_ptr<LldLock> lock_ = std::make_shared<LldLock>();
};

const double kGal = ConvertUnit(1.0, kUnitUsGallon, kUnitLitre);

TEST_F(LeakTest, DefaultsPerKind) {
  // The thresholds of the two rate tests are half the rate they are named for. Their no-test
  // periods are 180 and 14 days in seconds plus one: 180 * 86400 + 1 = 15552001.
  struct Case {
    int kind;
    double threshold;
    int noTest, duration, budget, retest;
  } cases[] = {
      {kTest01, 0.05 * kGal, 15552001, 82800, 3300, 100000},
      {kTest02, 0.1 * kGal, 1209601, 82800, 3300, 100000},
      {kTestCatastrophic, 32000, 0, 180, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    auto t = Make(c.kind);
    EXPECT_NEAR(t->Threshold(), c.threshold, 1e-12);
    EXPECT_EQ(t->RepeatPeriod(), 0);
    EXPECT_EQ(t->NoTestPeriod(), c.noTest);
    EXPECT_EQ(t->Duration(), c.duration);
    EXPECT_EQ(t->SeriesBudget(), c.budget);
    EXPECT_EQ(t->ActivityDelay(), 120);
    EXPECT_EQ(t->Retest(), c.retest);
    EXPECT_FALSE(t->LeakBlocks());
    EXPECT_EQ(t->Result(), kResultRunning);
    // With a repeat period of 0 a test does not fall due by itself, even though it has not passed
    // yet.
    EXPECT_FALSE(t->IsDue());
    // Never passed: overdue as soon as there is a no-test period.
    EXPECT_EQ(t->IsOverdue(), c.noTest != 0);
  }
}

TEST_F(LeakTest, ConfigurationRows) {
  // Zero and negative values differ by column: a repeat or no-test period of 0 is taken as it is,
  // a duration of 0 gives the default 82800, and a negative value keeps the default in all three.
  // The last column picks what blocks: 0 the leak, 1 the alarm, 2 neither.
  struct Case {
    const char* name;
    LldTestConfig row;
    int repeat, noTest, duration;
    bool leakBlocks, alarmBlocks;
  } cases[] = {
      {"values taken", {12, kTest02, 86400, 700000, 5000, 3, 0}, 86400, 700000, 5000, true, false},
      {"alarm blocks", {12, kTest02, 0, 0, 0, 3, 1}, 0, 0, 82800, false, true},
      {"neither blocks", {12, kTest02, 0, 0, 0, 3, 2}, 0, 0, 82800, false, false},
      {"negative values keep the defaults", {12, kTest02, -5, -1, -7, 3, 0}, 0, 1209601, 82800, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = Make(kTest02);
    t->ApplyConfig(c.row);
    EXPECT_EQ(t->RepeatPeriod(), c.repeat);
    EXPECT_EQ(t->NoTestPeriod(), c.noTest);
    EXPECT_EQ(t->Duration(), c.duration);
    EXPECT_EQ(t->Retest(), 3);
    EXPECT_EQ(t->LeakBlocks(), c.leakBlocks);
    EXPECT_EQ(t->AlarmBlocks(), c.alarmBlocks);
    EXPECT_EQ(t->Blocks(), c.leakBlocks || c.alarmBlocks);
  }
  EXPECT_TRUE(log_.WaitFor("LLD 12 test 6: ldp_howoften -5 of tb_leakdetect is negative, default 0 kept"));
  EXPECT_TRUE(log_.WaitFor("LLD 12 test 6: ldp_duration -7 of tb_leakdetect is negative, default 82800 kept"));

  auto t = Make(kTest01);
  t->ApplyLimits({kTest01, 0.25, 300});
  EXPECT_EQ(t->Threshold(), 0.25);
  EXPECT_EQ(t->ActivityDelay(), 300);
  t->ApplyLimits({kTest01, NAN, 0});  // a limit without value would pass every rate
  EXPECT_EQ(t->Threshold(), 0.25);
  EXPECT_EQ(t->ActivityDelay(), 300);
}

TEST_F(LeakTest, Verdicts) {
  // A rate is scaled from the zero offset to a calibration reading: 1060 against B01 is 60 / 100 *
  // 0.1 = 0.06 gallons per hour, and against B02 60 / 200 * 0.2 = 0.06, so either reading can
  // stand in for the other.
  constexpr double z = 1000, b01 = 1100, b02 = 1200;
  // For the catastrophic kind the reading itself is the rate, and two ways lead to a leak:
  // reaching 32000, where the limit itself counts, or a deviation above 2500 together with a rate
  // above 16000. A missing B01 or B02 is tolerated when the other is there, but one equal to the
  // zero offset ends in a malfunction, even B02 for the 0.1 gph test that has a usable B01.
  struct Case {
    const char* name;
    int kind;
    LldCalibration cal;
    double measured, deviation;
    double rate;  // litres per hour (kinds 5, 6) or counts (7)
    int result;
    bool malfunction;
  } cases[] = {
      {"0.1 gph leak", kTest01, {z, b01, b02}, 1060, -1, 0.06 * kGal, 1, false},
      {"0.1 gph pass", kTest01, {z, b01, b02}, 1040, -1, 0.04 * kGal, 0, false},
      {"0.1 gph with B02 only", kTest01, {z, NAN, b02}, 1060, -1, 0.06 * kGal, 1, false},
      {"0.2 gph pass", kTest02, {z, b01, b02}, 1060, -1, 0.06 * kGal, 0, false},
      {"0.2 gph leak", kTest02, {z, b01, b02}, 1120, -1, 0.12 * kGal, 1, false},
      {"0.2 gph with B01 only", kTest02, {z, b01, NAN}, 1060, -1, 0.06 * kGal, 0, false},
      {"catastrophic by deviation", kTestCatastrophic, {}, 20000, 2600, 20000, 1, false},
      {"catastrophic deviation at the limit", kTestCatastrophic, {}, 20000, 2500, 20000, 0, false},
      {"catastrophic rate at 16000", kTestCatastrophic, {}, 16000, 3000, 16000, 0, false},
      {"catastrophic over the threshold", kTestCatastrophic, {}, 32000, 0, 32000, 1, false},
      {"no zero offset", kTest01, {NAN, b01, b02}, 1060, -1, 0, 21, true},
      {"no calibration reading", kTest02, {z, NAN, NAN}, 1060, -1, 0, 21, true},
      {"B01 equal to the zero offset", kTest01, {z, z, b02}, 1060, -1, 0, 21, true},
      {"B02 equal to the zero offset", kTest01, {z, b01, z}, 1060, -1, 0, 21, true},
      {"no mean: aborted, not passed", kTest01, {z, b01, b02}, NAN, -1, 0, 6, false},
      {"no catastrophic mean: aborted", kTestCatastrophic, {}, NAN, -1, 0, 6, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    line_.calibration = c.cal;
    line_.calls.clear();
    auto t = Make(c.kind);
    t->Start(false);
    AdvanceS(10);
    const double returned = t->Evaluate(c.measured, c.deviation, true);
    EXPECT_NEAR(t->Rate(), c.rate, 1e-9);
    EXPECT_NEAR(returned, c.rate, 1e-9);
    EXPECT_EQ(t->Result(), c.result);
    EXPECT_EQ(line_.calls.size(), c.malfunction ? 1u : 0u);
    // A malfunction or an abort leaves the end time and the last pass unset, so such a run does
    // not count as a finished test or put off the next one.
    const bool evaluated = !c.malfunction && c.result != kResultAborted;
    EXPECT_EQ(t->EndTime().IsSet(), evaluated);
    EXPECT_EQ(t->LastSuccessTime().IsSet(), c.result == kResultPassed);
    EXPECT_EQ(t->Last24hCount(), c.result == kResultPassed ? 1 : 0);
  }
  EXPECT_TRUE(log_.WaitFor("LLD test finished. Leak detected for line 12. Rate=0.227125 Threshold=0.189271"));
  EXPECT_TRUE(log_.WaitFor("LLD Catastrophic leak detected for line 12  SD=2600.000000 Rate=20000.000000"));
  EXPECT_TRUE(log_.WaitFor("LLD 12 malfunction. Algorithm has wrong Flow Meter static data (3)."));
  EXPECT_TRUE(log_.WaitFor("LLD 12 0.1GPH. Uses B02"));
  EXPECT_TRUE(log_.WaitFor("LLD 12 test 5 aborted: the measurement gave no rate"));

  // Without store only the rate comes back.
  line_.calibration = {z, b01, b02};
  auto t = Make(kTest01);
  t->Start(true);
  // 0.06 gph would be a leak for this kind, yet the stored result and rate keep their starting
  // values and the test goes on running.
  EXPECT_NEAR(t->Evaluate(1060, -1, false), 0.06 * kGal, 1e-9);
  EXPECT_EQ(t->Result(), kResultRunning);
  EXPECT_EQ(t->Rate(), 0.0);
  EXPECT_FALSE(t->Automatic());
  EXPECT_TRUE(t->Running());
}

TEST_F(LeakTest, DueAndOverdueFollowTheLastPass) {
  line_.calibration = {1000, 1100, 1200};
  auto t = Make(kTest02);
  t->ApplyConfig({12, kTest02, 3600, 1209601, 0, 0, 0});
  EXPECT_TRUE(t->IsDue());  // never passed
  // A reading equal to the zero offset is a rate of 0 and so a pass, from which both periods are
  // counted.
  t->Evaluate(1000, -1, true);
  ASSERT_EQ(t->Result(), kResultPassed);
  EXPECT_FALSE(t->IsDue());
  AdvanceS(3600);
  EXPECT_FALSE(t->IsDue());
  AdvanceS(1);
  EXPECT_TRUE(t->IsDue());
  EXPECT_FALSE(t->IsOverdue());
  // 3601 seconds have gone by, so this lands exactly on 1209601. Both periods must be exceeded,
  // not just reached: one more second turns the answer.
  AdvanceS(1209601 - 3601);
  EXPECT_FALSE(t->IsOverdue());
  AdvanceS(1);
  EXPECT_TRUE(t->IsOverdue());
  // A pass time restored from a DATE (the line's creation time) counts the same way.
  t->SetLastSuccessTime(StampFromDate(NowStamp().date - 1.0));
  // One day since the pass is more than the repeat period of 3600 s and less than the no-test
  // period.
  EXPECT_FALSE(t->IsOverdue());
  EXPECT_TRUE(t->IsDue());
}

TEST_F(LeakTest, PassCountersAcrossMidnightAndTwentyFourHours) {
  // 23:59 local time at a zone two hours east of UTC.
  clock_.SetLocalOffset(2 * 3600 * kZemTimeUnitsPerSecond);
  // Noon plus 9:59 is 21:59 UTC, 23:59 at the offset set above; a day count taken in UTC would not
  // change at the local midnight below.
  clock_.SetUtc(kFileTime20240105Noon + (9 * 3600 + 59 * 60) * kZemTimeUnitsPerSecond);
  line_.calibration = {1000, 1100, 1200};
  auto t = Make(kTest01);
  t->Evaluate(1000, -1, true);
  struct Step {
    std::int64_t advanceS;
    int today, last24h;
  } steps[] = {
      {0, 1, 1},
      {59, 1, 1},             // 23:59:59
      {1, 0, 1},              // midnight
      {86400 - 60, 0, 1},     // 23:59:00 the next day, exactly 24 hours on
      {1, 0, 0},
  };
  // The advances add up: 59 + 1 + 86340 = 86400 s after the pass it still counts, at 86401 it is
  // gone. The day's count already drops at midnight, 60 s after the pass.
  for (const Step& s : steps) {
    AdvanceS(s.advanceS);
    EXPECT_EQ(t->TodayCount(), s.today) << s.advanceS;
    EXPECT_EQ(t->Last24hCount(), s.last24h) << s.advanceS;
  }
  // Two passes today, one of them yesterday's by now.
  t->Evaluate(1000, -1, true);
  // From 23:59:01 this hour crosses midnight, so the two passes fall on different days but within
  // 24 hours.
  AdvanceS(3600);
  t->Evaluate(1000, -1, true);
  EXPECT_EQ(t->TodayCount(), 1);  // the first one was before midnight
  EXPECT_EQ(t->Last24hCount(), 2);
}

TEST_F(LeakTest, InterfaceThroughInvokeAnswersAsTheTypedCalls) {
  line_.calibration = {1000, 1100, 1200};
  auto t = Make(kTest02);
  t->Start(true);
  AdvanceS(100);
  // 1050 is 50 / 200 * 0.2 = 0.05 gallons per hour, below the threshold of 0.1: a pass, so both
  // counters read below are 1.
  t->Evaluate(1050, -1, true);

  ComPtr<IDispatch> disp;
  ASSERT_EQ(t->QueryInterface(IID_IDispatch, disp.put_void()), S_OK);
  Variant v;
  std::int32_t result = -1;
  ASSERT_EQ(t->get_LastResult(&result), S_OK);
  ASSERT_EQ(com::InvokeGet(disp.get(), DISPID_LLDLEAKTEST_LASTRESULT, &v), S_OK);
  EXPECT_EQ(v.vt(), VT_I4);
  EXPECT_EQ(v.i4(), result);

  double rate = 0;
  ASSERT_EQ(t->get_LastRate(&rate), S_OK);
  ASSERT_EQ(com::InvokeGet(disp.get(), DISPID_LLDLEAKTEST_LASTRATE, &v), S_OK);
  EXPECT_EQ(v.vt(), VT_R8);
  EXPECT_EQ(v.r8(), rate);

  for (DISPID id : {DISPID_LLDLEAKTEST_LASTSTARTTIME, DISPID_LLDLEAKTEST_LASTENDTIME}) {
    Variant typed;
    ASSERT_EQ(id == DISPID_LLDLEAKTEST_LASTSTARTTIME ? t->get_LastStartTime(&typed) : t->get_LastEndTime(&typed),
              S_OK);
    ASSERT_EQ(com::InvokeGet(disp.get(), id, &v), S_OK);
    EXPECT_EQ(v.vt(), VT_DATE);
    EXPECT_EQ(v.date(), typed.date());
  }
  EXPECT_NEAR(t->EndTime().date - t->StartTime().date, 100.0 / 86400, 1e-6);

  std::int16_t count = -1;
  ASSERT_EQ(t->get_Last24hTestCounter(&count), S_OK);
  ASSERT_EQ(com::InvokeGet(disp.get(), DISPID_LLDLEAKTEST_LAST24HTESTCOUNTER, &v), S_OK);
  EXPECT_EQ(v.vt(), VT_I2);
  EXPECT_EQ(v.i2(), count);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(com::InvokeGet(disp.get(), DISPID_LLDLEAKTEST_TODAYTESTCOUNTER, &v), S_OK);
  EXPECT_EQ(v.i2(), 1);

  // Execute and Break go to the owning line by kind; without one they answer S_FALSE.
  EXPECT_EQ(com::InvokeMethod(disp.get(), DISPID_LLDLEAKTEST_EXECUTE), S_OK);
  EXPECT_EQ(com::InvokeMethod(disp.get(), DISPID_LLDLEAKTEST_BREAK), S_OK);
  EXPECT_EQ(Make(kTest01)->Execute(), S_OK);
  EXPECT_EQ(Make(kTestCatastrophic)->Execute(), S_OK);
  EXPECT_EQ(line_.calls,
            (std::vector<std::string>{"ExecuteTest02", "BreakTest", "ExecuteTest01", "ExecuteTestCatastrophic"}));
  // Cuts the test off from its line: the dispatch pointer stays usable, but nobody is left to
  // carry out Execute or Break.
  t->SetOwner(nullptr, nullptr);
  EXPECT_EQ(com::InvokeMethod(disp.get(), DISPID_LLDLEAKTEST_EXECUTE), S_FALSE);
  EXPECT_EQ(t->Break(), S_FALSE);
  EXPECT_EQ(t->get_LastResult(nullptr), E_POINTER);
  EXPECT_EQ(t->get_LastStartTime(nullptr), E_POINTER);
}

}  // namespace
}  // namespace zem::lld::test
