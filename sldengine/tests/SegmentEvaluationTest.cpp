// Segment evaluation on segments of synthetic samples: a shape-0 tank of 100 l/cm,
// constant temperature and expansion coefficient 0 unless a case says otherwise, so
// that mn = (MaxVolume / Diameter) x level slope.
#include <gtest/gtest.h>

#include <cmath>

#include "sldengine/EngineTank.h"
#include "sldengine/UsUnits.h"
#include "sldengine/tests/NullEngineHost.h"
#include "sldengine/tests/SyntheticSegment.h"

namespace zem::sld {
namespace {

using synthetic::NoisyLine;
using synthetic::Record;
using synthetic::SegmentShape;

constexpr double kStart = 46000.0;
constexpr double kLitresPerCm = 100.0;  // 30000 l over 300 cm

void Configure(EngineTank& tank, double maxVolume = 30000.0) {
  tank.Config().SetShape(kShapeVertical);
  tank.Config().SetDiameter(300);
  tank.Config().SetMaxVolume(maxVolume);
  tank.Config().SetProductDensity(0.84);
  tank.Data().SetThermistorPosition(1, 20);
}

int SamplesOf(const SegmentShape& s) {
  return static_cast<int>(std::floor(s.minutes * 60.0 / s.stepSeconds)) + 1;
}

class SegmentEvaluation : public ::testing::Test {
 protected:
  SegmentEvaluation() : tank(1, &host) { Configure(tank); }
  // Each segment a day after the last, so that no sample of one reaches the next.
  const SegmentRecord& Evaluate(const SegmentShape& shape) {
    Record(tank, 1, kStart + day++, shape);
    tank.Builder().Finish();
    return tank.Builder().Record();
  }
  NullEngineHost host;
  EngineTank tank;
  int day = 0;
};

TEST_F(SegmentEvaluation, VolumeRateIsTheChartSectionTimesTheLevelSlope) {
  for (double slope : {0.0, -0.01, -0.0114, 0.004}) {
    SegmentShape shape;
    shape.minutes = 60;
    shape.level = NoisyLine(150.0, slope, 0.0002, SamplesOf(shape));
    const SegmentRecord& r = Evaluate(shape);
    ASSERT_EQ(r.inconclusiveCode, 0) << slope;
    EXPECT_NEAR(r.level.slope, slope, 2e-5) << slope;
    EXPECT_NEAR(r.mn, kLitresPerCm * r.level.slope, 1e-9) << slope;
    EXPECT_EQ(r.groupmn, r.mn);
    EXPECT_NEAR(r.volumeByChart.slope, r.mn, 1e-9);
    EXPECT_NEAR(r.VolumeRateSpread(), kLitresPerCm * r.level.residualStdDev, 1e-9);
    EXPECT_NEAR(r.volume.last - r.volume.first, r.mn * r.level.span, 1e-9);
    EXPECT_EQ(r.expansionCoefficient, 0.0);
  }
}

TEST_F(SegmentEvaluation, ShortOrThinSegmentsGetCode23) {
  struct Case {
    double minutes, step;
    int code;
  } cases[] = {
      {14.0, 38, 23},   // too short
      {20.0, 150, 23},  // 9 samples
      {20.0, 130, 0},   // 10 samples
      {16.0, 38, 0},
  };
  for (const Case& c : cases) {
    SegmentShape shape;
    shape.minutes = c.minutes;
    shape.stepSeconds = c.step;
    shape.level = NoisyLine(150.0, 0.0, 0.0002, SamplesOf(shape));
    const SegmentRecord& r = Evaluate(shape);
    EXPECT_EQ(r.inconclusiveCode, c.code) << c.minutes << " min, " << r.numberOfSamples;
    if (c.code == 23) {
      EXPECT_TRUE(std::isnan(r.mn));  // not evaluated
    }
  }
}

TEST(SegmentEvaluationCapacity, LowInitialVolumeGivesCode3) {
  struct Case {
    double fraction;
    bool largeCapacity;
    bool grouped;
    int code;
  } cases[] = {
      {0.039, false, false, 3}, {0.041, false, false, 0}, {0.069, true, false, 3},
      {0.071, true, false, 0},  {0.050, true, false, 3},  {0.041, true, true, 0},
      {0.039, true, true, 3},
  };
  for (const Case& c : cases) {
    NullEngineHost host;
    EngineTank tank(1, &host);
    Configure(tank);
    tank.Config().SetLCMode(c.largeCapacity ? 1 : 0);
    if (c.grouped) tank.SetGroupId(4);
    SegmentShape shape;
    shape.minutes = 60;
    const double level = c.fraction * 300.0;
    shape.level = NoisyLine(level, 0.0, 0.0002, SamplesOf(shape));
    Record(tank, 1, kStart, shape);
    tank.Builder().Finish();
    const SegmentRecord& r = tank.Builder().Record();
    EXPECT_EQ(r.inconclusiveCode, c.code) << c.fraction << " lc " << c.largeCapacity;
    EXPECT_NEAR(r.initialFractionCapacity, c.fraction, 1e-5);
  }
}

TEST(SegmentEvaluationCapacity, ATankWithoutAChartIsNeverAValidSegment) {
  // No shape, diameter or volume: the capacity fraction is not a number, and the segment
  // must not count (it would pass a leak test at 0 l/h).
  NullEngineHost host;
  EngineTank tank(1, &host);
  tank.Config().SetProductDensity(0.84);
  tank.Data().SetThermistorPosition(1, 20);
  SegmentShape shape;
  shape.minutes = 120;
  shape.level = NoisyLine(150.0, -0.01, 0.0002, SamplesOf(shape));
  Record(tank, 1, kStart, shape);
  tank.Builder().Finish();
  const SegmentRecord& r = tank.Builder().Record();
  EXPECT_TRUE(std::isnan(r.initialFractionCapacity));
  EXPECT_EQ(r.inconclusiveCode, 3);
  EXPECT_TRUE(std::isnan(r.mn));
}

TEST_F(SegmentEvaluation, EdgeTrimDropsTheFirstAndLastSamplesOfLongSegments) {
  for (double minutes : {74.0, 75.0, 80.0, 165.0, 200.0}) {
    SegmentShape shape;
    shape.minutes = minutes;
    shape.level = NoisyLine(150.0, 0.0, 0.0002, SamplesOf(shape));
    const int recorded = SamplesOf(shape);
    const double e = std::clamp(minutes - 75.0, 0.0, 90.0);
    const double lastTime = (recorded - 1) * shape.stepSeconds;
    int expected = 0;
    for (int i = 0; i < recorded; ++i) {
      const double t = i * shape.stepSeconds;
      if (!(t < e * 15.0) && !(t > lastTime - e * 5.0)) ++expected;
    }
    const SegmentRecord& r = Evaluate(shape);
    EXPECT_EQ(r.numberOfSamples, minutes < 75.0 ? recorded : expected) << minutes;
    EXPECT_EQ(r.samplesAfterCleaning, minutes < 75.0 ? 0 : expected) << minutes;
    EXPECT_EQ(tank.Builder().Samples().size(), static_cast<std::size_t>(r.numberOfSamples));
    for (const SampleRecord& s : tank.Builder().Samples())
      EXPECT_EQ(s.flags & SampleRecord::kTrimmedEdge, 0u);
  }
  // 80 minutes: e = 5, so 75 s go at the head (samples 0, 38, 76 s... up to 74 s) and
  // 25 s at the tail.
  SegmentShape shape;
  shape.minutes = 80;
  shape.level = NoisyLine(150.0, 0.0, 0.0002, SamplesOf(shape));
  Evaluate(shape);
  EXPECT_NEAR((tank.Builder().Samples().front().time - tank.Builder().StartTime()) *
                  kSecondsPerDay,
              76.0, 1e-3);
  EXPECT_EQ(tank.Builder().Record().numberOfSamples, SamplesOf(shape) - 2 - 1);
}

TEST_F(SegmentEvaluation, ALevelOutlierIsFlaggedAndTheFirstUsableSampleFixesTheStart) {
  SegmentShape shape;
  shape.minutes = 60;
  const auto line = NoisyLine(150.0, -0.01, 0.0002, SamplesOf(shape));
  shape.level = [&](double h, int i) { return i == 0 ? 150.5 : line(h, i); };
  const SegmentRecord& r = Evaluate(shape);
  const auto& samples = tank.Builder().Samples();
  EXPECT_NE(samples[0].flags & SampleRecord::kLevelOutlier, 0u);
  EXPECT_EQ(samples[1].flags & SampleRecord::kLevelOutlier, 0u);
  EXPECT_EQ(tank.Builder().FirstUsable(), 1u);
  EXPECT_EQ(r.initialLevel, samples[1].level);
  EXPECT_NEAR(r.level.slope, -0.01, 2e-5);
  EXPECT_EQ(r.inconclusiveCode, 0);
}

// T1 rising or falling at `fPerHour` degF/h from 15 degC (59 degF).
SegmentShape T1Ramp(double fPerHour) {
  SegmentShape shape;
  shape.minutes = 60;
  shape.level = NoisyLine(150.0, 0.0, 0.0002, SamplesOf(shape));
  shape.t1 = [fPerHour](double h, int) { return 15.0 + fPerHour / 1.8 * h; };
  return shape;
}

TEST_F(SegmentEvaluation, T1BandAt59FahrenheitIsMinus0_1102To0_0898) {
  // b = 0.0665 - 0.0013 x 59 = -0.0102.
  struct Case {
    double slope;
    int code;
  } cases[] = {{-0.1112, 12}, {-0.1092, 0}, {0.0, 0}, {0.0888, 0}, {0.0908, 12}};
  for (const Case& c : cases) {
    const SegmentRecord& r = Evaluate(T1Ramp(c.slope));
    EXPECT_NEAR(r.t[0].slope * 1.8, c.slope, 1e-9);
    EXPECT_EQ(r.inconclusiveCode, c.code) << c.slope;
  }
}

TEST_F(SegmentEvaluation, LevelResidualLimitIs0_0004Inch) {
  // 0.0004 inch is 0.001016 cm.
  for (auto [residual, code] : {std::pair{0.001, 0}, std::pair{0.0011, 14}}) {
    SegmentShape shape;
    shape.minutes = 60;
    shape.level = NoisyLine(150.0, -0.005, residual, SamplesOf(shape));
    const SegmentRecord& r = Evaluate(shape);
    EXPECT_NEAR(r.level.residualStdDev, residual, 2e-6);
    EXPECT_EQ(r.inconclusiveCode, code) << residual;
  }
}

TEST_F(SegmentEvaluation, TemperatureResidualLimitIs0_004Fahrenheit) {
  // 0.004 degF is 0.00222 degC.
  for (auto [residual, code] : {std::pair{0.0021, 0}, std::pair{0.0023, 13}}) {
    SegmentShape shape;
    shape.minutes = 60;
    const int n = SamplesOf(shape);
    shape.level = NoisyLine(150.0, -0.005, 0.0002, n);
    shape.t1 = NoisyLine(15.0, 0.0, residual, n);
    const SegmentRecord& r = Evaluate(shape);
    EXPECT_NEAR(r.averageTemperature.residualStdDev, residual, 2e-6);
    EXPECT_EQ(r.inconclusiveCode, code) << residual;
  }
}

TEST_F(SegmentEvaluation, FlatLevelWhileTheTemperatureShouldMoveItGivesCode15) {
  // 16 degC with a VCF of 0.999: expansion coefficient 0.001 per degC. T1 rises
  // 0.03 degC/h: the 14800 l of product should grow 0.44 l/h, 0.0044 cm (0.0017 inch).
  for (auto [slope, code] : {std::pair{0.0, 15}, std::pair{0.0044, 0}}) {
    SegmentShape shape;
    shape.minutes = 60;
    shape.water = 2.0;
    shape.vcf = [](double, int) { return 0.999; };
    shape.level = NoisyLine(150.0, slope, 0.0002, SamplesOf(shape));
    shape.t1 = [](double h, int) { return 16.0 + 0.03 * h; };
    const SegmentRecord& r = Evaluate(shape);
    EXPECT_NEAR(r.expansionCoefficient, 0.001, 1e-12);
    EXPECT_EQ(r.inconclusiveCode, code) << slope;
    if (code == 0) {
      // The thermal terms of mn take the expansion out: what is left is small.
      EXPECT_NEAR(r.mn, 0.0, 0.05);
    }
  }
}

TEST_F(SegmentEvaluation, ThermalExpansionLeavesOnlyTheDensityAndSlopeTerms) {
  // Expansion coefficient 0.001 per degC (the VCF follows T1), T1 rising 0.03 degC/h, and
  // a level that rises with the expansion of the 14800 l of product: 0.00444 cm/h. What
  // is left of mn, whatever the span, is D = 1.48098 / 0.84 x 3e-5 x 100 and
  // S = 312.7 cm x 1.3e-5 x 0.03 x 100 (per hour), about 0.0175 l/h.
  const double dS = 312.7 * 1.3e-5 * 0.03 * 100.0;
  for (double minutes : {45.0, 100.0, 150.0}) {
    SegmentShape shape;
    shape.minutes = minutes;
    shape.water = 2.0;
    shape.t1 = [](double h, int) { return 16.0 + 0.03 * h; };
    shape.vcf = [](double h, int) { return 1.0 - 0.001 * (1.0 + 0.03 * h); };
    shape.level = NoisyLine(150.0, 0.00444, 0.00002, SamplesOf(shape));
    const SegmentRecord& r = Evaluate(shape);
    ASSERT_EQ(r.inconclusiveCode, 0) << minutes;
    EXPECT_NEAR(r.expansionCoefficient, 0.001, 1e-9);
    const double span = r.level.span;
    const double dTc = 0.03 * span * 0.001;
    const double dD = 1.4809825966914143 / 0.84 * dTc / (dTc + 1.0) * 100.0 / span;
    EXPECT_NEAR(r.mn, dD + dS, 5e-4) << minutes;
    // Without thermal compensation the chart alone sees the rise.
    EXPECT_NEAR(r.volumeByChart.slope, 0.444, 2e-3) << minutes;
  }
}

TEST_F(SegmentEvaluation, SegmentsWithoutStatisticsGetCode17AndNoNaNEscapes) {
  struct Case {
    const char* what;
    std::function<double(double, int)> level, t1;
  } cases[] = {
      {"no T1", [](double, int) { return 150.0; }, [](double, int) { return kNaN; }},
      {"NaN level", [](double, int i) { return i == 5 ? kNaN : 150.0; },
       [](double, int) { return 15.0; }},
  };
  for (const Case& c : cases) {
    SegmentShape shape;
    shape.minutes = 60;
    shape.level = c.level;
    shape.t1 = c.t1;
    const SegmentRecord& r = Evaluate(shape);
    EXPECT_EQ(r.inconclusiveCode, 17) << c.what;
    EXPECT_TRUE(std::isnan(r.groupmn)) << c.what;
  }
}

// ---- manifold groups ----

class GroupEvaluation : public ::testing::Test {
 protected:
  GroupEvaluation() : lead(1, &host), other(2, &host) {
    Configure(lead);
    Configure(other);
    lead.SetGroupId(9);
    other.SetGroupId(9);
    lead.SetGroupLinks(true, &other, nullptr);
    other.SetGroupLinks(false, &lead, nullptr);
  }
  void Run(const SegmentShape& a, const SegmentShape& b) {
    Record(lead, 1, kStart + day, a);
    Record(other, 1, kStart + day, b);
    ++day;
    lead.Test().OnSegmentEnd(lead.Builder());
    other.Test().OnSegmentEnd(other.Builder());
  }
  static SegmentShape Flat(double level, double slope = 0.0, double residual = 0.0002) {
    SegmentShape shape;
    shape.minutes = 60;
    shape.level = NoisyLine(level, slope, residual, SamplesOf(shape));
    return shape;
  }
  const SegmentRecord& Lead() const { return lead.Builder().Record(); }
  const SegmentRecord& Other() const { return other.Builder().Record(); }
  NullEngineHost host;
  EngineTank lead, other;
  int day = 0;
};

TEST_F(GroupEvaluation, GroupRateIsTheSumOverTheMembers) {
  Run(Flat(150.0, -0.01), Flat(140.0, -0.02));
  ASSERT_EQ(Lead().inconclusiveCode, 0);
  EXPECT_NEAR(Lead().mn, -1.0, 0.002);
  EXPECT_NEAR(Other().mn, -2.0, 0.002);
  EXPECT_NEAR(Lead().groupmn, Lead().mn + Other().mn, 1e-12);
  // The linked segment takes the lead's results.
  EXPECT_EQ(Other().groupmn, Lead().groupmn);
  EXPECT_EQ(Other().inconclusiveCode, 0);
  EXPECT_NEAR(Lead().groupRateDifference, 1.0, 0.004);
  EXPECT_NEAR(Lead().manifoldLevelDifference, 10.0, 1e-3);
  EXPECT_NEAR(Other().manifoldLevelDifference, 10.0, 1e-3);
}

TEST_F(GroupEvaluation, LevelDifferenceOfEightInchesGivesCode20) {
  // Levels plus offsets: 20.4 cm is 8.03 inches, 20.2 cm 7.95 inches.
  for (auto [difference, code] : {std::pair{20.4, 20}, std::pair{20.2, 0}}) {
    other.Config().SetManifoldOffset(-10.0);
    Run(Flat(150.0), Flat(150.0 + 10.0 - difference));
    EXPECT_NEAR(Lead().manifoldLevelDifference, difference, 1e-3);
    EXPECT_EQ(Lead().inconclusiveCode, code) << difference;
    EXPECT_EQ(Other().inconclusiveCode, code);
  }
}

TEST_F(GroupEvaluation, TheLeadsTemperatureBandIsDoubled) {
  // Single tank limit 0.0898 degF/h at 59 degF; the lead's is 0.1796, the linked tank's
  // stays single.
  struct Case {
    double leadSlope, otherSlope;
    int code;
  } cases[] = {{0.17, 0.0, 0}, {0.18, 0.0, 12}, {0.0, 0.0908, 12}, {0.0, 0.0888, 0}};
  for (const Case& c : cases) {
    Run(T1Ramp(c.leadSlope), T1Ramp(c.otherSlope));
    EXPECT_EQ(Lead().inconclusiveCode, c.code) << c.leadSlope << " " << c.otherSlope;
  }
}

TEST_F(GroupEvaluation, SpreadAndSpreadDifferenceGiveCodes14And22) {
  // smn = 100 l/cm x the level residual (cm): 1 gal/h is 0.0379 cm, 0.15 gal/h 0.00568.
  struct Case {
    double leadResidual, otherResidual;
    int code;
  } cases[] = {
      {0.0002, 0.0050, 0}, {0.0002, 0.0062, 22}, {0.0380, 0.0380, 14}, {0.0050, 0.0002, 0}};
  for (const Case& c : cases) {
    Run(Flat(150.0, 0.0, c.leadResidual), Flat(145.0, 0.0, c.otherResidual));
    EXPECT_EQ(Lead().inconclusiveCode, c.code) << c.leadResidual << " " << c.otherResidual;
    const double difference =
        std::fabs(Lead().VolumeRateSpread() - Other().VolumeRateSpread()) * kUsGallonPerLitre;
    if (c.code == 0) {
      EXPECT_LT(difference, 0.15);
    } else if (c.code == 22) {
      EXPECT_GE(difference, 0.15);
    }
  }
}

TEST_F(GroupEvaluation, TiltTermFromTheLevelSlopeDifferenceOfTheFirstThird) {
  // 72 minutes: more than 70 (split fit) and under 75 (no trim). The lead's level falls
  // 0.002 cm/h faster after the first third (37 of 114 samples).
  SegmentShape a;
  a.minutes = 72;
  const int n = SamplesOf(a);
  ASSERT_EQ(n, 114);
  const int third = static_cast<int>(0.33 * n);
  const double kink = third * a.stepSeconds / 3600.0;
  a.level = [=](double h, int) { return h < kink - 1e-9 ? 150.0 : 150.0 - 0.002 * (h - kink); };
  SegmentShape b = a;
  b.level = [](double, int) { return 140.0; };
  Run(a, b);
  EXPECT_NEAR(Lead().levelSlopeDifference, 0.002, 1e-9);
  EXPECT_NEAR(Other().levelSlopeDifference, 0.0, 1e-9);
  EXPECT_NEAR(Lead().groupTilt, 30000.0 * 0.002 / 300.0, 1e-7);
}

}  // namespace
}  // namespace zem::sld
