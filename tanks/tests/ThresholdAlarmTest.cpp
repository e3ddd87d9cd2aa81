// The threshold alarms of a tank: the state machine of one class over the test clock
// (hysteresis and tolerance edges, on and off delays, worsening, removed rows, forced
// ends), the event type texts, and the events on the real EventUnit in tb_alarm.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/interfaces/EventManager.h"
#include "common/interfaces/ModuleControl.h"
#include "platform/com/Activation.h"
#include "platform/os/Clock.h"
#include "platform/os/Registry.h"
#include "tanks/Tank.h"
#include "tanks/TankSetup.h"
#include "tanks/TankEvents.h"
#include "tanks/ThresholdAlarms.h"
#include "tests/support/LogCollector.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"

namespace zem::tanks::test {
namespace {

using com::ComPtr;

// Short name for the unset value, to keep the step tables readable. It also stands for a threshold
// that has been removed.
constexpr double NaN = kNoValue;

// Listed numbers come first: 960 has bit 0x40 set but still reads as the shift report. For the
// others in this table, bit 0x40 decides whether there is a text and bit 0x8 which one: 72 (0x48)
// is an alarm, 64 (0x40) a warning, 40 (0x28) has none. Negative types follow the same bits, so
// -56 is an alarm.
TEST(EventTypeTextTest, ListedNumbersAndTheRuleForTheOthers) {
  const struct {
    std::int32_t type;
    const char* text;
  } cases[] = {
      {4, "temperature reading error"}, {16, "tank down"},   {19, "product low"},
      {23, "delivery"},                 {39, "water detected"}, {960, "shift report"},
      {962, "callibration finished"},   {72, "alarm"},       {64, "warning"},
      {12, ""},                         {0, ""},             {-56, "alarm"},
      {963, "warning"},                        {1000, "alarm"},     {40, ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(EventTypeText(c.type), c.text) << c.type;
}

// Seconds become milliseconds with a lower bound of 1, so a delay of 0 or less still gives a
// non-zero time. 2000000000 s would be 2e12 ms, which does not fit 32 bits; wrapped around it
// would come out at 2840207360, and the last check rules that out.
TEST(ThresholdDelayTest, NegativeAndHugeDelaysAreBounded) {
  EXPECT_EQ(ThresholdDelayMs(0), 1u);
  EXPECT_EQ(ThresholdDelayMs(-5), 1u);
  EXPECT_EQ(ThresholdDelayMs(30), 30000u);
  EXPECT_LT(ThresholdDelayMs(2000000000), 0xFFFFFFFFu);
  EXPECT_GT(ThresholdDelayMs(2000000000), 4000000000u);
}

// The ten classes: the set-up slot of their thd_class (21 and 22 configure classes 3 and
// 10), event type, DataStatus bit and direction.
TEST(ThresholdClassTest, EachClassWithItsSlotTypeBitAndDirection) {
  const struct {
    int cls;
    int slot;
    std::int32_t type;
    std::uint32_t bit;
    // True when the class is raised by a value falling below its threshold, false when it is
    // raised by a value above it.
    bool low;
  } cases[] = {
      {1, kSlotLowTemperature, 33, 0x10000, true},   {2, kSlotHighTemperature, 32, 0x20000, false},
      {3, kSlotBadProduct, 38, 0x40000, false},      {4, kSlotWaterHigh, 22, 0x400, false},
      {5, kSlotWaterHighHigh, 21, 0x800, false},     {6, kSlotProductLowLow, 20, 0x8000, true},
      {7, kSlotProductLow, 19, 0x4000, true},        {8, kSlotProductHigh, 18, 0x1000, false},
      {9, kSlotProductOverfill, 17, 0x2000, false},  {10, kSlotWaterDetected, 39, 0x80000, false},
  };
  for (const auto& c : cases) {
    // Set-up slots and alarm states count from 0 but classes from 1. The tests below rely on this
    // when they index with class - 1.
    EXPECT_EQ(c.slot, c.cls - 1) << c.cls;
    EXPECT_EQ(ThresholdEventType(c.cls), c.type) << c.cls;
    EXPECT_EQ(ThresholdStatusBit(c.cls), c.bit) << c.cls;
    EXPECT_EQ(ThresholdIsLow(c.cls), c.low) << c.cls;
    EXPECT_EQ(ThresholdClassOfType(c.type), c.cls) << c.cls;
  }
  // 0 means no match in both directions: type 16 is a tank event without a threshold class, and 11
  // is past the last class.
  EXPECT_EQ(ThresholdClassOfType(16), 0);
  EXPECT_EQ(ThresholdEventType(11), 0);
}

// Runs the state machine alone, with no event manager and no database, so the results depend only
// on the value, the threshold and the clock the test moves.
class ThresholdStateTest : public ::testing::Test {
 protected:
  // source_ puts clock_ in place as the clock and is built from it, so clock_ has to be declared
  // first and outlive it.
  ThresholdStateTest() : source_(clock_), tank_(new CTank(7, 0x561010)) {}

  // Class c with a threshold; the set-up's slot is class - 1.
  void Set(int c, double value, double hysteresis, std::int32_t onDelay = 0, std::int32_t offDelay = 0,
           std::int32_t flags = 0) {
    // The order is threshold, hysteresis, on-delay, off-delay and flags, with both delays in
    // seconds.
    tank_->Setup().alarmThresholds[static_cast<std::size_t>(c - 1)] = {value, hysteresis, onDelay, offDelay, flags};
  }
  TankCalculatedState::AlarmState State(int c) { return tank_->Calculated().Alarm(c - 1); }
  // Result codes: 1 raises, 2 ends, 3 reports a worse value while active, 0 means nothing to
  // report. A forced end of a class that is not active gives -1, and a class outside 1 to 10 gives
  // -2.
  int Eval(int c, double x, bool forced = false) { return EvaluateTankThreshold(*tank_, x, c, forced); }

  os::ManualClock clock_;
  os::ScopedClockSource source_;
  ComPtr<CTank> tank_;
};

// One evaluation and what must hold after it. condition says whether the value counts as beyond
// the threshold; active says whether the alarm is raised. The two differ while a delay runs: 1 and
// 0 during the on-delay, 0 and 1 during the off-delay.
struct Step {
  double advanceS;  // clock moved before the evaluation
  double x;
  int result;
  int condition;
  int active;
};

// A free function has no access to the fixture's protected helpers, so evaluation and state are
// passed in as callables.
void RunSteps(ThresholdStateTest* t, int c, const std::vector<Step>& steps,
              const std::function<int(int, double)>& eval, os::ManualClock& clock,
              const std::function<TankCalculatedState::AlarmState(int)>& state) {
  int n = 0;
  for (const Step& s : steps) {
    // The time passes before the value is evaluated, so a step of 29 s means the value is seen 29
    // s after the previous one.
    clock.AdvanceMs(static_cast<std::uint32_t>(s.advanceS * 1000));
    EXPECT_EQ(eval(c, s.x), s.result) << "step " << n << " x=" << s.x;
    EXPECT_EQ(state(c).Condition(), s.condition) << "step " << n;
    EXPECT_EQ(state(c).Active(), s.active) << "step " << n;
    ++n;
  }
  (void)t;
}

// An alarm is raised past the threshold but ends only once the value has also crossed the
// hysteresis: a high limit of 100 with 2 still holds at 98.0 and ends at 97.99, a low limit of 50
// with 1 holds at 50.9 and ends at 51.1. Delays run from the change of condition and start again
// if it reverts. With 30 s, a crossing withdrawn after 20 s counts for nothing, and the next one
// needs its own 20 + 10 s.
TEST_F(ThresholdStateTest, StateMachineTable) {
  const struct Case {
    const char* name;
    int cls;
    double value, hysteresis;
    std::int32_t onDelay, offDelay;
    std::vector<Step> steps;
  } cases[] = {
      {"high: tolerance and hysteresis edges",
       8, 100.0, 2.0, 0, 0,
       {{1, 100.0, 0, 0, 0}, {1, 100.000005, 0, 0, 0}, {1, 100.1, 1, 1, 1}, {1, 98.0, 0, 1, 1},
        {1, 97.99, 2, 0, 0}}},
      {"low: on-delay 0 raises at the first value below",
       7, 50.0, 1.0, 0, 0,
       {{1, 50.0, 0, 0, 0}, {1, 49.9, 1, 1, 1}, {1, 50.9, 0, 1, 1}, {1, 51.1, 2, 0, 0}}},
      {"low: on-delay 30 s",
       7, 50.0, 0.0, 30, 0,
       {{1, 49.0, 0, 1, 0}, {29, 48.0, 0, 1, 0}, {1, 48.5, 1, 1, 1}}},
      {"low: a cancelled on-delay starts again in full",
       7, 50.0, 0.0, 30, 0,
       {{1, 49.0, 0, 1, 0}, {20, 51.0, 0, 0, 0}, {5, 49.0, 0, 1, 0}, {20, 49.0, 0, 1, 0}, {10, 49.0, 1, 1, 1}}},
      {"high: worsening updates, improvement changes nothing",
       9, 100.0, 0.0, 0, 0,
       {{1, 101.0, 1, 1, 1}, {1, 102.0, 3, 1, 1}, {1, 101.5, 0, 1, 1}, {1, 103.0, 3, 1, 1}}},
      {"high: off-delay, the condition returning keeps it active",
       2, 30.0, 0.5, 0, 10,
       {{1, 31.0, 1, 1, 1}, {1, 29.0, 0, 0, 1}, {5, 31.0, 0, 1, 1}, {1, 29.0, 0, 0, 1}, {9, 29.0, 0, 0, 1},
        {1, 29.0, 2, 0, 0}}},
      {"negative delays count as 0",
       8, 100.0, 0.0, -30, -10,
       {{1, 101.0, 1, 1, 1}, {1, 99.0, 2, 0, 0}}},
      {"a NaN value keeps the condition and the timers run",
       8, 100.0, 0.0, 10, 0,
       {{1, 101.0, 0, 1, 0}, {5, NaN, 0, 1, 0}, {5, NaN, 1, 1, 1}}},
  };
  for (const Case& c : cases) {
    // Step numbers start at 0 in each case, so a failure needs the case name to be found.
    SCOPED_TRACE(c.name);
    // A new tank for each case clears conditions, timers and extremes. The clock simply runs on,
    // as the steps give time differences only.
    tank_ = ComPtr<CTank>(new CTank(7, 0x561010));
    Set(c.cls, c.value, c.hysteresis, c.onDelay, c.offDelay);
    RunSteps(this, c.cls, c.steps, [&](int k, double x) { return Eval(k, x); }, clock_,
             [&](int k) { return State(k); });
  }
}

// An alarm is reported as starting when the value first crossed, not 30 s later when the on-delay
// ran out.
TEST_F(ThresholdStateTest, StartIsTheFirstCrossingAndExtremeFollowsTheWorstValue) {
  Set(7, 50.0, 0.0, 30);
  clock_.AdvanceMs(1000);
  // The manual clock stands still between calls, so this is exactly the time the next evaluation
  // sees.
  const ZEMTIME_CZEMTIME first = GetClassZEMTime();
  EXPECT_EQ(Eval(7, 49.0), 0);
  clock_.AdvanceMs(30000);
  EXPECT_EQ(Eval(7, 47.0), 1);
  EXPECT_EQ(State(7).Started().system.Value(), first.system.Value());
  // For a low class the extreme is the lowest value seen, so 47 replaces the 49 of the first
  // crossing.
  EXPECT_DOUBLE_EQ(State(7).Extreme(), 47.0);
}

TEST_F(ThresholdStateTest, RemovedRowEndsNormallyAndForcedEndLeavesAPendingClassPending) {
  Set(8, 100.0, 0.0);
  EXPECT_EQ(Eval(8, 101.0), 1);
  // A threshold without a value stands for a deleted row. The alarm ends although 101 is
  // unchanged, and its extreme is cleared, unlike after a forced end.
  Set(8, NaN, 0.0);
  EXPECT_EQ(Eval(8, 101.0), 2);
  EXPECT_EQ(State(8).Active(), 0);
  EXPECT_TRUE(std::isnan(State(8).Extreme()));

  Set(6, 20.0, 0.0, 30);
  EXPECT_EQ(Eval(6, 10.0), 0);
  // Nothing has been raised yet, so there is nothing to end. Condition and timer stay as they
  // were, and the alarm still comes 30 s after the first crossing.
  EXPECT_EQ(Eval(6, 10.0, true), -1);
  EXPECT_EQ(State(6).Condition(), 1);
  clock_.AdvanceMs(30000);
  EXPECT_EQ(Eval(6, 10.0), 1);
  EXPECT_EQ(Eval(6, 10.0, true), 2);
  EXPECT_DOUBLE_EQ(State(6).Extreme(), 10.0);  // unchanged by a forced end
  EXPECT_EQ(Eval(0, 1.0), -2);
  EXPECT_EQ(Eval(11, 1.0), -2);
}

TEST_F(ThresholdStateTest, ComparedValuesOfTheClasses) {
  TankMeasurement& m = tank_->Measurement();
  m.averageTemperature = 12.5;
  m.waterLevel = 3.0;
  m.waterVolume = 30.0;
  m.productLevel = 100.0;
  m.grossTankVolume = 1000.0;
  // Flag 0x1 makes class 4 stand back during a delivery, and flag 0x2 makes class 6 compare the
  // gross volume instead of the level. Each measurement has a different value, so the result shows
  // which one was read.
  Set(1, 0, 0);
  Set(4, 5, 0, 0, 0, 0x1);
  Set(6, 5, 0, 0, 0, 0x2);
  Set(8, 5, 0);
  EXPECT_DOUBLE_EQ(ThresholdComparedValue(*tank_, 1), 12.5);
  EXPECT_DOUBLE_EQ(ThresholdComparedValue(*tank_, 4), 3.0);
  EXPECT_DOUBLE_EQ(ThresholdComparedValue(*tank_, 6), 1000.0);
  EXPECT_DOUBLE_EQ(ThresholdComparedValue(*tank_, 8), 100.0);
  tank_->Calculated().SetDataStatus(0x4);  // a delivery runs
  // -999 lies far below any threshold used here, so a high class sees its condition as gone. NaN,
  // in contrast, means there is no value to judge.
  EXPECT_DOUBLE_EQ(ThresholdComparedValue(*tank_, 4), -999.0);
  EXPECT_TRUE(std::isnan(ThresholdComparedValue(*tank_, 3)));  // no reference meter
  tank_->SetMeterAddress(kReferenceMeterSlot, 0x570009);
  m.densityMeter[kReferenceMeterSlot].checkStatus = kDensityOutOfTolerance;
  EXPECT_DOUBLE_EQ(ThresholdComparedValue(*tank_, 10), -999.0);
}

// ---- with the event manager ----------------------------------------------------------

class ThresholdEventTest : public ::testing::Test {
 protected:
  // Only DataAccess is registered at first, so a test can check what happens without an event
  // manager before it calls StartEventUnit.
  void SetUp() override {
    os::CloseRegistryStore();
    root_ = std::make_unique<zem::test::TempRoot>();
    log_ = std::make_unique<zem::test::LogCollector>();
    db_ = std::make_unique<zem::test::TestDatabase>(*root_);
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess"}));
    tank_ = ComPtr<CTank>(new CTank(7, 0x561010));
  }
  void TearDown() override {
    // Empty in tests that did not start the event unit. Otherwise the unit is stopped, finished
    // and released before the database it writes to is closed.
    if (events_) {
      ComPtr<IModuleControl> control;
      if (SUCCEEDED(events_.As(&control))) {
        control->Stop(CMD_STOP);
        control->Stop(CMD_FINI);
      }
      events_ = nullptr;
    }
    tank_ = nullptr;
    db_.reset();
    log_.reset();
    os::CloseRegistryStore();
  }
  // Can be called in the middle of a test, which lets an event manager appear while an alarm is
  // already active. A failing ASSERT leaves this function only, not the calling test.
  void StartEventUnit() {
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess", "EventUnit"}));
    IEventManager::Describe();
    ASSERT_EQ(com::CreateInstance<IEventManager>(kEventManagerProgId, &events_), S_OK);
    ComPtr<IModuleControl> control;
    ASSERT_EQ(events_.As(&control), S_OK);
    ASSERT_EQ(control->Start(CMD_INIT), S_OK);
    ASSERT_EQ(control->Start(CMD_START), S_OK);
  }
  // A query without a value gives a text that no expected row contains, so a missing alarm shows
  // up as a mismatch.
  std::string Row(const std::string& columns, const std::string& where) {
    return db_->Scalar("SELECT " + columns + " FROM tb_alarm WHERE " + where).value_or("<none>");
  }

  os::ManualClock clock_;
  os::ScopedClockSource source_{clock_};
  std::unique_ptr<zem::test::TempRoot> root_;
  std::unique_ptr<zem::test::LogCollector> log_;
  std::unique_ptr<zem::test::TestDatabase> db_;
  ComPtr<CTank> tank_;
  ComPtr<IEventManager> events_;
};

// The result is 1 both times, though the value stays at 101. As long as an active class holds no
// event id, each update tries again to raise its event; the id and the status bit are set only
// once that works.
TEST_F(ThresholdEventTest, ActiveClassWithoutEventRaisesOnceTheManagerIsThereThenUpdatesAndEnds) {
  tank_->Setup().alarmThresholds[8] = {100.0, 0.0, 0, 0, 0};  // class 9, product overfill
  tank_->Measurement().productLevel = 101.0;
  const std::uint64_t crossed = GetClassZEMTime().system.Value();
  EXPECT_EQ(UpdateThresholdAlarm(*tank_, 9, false), 1);  // no event manager yet
  EXPECT_EQ(tank_->Calculated().Alarm(8).EventId(), 0);
  EXPECT_EQ(tank_->DataStatus() & 0x2000, 0u);

  StartEventUnit();
  clock_.AdvanceMs(1000);
  EXPECT_EQ(UpdateThresholdAlarm(*tank_, 9, false), 1);  // raised now, not only at a worse value
  const std::int32_t id = tank_->Calculated().Alarm(8).EventId();
  ASSERT_NE(id, 0);
  EXPECT_EQ(tank_->DataStatus() & 0x2000, 0x2000u);
  const std::string where = "alm_id = " + std::to_string(id);
  // Ongoing (1), alarm class 6, signal 17 for the overfill, object kind 1 and tank 7.
  EXPECT_EQ(Row("alm_state || ',' || alm_class || ',' || alm_signal || ',' || alm_object || ',' || alm_objectid", where),
            "1,6,17,1,7");
  EXPECT_EQ(Row("alm_overstep", where), "101.0");
  EXPECT_EQ(Row("alm_occurs_ct", where), std::to_string(crossed));  // when the condition arose

  tank_->Measurement().productLevel = 103.5;
  EXPECT_EQ(UpdateThresholdAlarm(*tank_, 9, false), 3);
  tank_->Measurement().productLevel = 90.0;
  clock_.AdvanceMs(5000);
  // The row keeps the worst value, 103.5, and not the 90 that ended the alarm. Id and status bit
  // are cleared, so the next crossing gets an event of its own.
  EXPECT_EQ(UpdateThresholdAlarm(*tank_, 9, false), 2);
  EXPECT_EQ(tank_->Calculated().Alarm(8).EventId(), 0);
  EXPECT_EQ(tank_->DataStatus() & 0x2000, 0u);
  EXPECT_EQ(Row("alm_state", where), "2");
  EXPECT_EQ(Row("alm_overstep", where), "103.5");
  EXPECT_NE(Row("alm_ends_ct", where), Row("alm_occurs_ct", where));
  EXPECT_TRUE(log_->WaitFor("Tank 7 raise event 17 - product overfill"));
  EXPECT_TRUE(log_->WaitFor("Tank 7 close event 17 - product overfill"));
}

TEST_F(ThresholdEventTest, ProductLowIsClassOneAndForcedEndCarriesEndStatus) {
  StartEventUnit();
  tank_->Setup().alarmThresholds[6] = {50.0, 0.0, 0, 0, 0};  // class 7
  tank_->Measurement().productLevel = 40.0;
  EXPECT_EQ(UpdateThresholdAlarm(*tank_, 7, false), 1);
  const std::int32_t id = tank_->Calculated().Alarm(6).EventId();
  ASSERT_NE(id, 0);
  const std::string where = "alm_id = " + std::to_string(id);
  EXPECT_EQ(Row("alm_class || ',' || alm_signal", where), "1,19");
  // Takes the event type, not the class: 19 leads back to class 7. The closed row differs from a
  // normal one by its alm_status of 1.
  ForceEndTankEvent(*tank_, 19);
  EXPECT_EQ(Row("alm_state || ',' || alm_status", where), "2,1");
  EXPECT_EQ(tank_->Calculated().Alarm(6).EventId(), 0);
  ForceEndTankEvent(*tank_, 35);  // not a tank event of this kind: nothing
  ForceEndTankEvent(*tank_, 26);
}

// 120 is well past the limit of 100, yet with status bit 0x1 or 0x2 set not even the condition is
// recorded. Once the status is 0, a single check raises the alarm at once, as there is no
// on-delay.
TEST_F(ThresholdEventTest, NothingIsEvaluatedWhileDownOrInWarning) {
  StartEventUnit();
  tank_->Setup().alarmThresholds[7] = {100.0, 0.0, 0, 0, 0};  // class 8
  tank_->Measurement().productLevel = 120.0;
  for (std::uint32_t status : {0x1u, 0x2u}) {
    tank_->Calculated().SetDataStatus(status);
    CheckThresholdAlarms(*tank_);
    EXPECT_EQ(tank_->Calculated().Alarm(7).Condition(), 0);
  }
  tank_->Calculated().SetDataStatus(0);
  CheckThresholdAlarms(*tank_);
  EXPECT_EQ(tank_->Calculated().Alarm(7).Active(), 1);
  EXPECT_NE(tank_->Calculated().Alarm(7).EventId(), 0);
}

TEST_F(ThresholdEventTest, WaterHighEndsDuringADeliveryWithFlagOne) {
  StartEventUnit();
  tank_->Setup().alarmThresholds[3] = {10.0, 0.0, 0, 20, 1};  // class 4, water high, off-delay 20 s
  tank_->Measurement().waterLevel = 12.0;
  EXPECT_EQ(UpdateThresholdAlarm(*tank_, 4, false), 1);
  // Bit 0x4 marks a running delivery and is added to the status, so that the water high bit 0x400
  // survives until the alarm itself clears it. From here on the compared value is -999 although
  // the water still stands at 12.
  tank_->Calculated().SetDataStatus(tank_->DataStatus() | 0x4);
  EXPECT_EQ(UpdateThresholdAlarm(*tank_, 4, false), 0);  // off-delay runs
  // Exactly the off-delay: the condition went away at the previous update, so after 20 s the alarm
  // ends.
  clock_.AdvanceMs(20000);
  EXPECT_EQ(UpdateThresholdAlarm(*tank_, 4, false), 2);
  EXPECT_EQ(tank_->DataStatus() & 0x400, 0u);
}


TEST_F(ThresholdEventTest, DeliveryEventWithItsLinkAndVolumeAndMomentaryReportEvents) {
  EXPECT_TRUE(FAILED(RaiseMomentaryTankEvent(7, kEventShiftReport, GetClassZEMTime(), 55, 1.5f)));  // no event manager
  StartEventUnit();
  TankCalculatedState& c = tank_->Calculated();
  // The id of the delivery row ends up in alm_link, which ties the event to its delivery.
  c.SetDeliveryRowId(321);
  c.SetDeliveryStartTime(GetClassZEMTime());
  RaiseTankEvent(*tank_);
  const std::int32_t id = c.DeliveryEventId();
  ASSERT_NE(id, 0);
  RaiseTankEvent(*tank_);  // held already: nothing
  EXPECT_EQ(c.DeliveryEventId(), id);
  const std::string where = "alm_id = " + std::to_string(id);
  EXPECT_EQ(Row("alm_state || ',' || alm_class || ',' || alm_signal || ',' || alm_link", where), "1,2,23,321");
  clock_.AdvanceMs(60000);
  // End time and delivered volume have to be set before the event is closed, as closing writes the
  // volume to alm_overstep.
  c.SetDeliveryEnds(GetClassZEMTime());
  c.SetDeliveryDeliveredVolume(1234.5);
  CloseTankEvent(*tank_, true);
  EXPECT_EQ(c.DeliveryEventId(), 0);
  EXPECT_EQ(Row("alm_state || ',' || alm_overstep || ',' || alm_status", where), "2,1234.5,1");

  // A momentary event has no duration, so its row is already in the ended state 2 when it is first
  // read.
  EXPECT_EQ(RaiseMomentaryTankEvent(7, kEventDayReport, GetClassZEMTime(), 77, 2.0f), S_OK);
  CloseTankEvent(*tank_, false);  // no delivery event held: no new event is made to be ended
  EXPECT_EQ(Row("count(*)", "alm_signal = 23"), "1");
  EXPECT_EQ(Row("alm_state || ',' || alm_class || ',' || alm_link", "alm_signal = 961"), "2,6,77");
  EXPECT_TRUE(log_->WaitFor("Tank 7 Event 961 occurring"));
}

// The stand-in event manager answers FindActiveInChannel, put_Link and Momentary with
// E_NOTIMPL: each such call abandons its own raise or end, never its caller's next step.
TEST_F(ThresholdEventTest, AFailingEventCallAbandonsOnlyItsOwnRaiseOrEnd) {
  // Takes the place of the real event unit. events_ stays empty here, so TearDown has nothing to
  // stop.
  ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess", "test_fake_event_manager"}));
  tank_->Setup().alarmThresholds[7] = {100.0, 0.0, 0, 0, 0};  // class 8
  tank_->Setup().alarmThresholds[8] = {110.0, 0.0, 0, 0, 0};  // class 9
  tank_->Measurement().productLevel = 120.0;
  EXPECT_NO_THROW(CheckThresholdAlarms(*tank_));
  // The state machine keeps its result even though the event could not be made. The class is
  // active without an event id, the same state in which a later update would try again.
  EXPECT_EQ(tank_->Calculated().Alarm(7).Active(), 1);
  EXPECT_EQ(tank_->Calculated().Alarm(8).Active(), 1);  // evaluated after class 8 failed
  EXPECT_EQ(tank_->Calculated().Alarm(8).EventId(), 0);

  // This call hands the error back to its caller, while the raise and end calls below swallow it
  // and log it.
  EXPECT_EQ(RaiseMomentaryTankEvent(7, kEventShiftReport, GetClassZEMTime(), 1, 0.0f), E_NOTIMPL);
  tank_->Calculated().SetDeliveryRowId(9);
  EXPECT_NO_THROW(RaiseTankEvent(*tank_));
  EXPECT_EQ(tank_->Calculated().DeliveryEventId(), 0);
  // An id made up for the test, so that there is an event to end. It is dropped even though ending
  // it fails, so the tank does not hold on to an event it cannot close.
  tank_->Calculated().SetTankDownEventId(5);
  EXPECT_NO_THROW(ForceEndTankEvent(*tank_, kEventTankDown));
  EXPECT_EQ(tank_->Calculated().TankDownEventId(), 0);
  // 80004001 is E_NOTIMPL, the answer of the fake event manager.
  EXPECT_TRUE(log_->WaitForPrefix("TNKU: chance of exception hr=x80004001", nullptr));
}

}  // namespace
}  // namespace zem::tanks::test
