// Replay scenarios: whole time lines through the engine's data path.
#include <gtest/gtest.h>

#include <cmath>

#include "sldengine/tests/Replay.h"

namespace zem::sld::replay {
namespace {

std::unique_ptr<Replay> Load(const char* name) {
  auto r = Replay::FromFile(std::string(SLD_SCENARIO_DIR) + "/" + name);
  return r;
}

// Seconds after the scenario start.
double Sec(const Replay& r, double date) { return (date - r.Start()) * 86400.0; }

constexpr double kTol = 1e-3;  // seconds; DATE values near 46000 carry ~1e-6 s

// The scenarios sample every 19 s, so that no rule's boundary (30 min, 15 min, 3 h, 2 or
// 6 min, 30 s) falls on a sample time: the first sample strictly after a boundary is
// then unambiguous.
constexpr double kStep = 19.0;
double NextSample(double boundary) { return kStep * (std::floor(boundary / kStep) + 1.0); }

TEST(ReplayScenario, QuietNightYieldsTwoHourSegments) {
  auto r = Load("quiet_night.csv");
  r->Run();
  const auto segments = r->SegmentsOf(1);
  // Quiet from the first sample after 30 min of start-up; each quiet stretch is split at
  // the first evaluation after 3 h, at two thirds of the running segment.
  ASSERT_EQ(segments.size(), 3u);
  struct Expect {
    double start, end;
  };
  // Quiet at 1805 (first sample after 1800); split at 12616 (first after 1805 + 3 h) at
  // 12616 - (12616 - 1805) / 3 = 9012.33; the next segment starts with the first
  // recorded sample after the cut (the recorded ones lie 38 s apart from 1805) and its
  // quiet clock at the cut; and so on.
  EXPECT_EQ(NextSample(1800), 1805);
  const double split1 = NextSample(1805 + 10800);
  const double cut1 = split1 - (split1 - 1805) / 3.0;
  const double split2 = NextSample(cut1 + 10800);
  const double cut2 = split2 - (split2 - 9025) / 3.0;
  const double split3 = NextSample(cut2 + 10800);
  const double cut3 = split3 - (split3 - 16245) / 3.0;
  const Expect expect[3] = {{1805, cut1}, {9025, cut2}, {16245, cut3}};
  EXPECT_NEAR(cut1, 9012.333, 1e-3);
  EXPECT_NEAR(cut2, 16219.667, 1e-3);
  EXPECT_NEAR(cut3, 23439.667, 1e-3);
  for (int i = 0; i < 3; ++i) {
    const SegmentRecord& s = segments[i].record;
    EXPECT_EQ(s.id, i + 1);
    EXPECT_NEAR(Sec(*r, s.startTime), expect[i].start, kTol) << i;
    EXPECT_NEAR(Sec(*r, s.endTime), expect[i].end, kTol) << i;
    EXPECT_NEAR(s.Duration() * 24.0, 2.0, 0.01) << i;
    // One recorded sample per 38 s (every other 19-s sample); the evaluation trimmed
    // e = 45 steps: the first 45 x 15 s and the last 45 x 5 s of the segment.
    const auto& samples = segments[i].samples;
    ASSERT_GE(samples.size(), 160u);
    EXPECT_EQ(s.numberOfSamples, static_cast<int>(samples.size()));
    EXPECT_EQ(s.samplesAfterCleaning, s.numberOfSamples);
    for (std::size_t k = 1; k < samples.size(); ++k)
      EXPECT_NEAR((samples[k].time - samples[k - 1].time) * 86400.0, 38.0, kTol);
    const double trim = (s.Duration() * 1440.0 - 75.0);
    EXPECT_GE(Sec(*r, samples.front().time), Sec(*r, s.startTime) + trim * 15.0);
    EXPECT_LT(Sec(*r, samples.front().time), Sec(*r, s.startTime) + trim * 15.0 + 38.0);
    EXPECT_LE(samples.back().time, s.endTime);
    EXPECT_EQ(s.inconclusiveCode, 0) << i;
    // The prepared record.
    EXPECT_NEAR(s.initialLevel, 150.0, 0.03);
    EXPECT_EQ(s.initialWater, 2.0);
    EXPECT_EQ(s.submergedThermistors, 3);
    EXPECT_NEAR(s.initialGrossVolume, (s.initialLevel - 2.0) * 100.0, 1e-6);
    EXPECT_NEAR(s.initialFractionCapacity, s.initialGrossVolume / 30000.0, 1e-12);
    EXPECT_NEAR(s.initialFractionHeight, s.initialLevel / 300.0, 1e-12);
    EXPECT_NEAR(s.initialVcf, 0.9995, 1e-12);
    EXPECT_GT(s.initialTemperature, 15.0);
    EXPECT_LT(s.initialTemperature, 15.3);
    // The average-temperature block: T1 to T3 fitted and averaged.
    EXPECT_NEAR(s.averageTemperature.mean, 15.3 - 0.2 * (Sec(*r, s.startTime) + 3600) / 28800,
                0.01);
    // Above the 15 degC reference with a VCF below 1.
    EXPECT_NEAR(s.expansionCoefficient, (s.initialVcf - 1.0) / (15.0 - s.initialTemperature),
                1e-15);
    EXPECT_NEAR(s.timeSinceDelivery, s.startTime - r->Start(), 1e-9);  // since start-up
  }
  // Segment 2 carried the samples after the first cut, hours counted from the cut.
  const double cut = segments[0].record.endTime;
  EXPECT_NEAR(segments[1].samples.front().levelHours,
              (segments[1].samples.front().time - cut) * 24.0, 1e-9);
  // The fourth segment is still running at 06:00 and every tank shares test id 1.
  EXPECT_TRUE(r->Tank(1).Builder().Running());
  EXPECT_EQ(r->Tank(1).Builder().Id(), 4);
  EXPECT_EQ(r->Tank(1).RunningTestId(), 1);
  EXPECT_TRUE(r->Tank(1).Activity().Has(kQuiet | kQuiet15));
  EXPECT_EQ(r->LastProductTime(), r->At(28785));  // the last 19-s sample before 8 h
  // Trackers: one stored temperature, taken at the first evaluation 6 h after the
  // start-up mark (04:00); the first daily snapshot after midnight, no dispensed value yet.
  EngineTank& tank = r->Tank(1);
  ASSERT_EQ(tank.StoredTemperature().Temperatures().size(), 1u);
  EXPECT_NEAR(Sec(*r, tank.StoredTemperature().LastSampleTime()), NextSample(21600 - 1), kTol);
  EXPECT_EQ(tank.StoredTemperature().Summary().mean, tank.StoredTemperature().Temperatures()[0]);
  EXPECT_EQ(tank.Throughput().SnapshotDay(), static_cast<int>(r->Start()) + 1);
  EXPECT_NEAR(tank.Throughput().SnapshotVolume(), (150.0 - 2.0) * 100.0 * 0.9995, 2.0);
  EXPECT_TRUE(tank.Throughput().DailyDispensed().Entries().empty());
}

TEST(ReplayScenario, DeliveryEndsTheQuietPeriod) {
  auto r = Load("delivery.csv");
  r->Run();
  const auto segments = r->SegmentsOf(1);
  ASSERT_GE(segments.size(), 2u);
  // The rise is seen at 5434 s, its first rising sample (the 50-s rate average is 978
  // cm/day, above 504): the running segment ends 120 s before it.
  auto pending = r->FirstTime(1, kDeliveryPending, 0);
  ASSERT_TRUE(pending);
  EXPECT_NEAR(Sec(*r, *pending), 5434, kTol);
  EXPECT_NEAR(Sec(*r, segments[0].record.endTime), 5314, kTol);
  EXPECT_NEAR(Sec(*r, segments[0].record.startTime), 1805, kTol);
  EXPECT_LE(segments[0].samples.back().time, segments[0].record.endTime);
  // The rise stops at 6593; the rate average falls to quiet at 6650, which sets the
  // delivery end 6 min later (7010); the settling starts after it, and no segment
  // starts before 3 h after that end.
  auto settling = r->FirstTime(1, kDeliverySettling, kDeliveryPending);
  ASSERT_TRUE(settling);
  EXPECT_NEAR(Sec(*r, *settling), NextSample(7010), kTol);
  EXPECT_NEAR(Sec(*r, r->Tank(1).Activity().DeliveryEnd()), 7010, kTol);
  auto quiet = r->FirstTime(1, kQuiet, 0, *pending);
  ASSERT_TRUE(quiet);
  EXPECT_NEAR(Sec(*r, *quiet), NextSample(7010 + 3 * 3600), kTol);
  EXPECT_NEAR(Sec(*r, segments[1].record.startTime), NextSample(7010 + 3 * 3600), kTol);

  // The delivery was measured between the two snapshots and accepted.
  EngineTank& tank = r->Tank(1);
  const DeliveryResult& d = tank.Delivery().LastAccepted();
  const LevelSnapshot& a = tank.Delivery().StartSnapshot();
  const LevelSnapshot& b = tank.Delivery().EndSnapshot();
  EXPECT_NEAR(Sec(*r, a.time), 5434, kTol);
  EXPECT_NEAR(Sec(*r, b.time), NextSample(7010), kTol);
  EXPECT_NEAR(b.level, 140.0, 1e-9);
  const double v0 = tank.LevelToGrossVolume(a.level, a.water);
  EXPECT_NEAR(d.gross, 13800.0 - v0, 1e-6);
  EXPECT_NEAR(d.gross, 4000.0, 20.0);
  EXPECT_NEAR(d.ratio, d.gross / v0, 1e-12);
  EXPECT_NEAR(d.net, 13800.0 * 0.9995 - v0 * 0.9995, 1e-6);
  EXPECT_NEAR(d.duration * 86400.0, NextSample(7010) - 5434, kTol);
  EXPECT_GT(d.temperatureRise, 0.9);
  EXPECT_NEAR(d.temperature, (16.0 * 13800.0 - a.t[0] * v0) / d.gross, 1e-9);
  EXPECT_EQ(tank.Delivery().DeliveriesPerDay().Entries().size(), 1u);
  EXPECT_EQ(tank.Delivery().DeliveriesPerDay().Average(), 1.0);
  EXPECT_NEAR(tank.Throughput().Delivered(), d.net, 1e-9);
  // The segment after the delivery carries it.
  EXPECT_NEAR(segments[1].record.deliveryRatio, d.ratio, 1e-12);
  EXPECT_NEAR(segments[1].record.timeSinceDelivery, segments[1].record.startTime - d.endTime,
              1e-12);
  EXPECT_EQ(segments[1].record.groupTemperatureRise, d.temperatureRise);
}

TEST(ReplayScenario, PumpDisturbanceEndsTheQuietPeriod) {
  for (int htMode : {0, 1}) {
    auto r = Load("pump.csv");
    r->Tank(1).Config().SetHTMode(htMode);
    r->Run();
    const auto segments = r->SegmentsOf(1);
    ASSERT_GE(segments.size(), 1u);
    // Disturbed from 10 s before the pump bit...
    EXPECT_NEAR(Sec(*r, segments[0].record.endTime), 5006, kTol);
    auto disturbed = r->FirstTime(1, kDisturbancePending, 0);
    ASSERT_TRUE(disturbed);
    EXPECT_NEAR(Sec(*r, *disturbed), 5016, kTol);
    EXPECT_NEAR(Sec(*r, r->Tank(1).Activity().DisturbanceStart()), 5006, kTol);
    // ...to 30 s after it dropped (5035 + 30), then 6 min of settling (2 with HTMode).
    EXPECT_NEAR(Sec(*r, r->Tank(1).Activity().DisturbanceEnd()), 5065, kTol);
    auto settling = r->FirstTime(1, kDisturbanceSettling, kDisturbancePending);
    ASSERT_TRUE(settling);
    EXPECT_NEAR(Sec(*r, *settling), NextSample(5065), kTol);
    auto quiet = r->FirstTime(1, kQuiet, 0, *disturbed);
    ASSERT_TRUE(quiet);
    const double expected = NextSample(5065 + (htMode ? 120 : 360));
    EXPECT_NEAR(Sec(*r, *quiet), expected, kTol) << htMode;
    EXPECT_TRUE(r->Tank(1).Builder().Running());
    EXPECT_NEAR(Sec(*r, r->Tank(1).Builder().StartTime()), expected, kTol);
  }
}

TEST(ReplayScenario, DataGapEndsTheQuietPeriod) {
  auto r = Load("gap.csv");
  r->Run();
  const auto segments = r->SegmentsOf(1);
  ASSERT_EQ(segments.size(), 1u);
  // The first sample after the silence finds the gap; the segment is cut at the last
  // evaluation before it.
  EXPECT_NEAR(Sec(*r, segments[0].record.endTime), 5396, kTol);
  EXPECT_NEAR(Sec(*r, segments[0].samples.back().time), 5377, kTol);  // last recorded
  auto gap = r->FirstTime(1, kGapRecovery, 0, r->At(5400));
  ASSERT_TRUE(gap);
  EXPECT_NEAR(Sec(*r, *gap), 6384, kTol);
  EXPECT_NEAR(Sec(*r, r->Tank(1).Activity().GapTime()), 6384, kTol);
  // Quiet again more than 2 minutes after the gap.
  auto quiet = r->FirstTime(1, kQuiet, 0, *gap);
  ASSERT_TRUE(quiet);
  EXPECT_NEAR(Sec(*r, *quiet), NextSample(6384 + 120), kTol);
  EXPECT_NEAR(Sec(*r, r->Tank(1).Builder().StartTime()), NextSample(6384 + 120), kTol);
  EXPECT_EQ(r->Tank(1).Builder().Id(), 2);
}

TEST(ReplayScenario, ManifoldTanksShareSegmentsAndEitherOneEndsThem) {
  // Two tanks in group 9, sampled side by side; a pump request on tank 2 at 5016 s.
  auto r = Replay::FromText(
      "@start 2026-03-06 00:00:00\n"
      "@tank 1 shape=0 diameter=300 maxvolume=30000\n"
      "@tank 2 shape=0 diameter=300 maxvolume=30000\n"
      "@group 9 1 2\n"
      "time,tank,level,water,pump_status\n"
      "0..3h@19s,1,150,2,\n"
      "0..4997@19s,2,120,2,0\n"
      "5016,2,120,2,2\n"
      "5035..3h@19s,2,120,2,0\n");
  r->Run();
  EngineTank& lead = r->Tank(1);
  EngineTank& other = r->Tank(2);
  EXPECT_TRUE(lead.IsLead());
  EXPECT_FALSE(other.IsLead());
  EXPECT_TRUE(lead.LargeCapacity());  // grouped
  const auto a = r->SegmentsOf(1);
  const auto b = r->SegmentsOf(2);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  // Started together once both were quiet, with one id, and cut together 10 s before
  // the pump request on tank 2.
  EXPECT_EQ(a[0].record.id, b[0].record.id);
  EXPECT_EQ(a[0].record.startTime, b[0].record.startTime);
  EXPECT_NEAR(Sec(*r, a[0].record.endTime), 5006, kTol);
  EXPECT_NEAR(Sec(*r, b[0].record.endTime), 5006, kTol);
  EXPECT_NEAR(a[0].record.initialLevel, 150.0, 1e-9);
  EXPECT_NEAR(b[0].record.initialLevel, 120.0, 1e-9);
  // Cut by tank 2, evaluated by the lead before either tank's handler saw it: without
  // temperatures the T1 fit has no statistics, and the linked tank takes the lead's code.
  EXPECT_EQ(a[0].record.inconclusiveCode, kSegmentNoStatistics);
  EXPECT_EQ(b[0].record.inconclusiveCode, kSegmentNoStatistics);
  EXPECT_EQ(lead.Test().Record().invalidSegments, 1);
  EXPECT_EQ(lead.RunningTestId(), other.RunningTestId());
  EXPECT_NE(lead.RunningTestId(), 0);
  // Tank 1 was quiet throughout but waits for tank 2 before the next segment starts.
  EXPECT_TRUE(lead.Builder().Running());
  EXPECT_EQ(lead.Builder().Id(), other.Builder().Id());
  EXPECT_NEAR(Sec(*r, lead.Builder().StartTime()), NextSample(5065 + 360), kTol);
}

TEST(ReplayHarness, ParsesRangesInterpolationAndNoise) {
  auto r = Replay::FromText(
      "@start 2026-05-01 10:00:00\n"
      "@tank 3 shape=0 diameter=200 maxvolume=10000\n"
      "time,level,t1\n"
      "0..60@20s,100>103,10\n"
      "2m,,11~0\n");
  r->Run();
  EXPECT_EQ(r->RowsFed(), 5);
  EXPECT_DOUBLE_EQ(r->Start(), ToDate(2026, 5, 1, 10));
  EXPECT_EQ(r->Tank(3).Acquisition().LastProduct().value, 103.0);
  EXPECT_EQ(r->Tank(3).Acquisition().LastTemperature(1).value, 11.0);
  EXPECT_NEAR(Sec(*r, r->Tank(3).Acquisition().LastTemperature(1).timeUser), 120.0, kTol);
  EXPECT_EQ(ToDate(1899, 12, 30), 0.0);
  EXPECT_EQ(ToDate(1970, 1, 1, 12), 25569.5);
}

TEST(ReplayHarness, RejectsMalformedText) {
  const char* bad[] = {
      "time,level\n0,1\n",                                     // no tank
      "@tank 1\ntime,lvl\n0,1\n",                              // unknown column
      "@tank 1 colour=3\n",                                    // unknown setting
      "@tank 1 shape=9\n",                                     // refused by the tank
      "@tank 1\ntime,level\n0..10,1\n",                        // range without step
      "@tank 1\ntime,level\nx,1\n",                            // bad time
      "@tank 1\ntime,level\n0,1,2\n",                          // too many fields
      "@bogus\n",
  };
  for (const char* text : bad) EXPECT_THROW(Replay::FromText(text), std::runtime_error) << text;
}

}  // namespace
}  // namespace zem::sld::replay
