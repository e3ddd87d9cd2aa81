#include "sldengine/Acquisition.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sldengine/EngineTank.h"
#include "sldengine/tests/Replay.h"
#include "sldengine/tests/NullEngineHost.h"

namespace zem::sld {
namespace {

using replay::Replay;

constexpr double kTol = 1e-3;
double Sec(const Replay& r, double date) { return (date - r.Start()) * 86400.0; }

const char* kTank =
    "@start 2026-03-05 00:00:00\n"
    "@tank 1 shape=0 diameter=300 maxvolume=30000 density=0.74\n"
    "@thermistors 1 20 80 140 200 260\n";

TEST(SampleTick, GoesThrough64BitsBeforeItIsCut) {
  // 46000.5 days = 39,744,432,000 tenths of a second; kept modulo 2^32.
  EXPECT_EQ(SampleTick(46000.5), 1089726336u);
  EXPECT_EQ(SampleTick(1.0), 864000u);
  EXPECT_EQ(SampleTick(0.0), 0u);
  EXPECT_EQ(SampleTick(kNaN), 0u);
  EXPECT_EQ(SampleTick(1e300), 0u);
  // Consecutive samples keep their spacing in tenths across the cut.
  const double t = 46000.5;
  EXPECT_EQ(SampleTick(t + 20.0 / 86400.0) - SampleTick(t), 200u);
}

TEST(TimeWindowAverage, HoldsCapacityMinusOneAndTheWindow) {
  TimeWindowAverage w(4, 100);
  EXPECT_TRUE(std::isnan(w.Average()));
  w.Add(10, 1.0);
  w.Add(20, 2.0);
  w.Add(30, 3.0);
  EXPECT_EQ(w.Count(), 3);
  w.Add(40, 4.0);  // full at 3: the oldest goes
  EXPECT_EQ(w.Count(), 3);
  EXPECT_DOUBLE_EQ(w.Average(), 3.0);
  w.Add(140, 10.0);  // 140 - 30 > 100 drops 30; 140 - 40 = 100 stays
  ASSERT_EQ(w.Count(), 2);
  EXPECT_EQ(w.Entries().front().tick, 40u);
  EXPECT_DOUBLE_EQ(w.Average(), 7.0);
}

TEST(TimeWindowAverage, IgnoresRepeatsAndNaNAndClearsWhenTimeGoesBack) {
  TimeWindowAverage w(8, 100);
  w.Add(50, 1.0);
  w.Add(50, 9.0);  // same tick
  w.Add(60, kNaN);
  EXPECT_EQ(w.Count(), 1);
  EXPECT_EQ(w.Average(), 1.0);
  w.Add(70, 3.0);
  w.Add(40, 5.0);  // before the oldest: the ring starts again
  EXPECT_EQ(w.Count(), 1);
  EXPECT_EQ(w.Average(), 5.0);
  EXPECT_EQ(w.LastTick(), 40u);
}

TEST(Activity, StartupWaitsThirtyMinutes) {
  auto r = Replay::FromText(std::string(kTank) +
                            "time,level,water,t1\n"
                            "0..50m@19s,150,2,15\n");
  r->Run();
  auto quiet = r->FirstTime(1, kQuiet, 0);
  ASSERT_TRUE(quiet);
  EXPECT_NEAR(Sec(*r, *quiet), 1805, kTol);  // first sample after 30 min
  EXPECT_NEAR(Sec(*r, r->Tank(1).Builder().StartTime()), 1805, kTol);
  // 15 minutes of quiet set 0x80.
  auto q15 = r->FirstTime(1, kQuiet15, 0);
  ASSERT_TRUE(q15);
  EXPECT_NEAR(Sec(*r, *q15), 2717, kTol);  // first sample after 1805 + 900
  // Before it: start-up (and the gap of the very first level sample).
  const auto& trace = r->FlagTrace(1);
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.front().flags, kStartupWait | kGapRecovery);
  EXPECT_TRUE(r->Segments().empty());
}

TEST(Activity, SlowMovementNeedsSixSamplesOrFortySeconds) {
  // 30 cm/day: 0.0017361 cm per 5 s. Samples 5 s apart: samples 2 to 6 count 1 to 5,
  // sample 7 (30 s after the last quiet one) is the sixth.
  const double perSecond = 30.0 / 86400.0;
  auto rows = [&](double spacing, int n) {
    std::string s = std::string(kTank) + "time,level\n";
    char line[80];
    for (int i = 0; i < n; ++i) {
      std::snprintf(line, sizeof line, "%g,%.10f\n", 4000 + i * spacing,
                    150.0 + i * spacing * perSecond);
      s += line;
    }
    return s;
  };
  {
    auto r = Replay::FromText(rows(5, 6));
    r->Run();
    EXPECT_EQ(r->Tank(1).Acquisition().MovementWord(), 0u);
    EXPECT_FALSE(r->Tank(1).Activity().Has(kDisturbancePending));
  }
  {
    auto r = Replay::FromText(rows(5, 7));
    r->Run();
    EXPECT_EQ(r->Tank(1).Acquisition().MovementWord(), kMoveMoving);
    EXPECT_TRUE(r->Tank(1).Activity().Has(kDisturbancePending));
    EXPECT_NEAR(Sec(*r, r->Tank(1).Activity().DisturbanceStart()), 4030 - 120, kTol);
  }
  {
    // 9 s apart: the fifth slow sample comes 45 s after the last quiet one.
    auto r = Replay::FromText(rows(9, 5));
    r->Run();
    EXPECT_EQ(r->Tank(1).Acquisition().MovementWord(), 0u);
    auto r2 = Replay::FromText(rows(9, 6));
    r2->Run();
    EXPECT_EQ(r2->Tank(1).Acquisition().MovementWord(), kMoveMoving);
  }
}

TEST(Activity, FastMovementThresholds) {
  // 60 cm/day (between 2c and 4c) needs three samples; 120 cm/day (above 4c) one.
  auto run = [&](double cmPerDay, int n) {
    std::string s = std::string(kTank) + "time,level\n";
    char line[80];
    for (int i = 0; i < n; ++i) {
      std::snprintf(line, sizeof line, "%d,%.10f\n", 4000 + i * 10,
                    150.0 + i * 10 * cmPerDay / 86400.0);
      s += line;
    }
    auto r = Replay::FromText(s);
    r->Run();
    return r->Tank(1).Acquisition().MovementWord();
  };
  EXPECT_EQ(run(60, 3), 0u);
  EXPECT_EQ(run(60, 4), kMoveMoving);
  EXPECT_EQ(run(120, 2), kMoveMoving);
  EXPECT_EQ(run(600, 2), kMoveRisingFast | kMoveMoving);  // above 504: a delivery
  EXPECT_EQ(run(25.9, 12), 0u);                           // below c: quiet
}

TEST(Activity, TankStatusHoldsDisturbanceAndDelivery) {
  auto r = Replay::FromText(std::string(kTank) +
                            "time,level,water,t1,tank_status\n"
                            "0..40m@20s,150,2,15,0\n"
                            "2420..45m@20s,150.2,2,15,64\n"  // 0x40 while the level jumps
                            "2720..70m@20s,150.2,2,15,0\n");
  r->Run();
  // The jump disturbs; while the tank status holds 0x40 the disturbance stays pending.
  auto moving = r->FirstTime(1, kDisturbancePending, 0);
  ASSERT_TRUE(moving);
  auto settle = r->FirstTime(1, kDisturbanceSettling, kDisturbancePending);
  ASSERT_TRUE(settle);
  EXPECT_NEAR(Sec(*r, *settle), 2720, kTol);
  // The level stopped moving at 2480 (end 2510): quiet 6 min after that end.
  EXPECT_NEAR(Sec(*r, r->Tank(1).Activity().DisturbanceEnd()), 2510, kTol);
  auto quiet = r->FirstTime(1, kQuiet, 0, *moving);
  ASSERT_TRUE(quiet);
  EXPECT_NEAR(Sec(*r, *quiet), 2880, kTol);
}

TEST(Activity, PumpRunningHoldsTwentyMinutes) {
  // 0x08 for two samples: disturbed from 10 s before its rise; its fall ends the
  // disturbance 120 s + 30 s later, then 6 minutes of settling.
  auto r = Replay::FromText(std::string(kTank) +
                            "time,level,pump_status\n"
                            "0..4000@20s,150,0\n"
                            "4020..4040@20s,150,8\n"
                            "4060..2h@20s,150,0\n");
  r->Run();
  ActivityState& a = r->Tank(1).Activity();
  EXPECT_NEAR(Sec(*r, a.DisturbanceStart()), 4010, kTol);
  EXPECT_NEAR(Sec(*r, a.DisturbanceEnd()), 4060 + 150, kTol);
  auto quiet = r->FirstTime(1, kQuiet, 0, r->At(4020));
  ASSERT_TRUE(quiet);
  EXPECT_NEAR(Sec(*r, *quiet), 4580, kTol);  // > 4210 + 360
}

TEST(Activity, GapKeepsTheRemainingTimeOfPendingEnds) {
  NullEngineHost host;
  EngineTank tank(1, &host);
  ActivityState& a = tank.Activity();
  const double t0 = 46000.25;
  a.Evaluate(t0);  // first call: start-up wait
  EXPECT_EQ(a.Flags(), kStartupWait);
  a.BeginDisturbance(t0, 20 * kMinute);
  a.EndDelivery(t0 + 5 * kMinute);  // no delivery pending: dropped by the gap
  a.Evaluate(t0 + 1 * kMinute);
  a.Gap(t0 + 30 * kMinute);
  EXPECT_NEAR((a.DisturbanceEnd() - t0) / kMinute, 49.0, 1e-6);  // 19 min left, from t
  EXPECT_EQ(a.DeliveryEnd(), 0.0);
  EXPECT_NEAR((a.StartupTime() - t0) / kMinute, 30.0, 1e-6);  // the wait starts again
  EXPECT_NEAR((a.GapTime() - t0) / kMinute, 30.0, 1e-6);
  EXPECT_EQ(a.Flags(), kStartupWait | kDisturbancePending | kGapRecovery);
  // A reset-style gap at time 0 keeps the ends and takes the current time.
  a.Gap(0.0);
  EXPECT_NEAR((a.GapTime() - t0) / kMinute, 1.0, 1e-6);
}

TEST(Activity, QuietIsEnteredOnlyWhenTheLastSettleFlagClears) {
  NullEngineHost host;
  EngineTank tank(1, &host);
  ActivityState& a = tank.Activity();
  const double t0 = 46000.25;
  a.Evaluate(t0);
  a.Evaluate(t0 + 30 * kMinute);  // not later than start-up + 30 min
  EXPECT_FALSE(a.Has(kQuiet));
  a.Evaluate(t0 + 30 * kMinute + kSecond);
  EXPECT_TRUE(a.Has(kQuiet));
  EXPECT_EQ(a.QuietStart(), t0 + 30 * kMinute + kSecond);
  EXPECT_TRUE(tank.Builder().Running());
  EXPECT_EQ(tank.Builder().Id(), 1);
  EXPECT_EQ(tank.RunningTestId(), 1);
  // A delivery cuts it at once and clears quiet.
  a.BeginDelivery(t0 + 40 * kMinute);
  EXPECT_FALSE(tank.Builder().Running());
  EXPECT_EQ(tank.Builder().Record().endTime, t0 + 40 * kMinute);
  EXPECT_EQ(a.Flags() & (kQuiet | kQuiet15 | kDeliveryPending), kDeliveryPending);
  EXPECT_EQ(a.DeliveryEnd(), t0 + 55 * kMinute);
}

}  // namespace
}  // namespace zem::sld
