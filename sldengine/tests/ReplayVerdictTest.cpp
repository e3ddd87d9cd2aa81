// Replay scenarios end to end: samples in, evaluated segments and test verdicts out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "sldengine/TestVerdict.h"
#include "sldengine/UsUnits.h"
#include "sldengine/tests/Replay.h"

namespace zem::sld::replay {
namespace {

// The replay has run to its end before it is returned, so callers read only final state and
// recorded history.
std::unique_ptr<Replay> Played(const char* name) {
  auto r = Replay::FromFile(std::string(SLD_SCENARIO_DIR) + "/" + name);
  r->Run();
  return r;
}

// Comparing the count with the size of the list proves that no segment was rejected.
int ValidCount(const std::vector<RecordedSegment>& segments) {
  int n = 0;
  for (const auto& s : segments) n += s.record.Valid() ? 1 : 0;
  return n;
}

TEST(ReplayVerdict, TightTankPasses) {
  auto r = Played("tight.csv");
  const auto segments = r->SegmentsOf(1);
  ASSERT_GE(segments.size(), 8u);
  EXPECT_EQ(ValidCount(segments), static_cast<int>(segments.size()));
  for (const auto& s : segments) EXPECT_LT(std::fabs(s.record.mn), 0.05) << s.record.id;
  const auto test = r->FirstCompleteTest(1);
  ASSERT_TRUE(test);
  // A quiet segment split at two thirds of just over 3 h lasts about 2 h, so seven give 14 h and
  // the eighth passes 15 h.
  EXPECT_GE(test->test.totalHours, 15.0);
  EXPECT_GE(test->test.validSegments, 6);
  EXPECT_EQ(test->test.conclusion, kTestPass);
  EXPECT_EQ(test->test.inconclusiveCode, 0);
  EXPECT_NEAR(test->test.leakRate, 0.0, 0.05);
  // Not complete before 15 hours of segments.
  for (const auto& t : r->TestsOf(1)) {
    if (t.test.totalHours < 15.0) {
      EXPECT_FALSE(t.complete) << t.test.totalHours;
    }
  }
}

TEST(ReplayVerdict, LeakingTankFailsAtItsRate) {
  auto r = Played("leak.csv");
  const auto segments = r->SegmentsOf(1);
  ASSERT_GE(segments.size(), 8u);
  EXPECT_EQ(ValidCount(segments), static_cast<int>(segments.size()));
  for (const auto& s : segments) {
    // The tolerances match: at 100 l per cm, 0.01 cm/h is 1 l/h, and 5e-4 cm/h is the 0.05 l/h
    // allowed for mn below.
    EXPECT_NEAR(s.record.level.slope, -0.01, 5e-4) << s.record.id;
    EXPECT_NEAR(s.record.mn, -1.0, 0.05) << s.record.id;
  }
  const auto test = r->FirstCompleteTest(1);
  ASSERT_TRUE(test);
  EXPECT_EQ(test->test.conclusion, kTestFail);
  EXPECT_NEAR(test->test.leakRate, -1.0, 0.03);
  EXPECT_NEAR(test->test.leakRate * kUsGallonPerLitre, -0.264, 0.01);
  // Five segments gave no verdict yet, the sixth did.
  const auto tests = r->TestsOf(1);
  // Guards the fixed indices 4 and 5 below.
  ASSERT_GE(tests.size(), 6u);
  EXPECT_EQ(tests[4].test.inconclusiveCode, kTestNoRate);
  EXPECT_EQ(tests[5].test.conclusion, kTestFail);
}

TEST(ReplayVerdict, NoisyLevelGivesNoValidSegment) {
  auto r = Played("noisy.csv");
  const auto segments = r->SegmentsOf(1);
  ASSERT_GE(segments.size(), 8u);
  for (const auto& s : segments) {
    EXPECT_EQ(s.record.inconclusiveCode, kSegmentLevelNoise) << s.record.id;
    // The residual is in cm and the limit in inches: 0.0004 inch is 0.001016 cm.
    EXPECT_GE(s.record.level.residualStdDev * kInchPerCm, 0.0004);
  }
  // With no valid segment no test is recorded, so the running record is read from the tank itself.
  EXPECT_TRUE(r->TestsOf(1).empty());
  const TestRecord& t = r->Tank(1).Test().Record();
  EXPECT_EQ(t.validSegments, 0);
  // No valid segment ever came to restart this count, so it covers the whole run.
  EXPECT_EQ(t.invalidSinceLastValid, static_cast<int>(segments.size()));
  EXPECT_EQ(t.conclusion, kTestInconclusive);
  EXPECT_EQ(t.inconclusiveCode, kTestNoRate);
  EXPECT_FALSE(r->Tank(1).Test().SeenValidSegment());
}

TEST(ReplayVerdict, DeliveryInsideTheWindow) {
  auto r = Played("delivery_in_window.csv");
  const auto segments = r->SegmentsOf(1);
  const double deliveryEnd = r->Tank(1).Delivery().LastAccepted().endTime;
  // An end time after the scenario start shows that a delivery was accepted during the run; the
  // sorting into before and after rests on it.
  ASSERT_GT(deliveryEnd, r->Start());
  int before = 0, after = 0;
  for (const auto& s : segments) {
    if (!s.record.Valid()) continue;
    if (s.record.endTime < deliveryEnd) {
      ++before;
      continue;
    }
    ++after;
    // Times are in days, so 0.5 is 12 hours.
    EXPECT_LT(s.record.timeSinceDelivery, 0.5) << s.record.id;
    EXPECT_GT(s.record.groupTemperatureRise, 0.9);
  }
  EXPECT_GE(before, 3);
  EXPECT_GE(after, 3);
  const auto test = r->FirstCompleteTest(1);
  ASSERT_TRUE(test);
  EXPECT_EQ(test->test.conclusion, kTestPass);
  // The test spans the delivery: it starts at 100 cm and ends at 140.
  EXPECT_NEAR(test->test.start.level, 100.0, 0.01);
  EXPECT_NEAR(test->test.end.level, 140.0, 0.01);
  EXPECT_LT(test->test.startTime, deliveryEnd);
  EXPECT_GT(test->test.endTime, deliveryEnd);
}

TEST(ReplayVerdict, ManifoldedPairFailsOnTheGroupRate) {
  auto r = Played("manifold_leak.csv");
  const auto lead = r->SegmentsOf(1);
  const auto other = r->SegmentsOf(2);
  // Both lists are indexed together below, so their lengths must agree first.
  ASSERT_EQ(lead.size(), other.size());
  ASSERT_GE(lead.size(), 20u);
  for (std::size_t i = 0; i < lead.size(); ++i) {
    EXPECT_EQ(lead[i].record.id, other[i].record.id);
    // Stops at the first inconclusive segment, because a segment that was not evaluated can hold
    // NaN rates.
    ASSERT_EQ(lead[i].record.inconclusiveCode, 0) << i;
    EXPECT_NEAR(lead[i].record.mn, 0.0, 0.05);
    EXPECT_NEAR(other[i].record.mn, -1.0, 0.05);
    // The sum is compared with a tolerance for rounding; the linked tank takes over the lead's
    // result, so the next check is exact.
    EXPECT_NEAR(lead[i].record.groupmn, lead[i].record.mn + other[i].record.mn, 1e-12);
    EXPECT_EQ(other[i].record.groupmn, lead[i].record.groupmn);
    // The tolerance leaves room for drift: at 100 l per cm, a loss of 1 l/h lowers the level by
    // 0.01 cm/h, or 0.4 cm in 40 h.
    EXPECT_NEAR(lead[i].record.manifoldLevelDifference, 10.0, 0.5);
  }
  // 40 hours in large-capacity mode.
  const auto test = r->FirstCompleteTest(1);
  ASSERT_TRUE(test);
  EXPECT_GE(test->test.totalHours, 40.0);
  EXPECT_EQ(test->test.conclusion, kTestFail);
  EXPECT_NEAR(test->test.leakRate, -1.0, 0.05);
  const auto linked = r->FirstCompleteTest(2);
  ASSERT_TRUE(linked);
  // Both tanks must complete on the same segment, with one shared verdict and rate.
  EXPECT_EQ(linked->segmentId, test->segmentId);
  EXPECT_EQ(linked->test.conclusion, kTestFail);
  EXPECT_EQ(linked->test.leakRate, test->test.leakRate);
  EXPECT_EQ(r->Tank(2).Test().Held().size(), r->Tank(1).Test().Held().size());
}

TEST(ReplayVerdict, LargeCapacityTankNeedsFortyHours) {
  auto r = Played("large_capacity.csv");
  EXPECT_TRUE(r->Tank(1).LargeCapacity());
  const auto test = r->FirstCompleteTest(1);
  ASSERT_TRUE(test);
  EXPECT_GE(test->test.totalHours, 40.0);
  EXPECT_EQ(test->test.conclusion, kTestPass);
  for (const auto& t : r->TestsOf(1)) {
    if (t.test.totalHours < 40.0) {
      EXPECT_FALSE(t.complete) << t.test.totalHours;
    }
  }
  // The same samples on a 15-hour tank would have completed long before.
  bool earlier = false;
  // Judges the recorded tests again under the shorter rule, without a second replay; one that
  // completes is enough.
  for (const auto& t : r->TestsOf(1)) earlier = earlier || TestComplete(t.test, false);
  EXPECT_TRUE(earlier);
}

// Compares representations, not values: unlike ==, it tells 0.0 from -0.0 and accepts identical
// NaNs, which mn can hold when a segment is not evaluated.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Each scenario is played twice in separate Replay objects, so state leaking from one run into the
// next, or a changed order of summation, would show as a differing bit.
TEST(ReplayVerdict, RunsAreDeterministic) {
  for (const char* name : {"leak.csv", "manifold_leak.csv", "delivery_in_window.csv"}) {
    auto a = Played(name);
    auto b = Played(name);
    ASSERT_EQ(a->Segments().size(), b->Segments().size()) << name;
    for (std::size_t i = 0; i < a->Segments().size(); ++i) {
      const SegmentRecord& x = a->Segments()[i].record;
      const SegmentRecord& y = b->Segments()[i].record;
      EXPECT_EQ(x.id, y.id);
      EXPECT_EQ(x.inconclusiveCode, y.inconclusiveCode);
      EXPECT_TRUE(SameBits(x.mn, y.mn)) << name << " " << i;
      EXPECT_TRUE(SameBits(x.VolumeRateSpread(), y.VolumeRateSpread()));
    }
    const auto ta = a->TestsOf(1);
    const auto tb = b->TestsOf(1);
    ASSERT_EQ(ta.size(), tb.size());
    for (std::size_t i = 0; i < ta.size(); ++i) {
      EXPECT_TRUE(SameBits(ta[i].test.leakRate, tb[i].test.leakRate)) << name << " " << i;
      EXPECT_EQ(ta[i].test.conclusion, tb[i].test.conclusion);
    }
  }
}

// After a split, carried samples count their hours from the cut. Later samples count
// from the cut too, so the level fit of a continued segment sees one time axis; counted
// from the segment's first sample instead, they would sit up to one recording interval
// early and bias the slope.
TEST(ReplayVerdict, ContinuedSegmentFitsOneTimeAxis) {
  // The level falls 0.08 cm in 8 h without noise, a true slope of -0.01 cm/h. Constant
  // temperatures and a VCF of 1 leave no thermal terms, so the rate is the slope times 30000 / 300
  // = 100 l per cm.
  auto r = Replay::FromText(
      "@start 2026-03-01 22:00:00\n"
      "@tank 1 shape=0 diameter=300 maxvolume=30000 density=0.84\n"
      "@thermistors 1 20 80 140 200 260\n"
      "time,level,water,t1,t2,t3,vcf\n"
      "0..8h@19s,150>149.92,2,15,15.1,15.2,1\n");
  r->Run();
  const auto segments = r->SegmentsOf(1);
  ASSERT_EQ(segments.size(), 3u);
  // Segment 1 was split at the first evaluation after 1805 s + 3 h.
  const double split = 19.0 * (std::floor((1805.0 + 10800.0) / 19.0) + 1.0);
  const SegmentRecord& second = segments[1].record;
  const double cut = segments[0].record.endTime;
  // The cut falls at 9012.33 s and the next recorded sample at 9025 s, so the two possible time
  // origins lie 12.67 s apart.
  EXPECT_GT((second.startTime - cut) * 86400.0, 1.0);  // a step to show
  LeastSquaresFit fromFirstSample;
  for (const SampleRecord& s : segments[1].samples) {
    EXPECT_NEAR(s.levelHours, (s.time - cut) * 24.0, 1e-9);
    // Samples up to the split at 12616 s were carried over and keep their hours from the cut.
    // Later ones are moved to the wrong origin, 12.67 s less; the extra 1e-3 s absorbs the
    // rounding of DATE values.
    const bool later = (s.time - r->Start()) * 86400.0 > split + 1e-3;
    const double hours = later ? (s.time - second.startTime) * 24.0 : s.levelHours;
    fromFirstSample.Add(0, hours, s.level);
  }
  fromFirstSample.ComputeStatistics();
  const double truth = -0.01;
  EXPECT_NEAR(second.level.slope, truth, 1e-7);
  // The step of 0.0035 h about halfway through the samples steepens this slope by roughly 3e-5
  // cm/h. The bound of 1e-5 sits below that and far above the 1e-7 allowed for the real fit, so
  // the two axes cannot be confused.
  EXPECT_GT(std::fabs(fromFirstSample.CentredSlope() - truth), 1e-5);
  EXPECT_NEAR(second.mn, 100.0 * truth, 1e-5);
}

}  // namespace
}  // namespace zem::sld::replay
