// The numbers of a measurement: means, deviation, slope, the mean window and the static
// flow-meter test.
#include <gtest/gtest.h>

#include <cmath>

#include "lld/LldStatistics.h"

namespace zem::lld {
namespace {

LldSamples Series(std::initializer_list<double> values, int everyS = 1) {
  LldSamples s;
  std::int64_t t = 1000 * kZemTimeUnitsPerSecond;
  for (double v : values) {
    s.push_back({CZemTime(static_cast<std::uint64_t>(t)), v});
    t += everyS * kZemTimeUnitsPerSecond;
  }
  return s;
}

TEST(LldStatistics, MeansAndDeviation) {
  EXPECT_EQ(SamplesMean({}), 0.0);
  EXPECT_DOUBLE_EQ(SamplesMean(Series({1, 2, 3, 6})), 3.0);
  EXPECT_TRUE(std::isnan(SampleDeviation(Series({1, 2}))));
  EXPECT_DOUBLE_EQ(SampleDeviation(Series({2, 4, 6})), 2.0);  // divisor n - 1

  // Readings every 100 s: 0..400 s. Trimmed by 300 s: the readings at 300 and 400 s.
  const LldSamples s = Series({10, 20, 30, 40, 50}, 100);
  EXPECT_DOUBLE_EQ(TrimmedMean(s, 300), 45.0);
  EXPECT_TRUE(std::isnan(TrimmedMean(s, 400)));  // the span must exceed the trim
  EXPECT_TRUE(std::isnan(TrimmedMean({}, 300)));
}

TEST(LldStatistics, SlopeSkipsTheFirst120Seconds) {
  // 10 s apart: the first 12 readings (0..110 s) are skipped, then 2 counts per second.
  LldSamples s;
  for (int i = 0; i < 30; ++i)
    s.push_back({CZemTime(static_cast<std::uint64_t>((5000 + 10 * i) * kZemTimeUnitsPerSecond)),
                 i < 12 ? 99999.0 : 20.0 * i});
  EXPECT_NEAR(RegressionSlope(s), 2.0, 1e-9);
  EXPECT_EQ(RegressionSlope({}), kNoSlope);
  EXPECT_EQ(RegressionSlope(Series({5, 6, 7})), kNoSlope);  // all within 120 s
  // One reading after the skip: a zero denominator.
  EXPECT_EQ(RegressionSlope(Series({1, 2}, 200)), kNoSlope);
}

TEST(LldStatistics, WindowStabilityIsStrict) {
  struct Case {
    std::vector<double> pushed;  // oldest first
    double margin;
    bool full, stable;
  } cases[] = {
      {{100.0, 100.4}, 0.5, false, false},          // needs three numbers
      {{100.0, 100.4, 100.85}, 0.5, true, true},
      {{100.0, 100.6, 100.9}, 0.5, true, false},
      // 100.9 - 100.4 is exactly 0.5 in doubles: not less than the margin.
      {{100.0, 100.4, 100.9}, 0.5, true, false},
      {{50.0, 100.0, 100.1, 100.2}, 0.5, true, true},  // only the newest three count
      {{100.0, NAN, 100.1}, 0.5, true, false},
  };
  for (const Case& c : cases) {
    MeanWindow w;
    for (double v : c.pushed) w.Push(v);
    EXPECT_EQ(w.Full(), c.full) << c.pushed.back();
    EXPECT_EQ(w.Stable(c.margin), c.stable) << c.pushed.back();
  }
  EXPECT_EQ(MeanWindow(1).Length(), 2);
  EXPECT_EQ(MeanWindow(40).Length(), MeanWindow::kCapacity);
}

TEST(LldStatistics, StaticFlowMeterTest) {
  const FlowMeterLimits limits;  // 1 %, 2 steps, 1000, 0.9, 28000
  struct Case {
    const char* name;
    std::vector<double> readings;
    double expected;  // NaN: no plateau
  } cases[] = {
      {"plateau at full flow", {5000, 29000, 29100, 29050, 29000}, 29050},
      {"damaged plateau", {3000, 20000, 20010, 20020}, 20020},
      {"plateau exactly at the threshold", {100, 28000, 28000, 28000}, 28000},
      {"too few readings", {29000, 29000}, NAN},
      {"never full flow", {500, 600, 600, 600}, NAN},
      {"no plateau", {2000, 4000, 8000, 16000, 32000}, NAN},
      // A plateau below 90 % of the largest reading is passed over; the later one counts.
      {"plateau below the share of the largest", {30000, 20000, 20000, 20000, 31000, 31000, 31000}, 31000},
  };
  for (const Case& c : cases) {
    LldSamples s;
    for (double v : c.readings) s.push_back({CZemTime(0), v});
    const double r = StaticFlowMeterTest(s, limits);
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(r)) << c.name << " gave " << r;
    } else {
      EXPECT_DOUBLE_EQ(r, c.expected) << c.name;
    }
  }
}

}  // namespace
}  // namespace zem::lld
