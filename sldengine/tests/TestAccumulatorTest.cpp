// The test accumulator on tables of segment records whose rates are known.
#include "sldengine/TestAccumulator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sldengine/EngineTank.h"
#include "sldengine/TestVerdict.h"
#include "sldengine/UsUnits.h"
#include "sldengine/tests/NullEngineHost.h"
#include "sldengine/tests/SyntheticSegment.h"

namespace zem::sld {
namespace {

constexpr double kDay0 = 46000.0;

double Gph(double gallonsPerHour) { return gallonsPerHour * kLitrePerUsGallon; }

// A valid segment of `hours` starting `day` days after kDay0, with rate v (l/h).
SegmentRecord Segment(int id, double day, double hours, double v) {
  SegmentRecord s;
  s.id = id;
  s.startTime = kDay0 + day;
  s.endTime = s.startTime + hours / kHoursPerDay;
  s.mn = s.groupmn = v;
  s.level.span = hours;
  s.level.slope = v / 100.0;
  s.t[0].slope = 0.0;
  s.volume.residualStdDev = 0.01;
  s.timeSinceDelivery = 30.0;
  s.groupTemperatureRise = 0.0;
  s.groupRateDifference = 0.0;
  s.initialLevel = 150.0;
  s.initialTemperature = s.initialTemperatureCopy = 15.0;
  s.initialGrossVolume = 15000.0;
  s.initialVcf = 1.0;
  return s;
}

class Accumulator : public ::testing::Test {
 protected:
  Accumulator() : tank(1, &host) {
    tank.Config().SetShape(kShapeVertical);
    tank.Config().SetDiameter(300);
    tank.Config().SetMaxVolume(30000);
    tank.Config().SetProductDensity(0.84);  // API 37: no light-product corrections
  }
  TestAccumulator& acc() { return tank.Test(); }
  // Adds each segment as the chain does, then rates and decides.
  const TestRecord& Take(const std::vector<SegmentRecord>& segments) {
    for (const SegmentRecord& s : segments) {
      acc().AddSegment(s);
      acc().Refresh(s.endTime);
    }
    acc().ComputeRate();
    acc().DecideTest();
    return acc().Record();
  }
  // n segments of 2 h, one a day, all at rate v.
  static std::vector<SegmentRecord> Steady(int n, double v, double firstDay = 0.0) {
    std::vector<SegmentRecord> out;
    for (int i = 0; i < n; ++i) out.push_back(Segment(i + 1, firstDay + i, 2.0, v));
    return out;
  }
  NullEngineHost host;
  EngineTank tank;
};

TEST_F(Accumulator, VerdictTable) {
  struct Case {
    double gph;
    int conclusion, code;
  } cases[] = {
      {-0.05, kTestPass, 0},
      {-0.25, kTestFail, 0},
      {+0.25, kTestInconclusive, kTestRateHigh},
      {+0.15, kTestInconclusive, kTestRateUncertain},
      {-0.15, kTestFail, 0},  // identical segments: s = 0
      {-0.5, kTestFail, 0},
  };
  for (const Case& c : cases) {
    acc().Reset();
    const TestRecord& t = Take(Steady(8, Gph(c.gph)));
    EXPECT_EQ(t.conclusion, c.conclusion) << c.gph;
    EXPECT_EQ(t.inconclusiveCode, c.code) << c.gph;
    // -0.05 gal/h (0.19 l/h) with a small spread is taken as 0.
    EXPECT_NEAR(t.leakRate, std::fabs(c.gph) < 0.07 ? 0.0 : Gph(c.gph), 1e-9) << c.gph;
  }
}

TEST_F(Accumulator, FiveSegmentsGiveNoRate) {
  const TestRecord& t = Take(Steady(5, Gph(-0.5)));
  EXPECT_EQ(t.validSegments, 5);
  EXPECT_TRUE(std::isnan(t.leakRate));
  EXPECT_EQ(t.conclusion, kTestInconclusive);
  EXPECT_EQ(t.inconclusiveCode, kTestNoRate);
  // The sixth computes it.
  acc().AddSegment(Segment(6, 6, 2.0, Gph(-0.5)));
  acc().Refresh(kDay0 + 6.1);
  acc().ComputeRate();
  acc().DecideTest();
  EXPECT_EQ(acc().Record().conclusion, kTestFail);
}

TEST_F(Accumulator, UncertainLeakFailsOnlyWhenTheSpreadIsSmall) {
  // -0.15 gal/h, three segments each side of it by d: the extremes dropped, the rate
  // summary's standard deviation is d x sqrt(6/5) (l/h), compared as it is.
  for (auto [spread, conclusion] : {std::pair{0.04, kTestFail}, std::pair{0.06, kTestInconclusive}}) {
    acc().Reset();
    const double d = spread / 0.9 / std::sqrt(6.0 / 5.0);
    std::vector<SegmentRecord> segments;
    for (int i = 0; i < 8; ++i)
      segments.push_back(Segment(i + 1, i, 2.0, Gph(-0.15) + (i % 2 ? d : -d)));
    const TestRecord& t = Take(segments);
    EXPECT_NEAR(0.9 * t.rate.stdDev, spread, 1e-9);
    EXPECT_NEAR(t.leakRate, Gph(-0.15), 1e-9);
    EXPECT_EQ(t.conclusion, conclusion) << spread;
    EXPECT_EQ(t.inconclusiveCode, conclusion == kTestFail ? 0 : kTestRateUncertain);
  }
}

// A rate in l/h that converts to exactly `gph`.
double ExactLitres(double gph) {
  double l = gph / kUsGallonPerLitre;
  for (int i = 0; i < 64 && l * kUsGallonPerLitre != gph; ++i)
    l = std::nextafter(l, l * kUsGallonPerLitre < gph ? INFINITY : -INFINITY);
  return l;
}

TEST(Verdict, BoundariesBelongToTheUncertainBand) {
  struct Case {
    double gph, s;
    int conclusion, code;
  } cases[] = {
      {0.1, 0.0, kTestInconclusive, kTestRateUncertain},
      {-0.1, 0.0, kTestInconclusive, kTestRateUncertain},  // -0.1 + 0 is not below -0.1
      {0.2, 0.0, kTestInconclusive, kTestRateUncertain},   // not code 8
      {-0.2, 0.2, kTestInconclusive, kTestRateUncertain},  // not a direct fail
      {-0.2, 0.0, kTestFail, 0},
      {std::nextafter(0.1, 0.0), 0.0, kTestPass, 0},
  };
  for (const Case& c : cases) {
    TestRecord t;
    t.leakRate = ExactLitres(c.gph);
    ASSERT_EQ(t.leakRate * kUsGallonPerLitre, c.gph);
    t.rate.stdDev = c.s;
    DecideTest(t);
    EXPECT_EQ(t.conclusion, c.conclusion) << c.gph << " s " << c.s;
    EXPECT_EQ(t.inconclusiveCode, c.code) << c.gph << " s " << c.s;
  }
  TestRecord none;
  DecideTest(none);
  EXPECT_EQ(none.conclusion, kTestInconclusive);
  EXPECT_EQ(none.inconclusiveCode, kTestNoRate);
  EXPECT_TRUE(std::isnan(none.leakRate));
}

TEST(Verdict, CompletionNeedsTheHoursOrAFractionOfThemOverMoreThan24Days) {
  struct Case {
    double hours, days;
    bool largeCapacity, complete;
  } cases[] = {
      {14.9, 30, false, true},  {5.9, 30, false, false}, {6.1, 24.5, false, true},
      {14.9, 24, false, false}, {15.0, 1, false, true},  {16.1, 25, true, true},
      {16.0, 25, true, false},  {39.9, 20, true, false}, {40.0, 2, true, true},
  };
  for (const Case& c : cases) {
    TestRecord t;
    t.totalHours = c.hours;
    t.startTime = kDay0;
    t.endTime = kDay0 + c.days;
    EXPECT_EQ(TestComplete(t, c.largeCapacity), c.complete) << c.hours << " h " << c.days;
  }
}

TEST_F(Accumulator, CompletionFollowsTheHeldSegments) {
  // Seven 2.1 h segments, 14.7 h, over 30 days: complete (more than 6 h, 24 days).
  for (int i = 0; i < 7; ++i) {
    acc().AddSegment(Segment(i + 1, i * 5.0, 2.1, 0.0));
    acc().Refresh(kDay0 + i * 5.0 + 0.1);
  }
  EXPECT_NEAR(acc().Record().totalHours, 14.7, 1e-9);
  EXPECT_NEAR(acc().Record().SpanDays(), 30.0 + 2.1 / 24, 1e-9);
  EXPECT_TRUE(acc().Complete());
  tank.Config().SetLCMode(1);  // 40 h: 16 h needed over 24 days
  EXPECT_FALSE(acc().Complete());
}

TEST_F(Accumulator, HeldSegmentsStayBoundedAndOrderedByDuration) {
  // 120 segments of distinct durations (1.0 h to 2.19 h), arriving shortest first.
  for (int i = 0; i < 120; ++i) acc().AddSegment(Segment(i + 1, 0.01 * i, 1.0 + 0.01 * i, 0.0));
  ASSERT_EQ(acc().Held().size(), 120u);
  EXPECT_EQ(acc().Held().front().id, 120);
  EXPECT_EQ(acc().Held().back().id, 1);
  // A longer 121st: the shortest (id 1) goes.
  acc().AddSegment(Segment(121, 2.0, 3.0, 0.0));
  EXPECT_EQ(acc().Held().size(), 120u);
  EXPECT_EQ(acc().Held().front().id, 121);
  EXPECT_EQ(acc().SegmentById(1), nullptr);
  EXPECT_EQ(acc().ArrivalIds().size(), 120u);
  EXPECT_EQ(acc().ArrivalIds().front(), 2);
  // A shorter one than all: it stays and the second shortest (id 2) goes.
  acc().AddSegment(Segment(122, 2.1, 0.5, 0.0));
  EXPECT_EQ(acc().Held().size(), 120u);
  EXPECT_EQ(acc().Held().back().id, 122);
  EXPECT_EQ(acc().SegmentById(2), nullptr);
  EXPECT_EQ(acc().ArrivalIds().size(), 120u);
  EXPECT_EQ(acc().ArrivalIds().back(), 122);
  // Equal durations keep arrival order.
  acc().AddSegment(Segment(123, 2.2, 3.0, 0.0));
  EXPECT_EQ(acc().Held()[0].id, 121);
  EXPECT_EQ(acc().Held()[1].id, 123);
  for (std::size_t i = 1; i < acc().Held().size(); ++i)
    EXPECT_GE(acc().Held()[i - 1].Duration(), acc().Held()[i].Duration());
}

TEST_F(Accumulator, LookupsByIdAndArrivalAndReset) {
  Take({Segment(7, 0, 1.0, 0.0), Segment(9, 1, 3.0, 0.0), Segment(8, 2, 2.0, 0.0)});
  EXPECT_EQ(acc().Held()[0].id, 9);
  ASSERT_NE(acc().SegmentByArrival(0), nullptr);
  EXPECT_EQ(acc().SegmentByArrival(0)->id, 7);
  EXPECT_EQ(acc().SegmentByArrival(2)->id, 8);
  EXPECT_EQ(acc().SegmentByArrival(3), nullptr);
  EXPECT_EQ(acc().SegmentByArrival(-1), nullptr);
  EXPECT_EQ(acc().SegmentById(9)->id, 9);
  EXPECT_EQ(acc().SegmentById(10), nullptr);
  tank.SetRunningTestId(5);
  acc().Reset();
  EXPECT_TRUE(acc().Held().empty());
  EXPECT_TRUE(acc().ArrivalIds().empty());
  EXPECT_EQ(acc().Record().id, 0);
  EXPECT_EQ(tank.RunningTestId(), 0);
  EXPECT_EQ(acc().Record().inconclusiveCode, kTestNoRate);
}

TEST_F(Accumulator, WindowShrinksWithMoreThan60Segments) {
  struct Case {
    bool largeCapacity;
    double oldAge;  // days before the last end at which the old segments ended
    int segments;
    std::size_t kept;
  } cases[] = {
      {false, 25.0, 60, 60}, {false, 25.0, 61, 51}, {false, 32.0, 60, 50},
      {true, 35.0, 60, 60},  {true, 35.0, 61, 51},  {true, 46.0, 60, 50},
  };
  for (const Case& c : cases) {
    acc().Reset();
    tank.Config().SetLCMode(c.largeCapacity ? 1 : 0);
    // Ten old segments, then the rest close to the end.
    const double end = kDay0 + 100.0;
    for (int i = 0; i < c.segments; ++i) {
      const double endDay = i < 10 ? end - c.oldAge : end - 0.01 * (c.segments - i);
      SegmentRecord s = Segment(i + 1, 0, 2.0, 0.0);
      s.endTime = endDay;
      s.startTime = endDay - 2.0 / 24;
      acc().AddSegment(s);
    }
    acc().Refresh(end);
    EXPECT_EQ(acc().Held().size(), c.kept) << c.segments << " lc " << c.largeCapacity;
    EXPECT_EQ(acc().ArrivalIds().size(), c.kept);
    EXPECT_EQ(acc().Record().validSegments, static_cast<int>(c.kept));
  }
}

TEST_F(Accumulator, RefreshTakesTimesSnapshotsAndSummaries) {
  SegmentRecord a = Segment(1, 0, 3.0, -1.0);
  a.initialLevel = 100.0;
  a.initialVcf = 0.99;
  a.invalidBefore = 2;
  SegmentRecord b = Segment(2, 5, 1.0, -3.0);
  b.initialLevel = 140.0;
  b.invalidBefore = 1;
  Take({a, b});
  const TestRecord& t = acc().Record();
  EXPECT_EQ(t.startTime, a.startTime);
  EXPECT_EQ(t.endTime, b.endTime);
  EXPECT_NEAR(t.totalHours, 4.0, 1e-9);
  EXPECT_EQ(t.invalidSegments, 3);
  EXPECT_EQ(t.start.level, 100.0);
  EXPECT_NEAR(t.start.netVolume, 0.99 * 15000.0, 1e-9);
  EXPECT_EQ(t.end.level, 140.0);
  // x = duration order: a (3 h) then b (1 h).
  EXPECT_EQ(t.initialLevel.first, 100.0);
  EXPECT_EQ(t.initialLevel.last, 140.0);
  EXPECT_EQ(t.mn.minimum, -3.0);
  EXPECT_EQ(t.mn.mean, -2.0);
  EXPECT_NEAR(t.duration.maximum * kSecondsPerDay, 3 * 3600.0, 1e-6);
  EXPECT_NEAR(t.mh.slope, -0.02, 1e-12);
}

TEST_F(Accumulator, LongSegmentsFirstAndShortOnesStopAfterTheMinimumHours) {
  // Eight 2 h segments at -1 l/h, four 30 min ones at +5 l/h (weight 0.5 / 1.5).
  std::vector<SegmentRecord> segments = Steady(8, -1.0);
  for (int i = 0; i < 4; ++i) segments.push_back(Segment(20 + i, 10 + i, 0.5, 5.0));
  // 15 h: after 8 x 2 h the short ones are not taken; all equal, one dropped.
  EXPECT_NEAR(Take(segments).leakRate, -1.0, 1e-12);
  EXPECT_EQ(acc().Record().rate.mean, -1.0);
  // 40 h: all twelve taken; the first -1 and the first +5 dropped.
  acc().Reset();
  tank.Config().SetLCMode(1);
  EXPECT_NEAR(Take(segments).leakRate, (7 * -1.0 + 3 * 5.0 / 3.0) / (7 + 3 / 3.0), 1e-12);
}

TEST_F(Accumulator, SegmentWeights) {
  // The smallest and the largest rate are dropped; the others weigh: 1 (plain), 0.5
  // (level fit over 0.75 h), 0.5 (6 h after a delivery), 0.8 (smn 0.5).
  std::vector<SegmentRecord> s = {Segment(1, 0, 2.0, -4.0), Segment(2, 1, 2.0, 4.0),
                                  Segment(3, 2, 2.0, -1.0), Segment(4, 3, 2.0, -1.0),
                                  Segment(5, 4, 2.0, -2.0), Segment(6, 5, 2.0, -2.0)};
  s[3].level.span = 0.75;
  s[4].timeSinceDelivery = 6.0 / 24;
  s[5].volume.residualStdDev = 0.5;
  const double expected = (-1.0 - 0.5 - 1.0 - 1.6) / (1.0 + 0.5 + 0.5 + 0.8);
  EXPECT_NEAR(Take(s).leakRate, expected, 1e-12);
  // A small rate with a small spread counts as 0 with weight 1.
  acc().Reset();
  s[2].mn = s[2].groupmn = 0.2;
  EXPECT_NEAR(Take(s).leakRate, (0.0 - 0.5 - 1.0 - 1.6) / (1.0 + 0.5 + 0.5 + 0.8), 1e-12);
}

TEST_F(Accumulator, OutliersAreRejectedAbove20Segments) {
  // 21 segments: 20 near -1 l/h and one at +30: rejected, not just dropped as an extreme.
  std::vector<SegmentRecord> s;
  for (int i = 0; i < 21; ++i) s.push_back(Segment(i + 1, i, 2.0, -1.0 + 0.01 * (i % 3)));
  s[10].mn = s[10].groupmn = 30.0;
  const TestRecord& t = Take(s);
  EXPECT_LT(t.leakRate, -0.98);
  EXPECT_GT(t.leakRate, -1.0);
  EXPECT_LT(t.rate.residualStdDev, 0.01);
}

TEST(AccumulatorLightProduct, ApiGravityCorrectionsAt0_74AndNoneAt0_84) {
  // Relative density 0.74 is API 59.7 (over 50), 0.84 is API 37.
  struct Case {
    double density, expected;
  };
  // A recent warm delivery: f = 1 - 0.007 x 5 / -2 = 1.0175 on every segment.
  for (const Case& c : {Case{0.74, -2.0 * 1.0175}, Case{0.84, -2.0}}) {
    NullEngineHost host;
    EngineTank tank(1, &host);
    tank.Config().SetProductDensity(c.density);
    for (int i = 0; i < 8; ++i) {
      SegmentRecord s = Segment(i + 1, i, 2.0, -2.0);
      s.timeSinceDelivery = 2.0;
      s.groupTemperatureRise = 5.0;
      tank.Test().AddSegment(s);
    }
    tank.Test().Refresh(kDay0 + 8);
    tank.Test().ComputeRate();
    EXPECT_NEAR(tank.Test().Record().leakRate, c.expected, 1e-9) << c.density;
    EXPECT_EQ(tank.Test().Record().correctionTotal, 0.0);
  }
  // The T1-slope term: -0.5 l/h is -0.132 gal/h; T1 rising 0.02 degC/h gives
  // e = 0.036 x -0.668 - 0.011 = -0.035 gal/h, of the rate's sign: taken off.
  const double e = 0.02 * 1.8 * -0.668 - 0.011;
  for (const Case& c : {Case{0.74, (-0.5 * kUsGallonPerLitre - e) * kLitrePerUsGallon},
                        Case{0.84, -0.5}}) {
    NullEngineHost host;
    EngineTank tank(1, &host);
    tank.Config().SetProductDensity(c.density);
    for (int i = 0; i < 8; ++i) {
      SegmentRecord s = Segment(i + 1, i, 2.0, -0.5);
      s.t[0].slope = 0.02;
      tank.Test().AddSegment(s);
    }
    tank.Test().Refresh(kDay0 + 8);
    tank.Test().ComputeRate();
    tank.Test().DecideTest();
    const TestRecord& t = tank.Test().Record();
    EXPECT_NEAR(t.leakRate, c.expected, 1e-9) << c.density;
    EXPECT_EQ(t.conclusion, c.density < 0.8 ? kTestPass : kTestFail) << c.density;
    EXPECT_NEAR(t.correctionTotal, c.density < 0.8 ? e * kLitrePerUsGallon : 0.0, 1e-12);
  }
}

TEST(AccumulatorLightProduct, MixedTableGivesTheIndependentlyComputedVerdict) {
  // 22 segments of 2.5 h down to 0.4 h: the short ones stop the walk after 15 h (18
  // taken), one +6 l/h outlier is rejected, a small rate is zeroed, weights from the fit
  // span, recent deliveries and large spreads, both light-product corrections. The
  // expected values were worked out apart from this code: -0.1304 gal/h, and with
  // 0.9 x s (s = 0.05655 l/h) above -0.1 it is inconclusive 11.
  NullEngineHost host;
  EngineTank tank(1, &host);
  tank.Config().SetProductDensity(0.74);
  for (int i = 0; i < 22; ++i) {
    const double hours = 2.5 - 0.1 * i;
    double v = -0.55 + 0.03 * ((i * 7) % 5) - 0.01 * i;
    double smn = i % 3 ? 0.05 : 0.4;
    if (i == 7) v = 6.0;
    if (i == 12) v = 0.1, smn = 0.05;
    SegmentRecord s = Segment(i + 1, i, hours, v);
    s.level.span = hours - 0.05;
    s.timeSinceDelivery = i % 4 == 0 ? 0.3 : 20.0;
    s.groupTemperatureRise = 3.0;
    s.volume.residualStdDev = smn;
    s.t[0].slope = 0.01 + 0.002 * (i % 3);
    tank.Test().AddSegment(s);
  }
  tank.Test().Refresh(kDay0 + 23);
  tank.Test().ComputeRate();
  tank.Test().DecideTest();
  const TestRecord& t = tank.Test().Record();
  EXPECT_NEAR(t.leakRate, -0.4934923942889682, 1e-12);
  EXPECT_NEAR(t.rate.stdDev, 0.056551872521732514, 1e-12);
  EXPECT_NEAR(t.correctionTotal, -0.09625847917297921, 1e-12);
  EXPECT_EQ(t.conclusion, kTestInconclusive);
  EXPECT_EQ(t.inconclusiveCode, kTestRateUncertain);
}

TEST(AccumulatorGroup, GroupCorrectionFromVolumeDifferenceAndTilt) {
  struct Case {
    int type;
    double rate, difference, tilt, expected;
  } cases[] = {
      // d = 0.265 x min(1.0 / 2, 1) + min(0.1, 0.265)
      {0, 1.0, 1.0, 0.1, 1.0 - (0.1325 + 0.1)},
      {1, 1.0, 1.0, 0.1, 1.0 - (0.1325 + 0.1)},
      {2, 1.0, 1.0, 0.1, 1.0},
      {0, -1.0, 1.0, 0.1, -1.0 - 0.1},  // a falling rate: only the tilt part
      {0, 1.0, 1.0, 0.3, 1.0 - 0.265},  // tilt above 0.265: no volume part, tilt capped
      {0, 1.0, 4.0, kNaN, 1.0 - 0.265},
  };
  for (const Case& c : cases) {
    NullEngineHost host;
    host.groupType = c.type;
    EngineTank lead(1, &host), other(2, &host);
    lead.SetGroupId(3);
    other.SetGroupId(3);
    lead.SetGroupLinks(true, &other, nullptr);
    other.SetGroupLinks(false, &lead, nullptr);
    lead.Config().SetProductDensity(0.84);
    for (int i = 0; i < 8; ++i) {
      SegmentRecord s = Segment(i + 1, i, 2.0, c.rate);
      s.groupRateDifference = c.difference;
      s.groupTilt = c.tilt;
      lead.Test().AddSegment(s);
    }
    lead.Test().Refresh(kDay0 + 8);
    lead.Test().ComputeRate();
    const TestRecord& t = lead.Test().Record();
    EXPECT_NEAR(t.leakRate, c.expected, 1e-12) << c.type << " " << c.rate << " " << c.tilt;
    EXPECT_NEAR(t.correctionTotal, c.type == 2 ? 0.0 : c.rate - c.expected, 1e-12);
  }
}

TEST(AccumulatorNaN, ARateWithoutValueGivesInconclusive16) {
  NullEngineHost host;
  EngineTank tank(1, &host);
  for (int i = 0; i < 8; ++i) tank.Test().AddSegment(Segment(i + 1, i, 2.0, kNaN));
  tank.Test().Refresh(kDay0 + 8);
  tank.Test().ComputeRate();
  tank.Test().DecideTest();
  EXPECT_TRUE(std::isnan(tank.Test().Record().leakRate));
  EXPECT_EQ(tank.Test().Record().conclusion, kTestInconclusive);
  EXPECT_EQ(tank.Test().Record().inconclusiveCode, kTestNoRate);
}

// ---- the chain on ended segments ----

TEST(AccumulatorChain, InvalidSegmentsAreCountedExceptShortOnes) {
  NullEngineHost host;
  EngineTank tank(1, &host);
  tank.Config().SetShape(kShapeVertical);
  tank.Config().SetDiameter(300);
  tank.Config().SetMaxVolume(30000);
  tank.Config().SetProductDensity(0.84);
  tank.Data().SetThermistorPosition(1, 20);
  synthetic::SegmentShape valid;
  valid.minutes = 60;
  valid.level = synthetic::NoisyLine(150.0, -0.01, 0.0002, 95);
  synthetic::SegmentShape low = valid;  // 3 % of capacity: code 3
  low.level = synthetic::NoisyLine(9.0, 0.0, 0.0002, 95);
  synthetic::SegmentShape shortOne = valid;  // code 23
  shortOne.minutes = 10;
  int day = 0;
  auto end = [&](const synthetic::SegmentShape& shape) {
    synthetic::Record(tank, day + 1, kDay0 + day, shape);
    ++day;
    tank.Test().OnSegmentEnd(tank.Builder());
    return tank.Builder().Record().inconclusiveCode;
  };
  EXPECT_EQ(end(low), 3);
  EXPECT_EQ(end(shortOne), 23);
  EXPECT_EQ(end(low), 3);
  EXPECT_EQ(tank.Test().Record().invalidSinceLastValid, 2);
  EXPECT_EQ(end(valid), 0);
  EXPECT_EQ(tank.Builder().Record().invalidBefore, 2);
  EXPECT_EQ(tank.Test().Record().invalidSinceLastValid, 0);
  EXPECT_EQ(tank.Test().Record().invalidSegments, 2);
  EXPECT_EQ(tank.Test().Held().size(), 1u);
  EXPECT_TRUE(tank.Test().SeenValidSegment());
  EXPECT_NEAR(tank.Test().Held()[0].mn, -1.0, 0.002);
}

TEST(AccumulatorChain, LinkedTanksTakeTheLeadsResultsAndKeepTheirSegments) {
  NullEngineHost host;
  EngineTank lead(1, &host), other(2, &host);
  for (EngineTank* t : {&lead, &other}) {
    t->Config().SetShape(kShapeVertical);
    t->Config().SetDiameter(300);
    t->Config().SetMaxVolume(30000);
    t->Config().SetProductDensity(0.84);
    t->Data().SetThermistorPosition(1, 20);
    t->SetGroupId(5);
  }
  lead.SetGroupLinks(true, &other, nullptr);
  other.SetGroupLinks(false, &lead, nullptr);
  for (int i = 0; i < 7; ++i) {
    synthetic::SegmentShape a, b;
    a.minutes = b.minutes = 60;
    a.level = synthetic::NoisyLine(150.0, -0.01, 0.0002, 95);
    b.level = synthetic::NoisyLine(140.0, -0.02, 0.0002, 95);
    synthetic::Record(lead, i + 1, kDay0 + i, a);
    synthetic::Record(other, i + 1, kDay0 + i, b);
    // Called for each member, as the tank does; only the lead acts.
    other.Test().OnSegmentEnd(other.Builder());
    EXPECT_FALSE(other.Builder().Finished());
    lead.Test().OnSegmentEnd(lead.Builder());
  }
  const TestRecord& l = lead.Test().Record();
  const TestRecord& o = other.Test().Record();
  EXPECT_EQ(lead.Test().Held().size(), 7u);
  EXPECT_EQ(other.Test().Held().size(), 7u);
  EXPECT_NEAR(other.Test().Held()[0].mn, -2.0, 0.004);
  EXPECT_NEAR(l.leakRate, -3.0, 0.01);  // the group's rate
  EXPECT_EQ(o.leakRate, l.leakRate);
  EXPECT_EQ(o.conclusion, kTestFail);
  EXPECT_EQ(o.inconclusiveCode, l.inconclusiveCode);
  EXPECT_EQ(o.totalHours, l.totalHours);
  EXPECT_EQ(o.rate.stdDev, l.rate.stdDev);
  EXPECT_EQ(other.Builder().Record().groupmn, lead.Builder().Record().groupmn);
}

}  // namespace
}  // namespace zem::sld
