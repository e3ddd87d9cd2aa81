/*
 * Checks the conversions between liquid level and volume against volumes worked out separately
 * from circle and sphere geometry. A Tank bundles a set-up, a strapping chart and the conversions
 * working on both, so a test can change the set-up and see the next lookup follow it. The tests
 * build up in layers: the bare shape volume, the node correction added to it, the strapping chart
 * sampled from that sum, and the way back from volume to level. The chart is built on first use,
 * so segments and correction nodes have to be in place before the first lookup. The median and
 * unit circle helpers are tested last.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <vector>

#include "tanks/TankConversions.h"
#include "tests/support/SphericalCap.h"

namespace {

using namespace zem::tanks;

constexpr double kPi = 3.14159265358979323846;

// One tank: its set-up, strapping chart and conversions.
struct Tank {
  // Members are initialised in declaration order, so setup and chart have to stay above conv,
  // which is constructed from them.
  TankSetup setup;
  StrappingChart chart;
  TankConversions conv{setup, chart};

  // conv already exists when this body runs, but the set-up is still being filled in. The
  // correction table is therefore prepared last, once shape, diameter and capacity are known.
  Tank(int shape, double diameter, double capacity, double endsRadius = 0.0) {
    setup.shape = shape;
    setup.diameter = diameter;
    setup.maxVolume = capacity;
    setup.endsRadius = endsRadius;
    chart.MarkNotBuilt();
    conv.PrepareCorrectionTable();
  }
  // Replaces the correction nodes, each a level with the table volume measured there. The count
  // goes into a 16-bit field and the nodes are copied without a bounds check, so a list has to fit
  // the set-up's table; the longest one used here has 399 nodes. The chart is marked not built
  // because its entries are sampled from the corrected volumes and would otherwise still reflect
  // the former nodes.
  void SetCorrection(const std::vector<std::pair<float, double>>& nodes) {
    setup.correctionNodeCount = static_cast<std::int16_t>(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      setup.correctionTable[i].level = nodes[i].first;
      setup.correctionTable[i].tableVolume = nodes[i].second;
    }
    conv.PrepareCorrectionTable();
    chart.MarkNotBuilt();
  }
};

// Filled fraction of a circle at liquid height h (segment area over circle area).
double CircleFraction(double r, double h) {
  // Circular sector minus the triangle under it. At h = r the acos term is pi/2 and the triangle
  // vanishes, which gives 0.5; above the middle r - h turns negative, so the triangle is added. h
  // has to lie within 0 to 2r, or acos and sqrt return NaN.
  return (r * r * std::acos((r - h) / r) - (r - h) * std::sqrt(2 * r * h - h * h)) / (kPi * r * r);
}

using zem::test::SphericalCapVolumeBelow;

TEST(ShapeVolume, LinearTank) {
  // 10000 over a diameter of 200 makes 50 volume units per level unit, so level 199 gives 9950.
  // Levels above the diameter are held at the capacity and levels below 0 at 0.
  Tank t(kShapeLinear, 200.0, 10000.0);
  struct {
    double level, volume;
  } cases[] = {{50.0, 2500.0}, {250.0, 10000.0}, {200.0, 10000.0}, {-1.0, 0.0}, {0.0, 0.0}, {199.0, 9950.0}};
  for (auto c : cases) {
    EXPECT_DOUBLE_EQ(t.conv.ShapeVolume(c.level), c.volume) << c.level;
    EXPECT_DOUBLE_EQ(t.conv.Level2Volume(c.level), c.volume) << c.level;
  }
  // A missing reading counts as an empty tank instead of passing NaN on to the caller.
  EXPECT_EQ(t.conv.ShapeVolume(std::nan("")), 0.0);
}

TEST(ShapeVolume, FlatEndedCylinderFollowsTheCircle) {
  Tank t(kShapeFlatEnds, 200.0, 20000.0);
  // Half the height is half the circle, so this value holds without the helper formula.
  EXPECT_DOUBLE_EQ(t.conv.ShapeVolume(100.0), 10000.0);
  for (double h : {1.0, 25.0, 60.0, 140.0, 199.0})
    EXPECT_NEAR(t.conv.ShapeVolume(h), 20000.0 * CircleFraction(100.0, h), 1e-8) << h;
  EXPECT_EQ(t.conv.ShapeVolume(300.0), 20000.0);
}

TEST(ShapeVolume, HemisphericalEnds) {
  const double r = 100.0, cap = 30000.0;
  Tank t(kShapeHemisphericalEnds, 2 * r, cap);
  // The two hemispheres together make one sphere. Dividing by 1000 turns cubic level units into
  // volume units: r = 100 gives about 4188.79, which leaves about 25811.21 of the 30000 for the
  // cylinder part.
  const double ends = 4.0 / 3.0 * kPi * r * r * r / 1000.0;
  EXPECT_NEAR(t.conv.CylinderPartVolume(), cap - ends, 1e-9);
  EXPECT_NEAR(t.conv.ShapeVolume(r), cap / 2, 1e-9);
  EXPECT_NEAR(t.conv.ShapeVolume(2 * r), cap, 1e-9);
  for (double h : {5.0, 40.0, 130.0, 190.0}) {
    // Volume of a spherical cap of height h. At h = 2r it becomes the full sphere, 4/3 pi r^3, so
    // the ends and the cylinder part add up to the capacity.
    const double sphere = kPi * h * h * (3 * r - h) / 3.0 / 1000.0;  // liquid in the two ends
    EXPECT_NEAR(t.conv.ShapeVolume(h), (cap - ends) * CircleFraction(r, h) + sphere, 1e-8) << h;
  }
}

TEST(ShapeVolume, DishedEndsFollowTheCapGeometry) {
  // Each end is a shallow cap cut from a sphere of radius 250, larger than the tank's own radius
  // of 100, so the hemisphere formula does not apply here.
  const double r = 100.0, dish = 250.0, cap = 40000.0;
  Tank t(kShapeDishedEnds, 2 * r, cap, dish);
  EXPECT_NEAR(t.conv.ShapeVolume(r), cap / 2, 1e-6);
  EXPECT_NEAR(t.conv.ShapeVolume(2 * r), cap, 1e-9);
  // The whole volume of both ends, taken at full height. What remains of the capacity belongs to
  // the cylinder and fills like the circle.
  const double ends = 2.0 * SphericalCapVolumeBelow(r, dish, 2 * r) / 1000.0;
  for (double h : {20.0, 70.0, 150.0, 185.0}) {
    const double want = (cap - ends) * CircleFraction(r, h) + 2.0 * SphericalCapVolumeBelow(r, dish, h) / 1000.0;
    // The tolerance scales with the capacity and allows 4 units of 40000 here, while the half and
    // full levels above are held to far tighter limits.
    EXPECT_NEAR(t.conv.ShapeVolume(h), want, cap * 1e-4) << h;
  }
}

TEST(ShapeVolume, NoShapeAndUnknownShape) {
  Tank none(kShapeNone, 200.0, 10000.0);
  // With these nodes, any correction applied to a tank without a shape would show up as a volume
  // other than 0.
  none.SetCorrection({{50.0f, 600.0}, {150.0f, 9000.0}});
  for (double h : {-5.0, 0.0, 50.0, 100.0, 200.0, 500.0}) {
    EXPECT_EQ(none.conv.ShapeVolume(h), 0.0) << h;
    EXPECT_EQ(none.conv.Level2VolumeReference(h), 0.0) << h;
    EXPECT_EQ(none.conv.Level2Volume(h), 0.0) << h;
  }
  // For a shape number outside the known ones, the level itself is returned as the volume, still
  // limited to the range from 0 to the capacity: 123.5 stays 123.5 and 20000 becomes 10000.
  Tank other(7, 200.0, 10000.0);
  EXPECT_EQ(other.conv.ShapeVolume(123.5), 123.5);
  EXPECT_EQ(other.conv.ShapeVolume(-3.0), 0.0);
  EXPECT_EQ(other.conv.ShapeVolume(20000.0), 10000.0);
}

TEST(CorrectionVolume, InterpolatesTheNodeDifferences) {
  Tank t(kShapeLinear, 200.0, 10000.0);  // shape volume = 50 * level
  t.SetCorrection({{20.0f, 1100.0}, {80.0f, 3900.0}, {120.0f, 6100.0}, {160.0f, 8000.0}});
  // Differences: 100 at 20, -100 at 80, 100 at 120, 0 at 160.
  struct {
    double level, correction;
  } cases[] = {
      {10.0, 50.0},     // below the first node: falls linearly to 0 at level 0
      {20.0, 100.0},    // on a node
      {50.0, 0.0},      // half way between 100 and -100
      {80.0, -100.0},   {100.0, 0.0}, {140.0, 50.0}, {160.0, 0.0},
      {200.0, 0.0},     // at D
      {0.0, 0.0},       {-1.0, 0.0}, {201.0, 0.0},
  };
  for (auto c : cases) {
    EXPECT_NEAR(t.conv.CorrectionVolume(c.level), c.correction, 1e-9) << c.level;
    // The reference volume is the shape volume plus the correction, so at a node it gives back the
    // table volume: at level 20, 1000 + 100 = 1100.
    EXPECT_NEAR(t.conv.Level2VolumeReference(c.level), t.conv.ShapeVolume(c.level) + c.correction, 1e-9);
  }
  // Above the last node the correction falls to 0 at D.
  Tank u(kShapeLinear, 200.0, 10000.0);
  // The shape gives 2000 at 40 and 5000 at 100, hence the differences. Past the last node, 400
  // shrinks in proportion to the distance left to the diameter: at 150 it is 400 * 50 / 100 = 200,
  // at 190 it is 400 * 10 / 100 = 40.
  u.SetCorrection({{40.0f, 2200.0}, {100.0f, 5400.0}});  // differences 200 and 400
  EXPECT_NEAR(u.conv.CorrectionVolume(150.0), 200.0, 1e-9);
  EXPECT_NEAR(u.conv.CorrectionVolume(190.0), 40.0, 1e-9);
  EXPECT_NEAR(u.conv.Level2Volume(100.0), 5400.0, 1e-9);
}

// The correction lookup remembers where its last search ended. One tank answers the whole series
// of levels while a new tank answers each level alone, so a remembered position that misleads the
// search shows up as a difference.
TEST(CorrectionVolume, SearchCacheGivesTheSameAnswers) {
  Tank warm(kShapeFlatEnds, 250.0, 30000.0);
  std::vector<std::pair<float, double>> nodes;
  // 399 nodes at a spacing of 0.6, from 0.6 to 239.4, in a tank of 250. That leaves room to test
  // below the first node (0.3) and above the last (240 and 249.9). The sine makes neighbouring
  // differences unequal, so picking the wrong interval changes the result.
  for (int i = 1; i < 400; ++i) {
    const float level = i * 0.6f;
    nodes.push_back({level, warm.conv.ShapeVolume(level) + 15.0 * std::sin(i * 0.37)});
  }
  warm.SetCorrection(nodes);
  // Nearby levels (cache hits), jumps both ways (cache resets), exact nodes and the ends;
  // each answer must equal that of a tank whose cache is empty.
  const double levels[] = {100.0, 100.2, 100.5, 100.55, 10.0, 239.0, 239.4, 0.3, nodes[199].first,
                           nodes[0].first, nodes[398].first, 55.0, 54.0, 53.0, 52.9, 200.0, 240.0, 249.9};
  for (double h : levels) {
    Tank once(kShapeFlatEnds, 250.0, 30000.0);
    once.SetCorrection(nodes);
    EXPECT_DOUBLE_EQ(warm.conv.CorrectionVolume(h), once.conv.CorrectionVolume(h)) << h;
  }
}

TEST(CorrectionVolume, OneNodeAndRepeatedLevels) {
  Tank t(kShapeLinear, 200.0, 10000.0);
  // The shape gives 5000 at level 100, so the difference is 10. It falls in a straight line to 0
  // at both the bottom and the diameter, which makes 5 at 50 and at 150.
  t.SetCorrection({{100.0f, 5010.0}});
  EXPECT_NEAR(t.conv.CorrectionVolume(100.0), 10.0, 1e-9);
  EXPECT_NEAR(t.conv.CorrectionVolume(50.0), 5.0, 1e-9);
  EXPECT_NEAR(t.conv.CorrectionVolume(150.0), 5.0, 1e-9);
  // A single node without a level (a NULL tct_level) corrects nothing.
  t.SetCorrection({{std::nanf(""), 5010.0}});
  for (double h : {20.0, 100.0, 180.0}) {
    EXPECT_EQ(t.conv.CorrectionVolume(h), 0.0) << h;
    EXPECT_DOUBLE_EQ(t.conv.Level2Volume(h), 50.0 * h) << h;
  }
  // Two nodes at one level do not divide by zero.
  t.SetCorrection({{50.0f, 2520.0}, {50.0f, 2540.0}, {50.0f, 2560.0}, {90.0f, 4500.0}});
  // Only a finite result is required here. Which of the repeated nodes counts is left open.
  for (double h : {50.0, 60.0, 89.0}) EXPECT_TRUE(std::isfinite(t.conv.CorrectionVolume(h))) << h;
}

TEST(StrappingChart, BuiltFromTheReferenceChartAndStored) {
  Tank t(kShapeFlatEnds, 200.0, 20000.0);
  // 10 segments over a diameter of 200 put a chart entry at each multiple of 20. Both fields are
  // set before the first conversion, as that is what builds the chart.
  t.setup.calibrationSegments = 10;
  t.setup.calibrationMode = 1;
  t.SetCorrection({{50.0f, 3000.0}, {150.0f, 17000.0}});
  int stored = 0;
  // The hook receives the finished chart, as entry 5 already being at level 100 shows. The counter
  // then proves that it ran once.
  t.conv.SetStoreStrappingChart([&](const StrappingChart& c) {
    ++stored;
    EXPECT_FLOAT_EQ(c.entry[5].level, 100.0f);
  });
  EXPECT_FALSE(t.chart.Built());
  const double v30 = t.conv.Level2Volume(30.0);  // builds on first use
  EXPECT_EQ(stored, 1);
  EXPECT_TRUE(t.chart.Built());
  EXPECT_EQ(t.chart.entry[0].level, 0.0f);
  EXPECT_EQ(t.chart.entry[0].volume, 0.0);
  for (int i = 1; i <= 10; ++i) {
    EXPECT_FLOAT_EQ(t.chart.entry[i].level, 20.0f * i);
    EXPECT_NEAR(t.chart.entry[i].volume, t.conv.Level2VolumeReference(20.0 * i), 1e-6) << i;
  }
  // The strapping chart is in use: linear between its entries, not the reference chart.
  EXPECT_NEAR(v30, (t.chart.entry[1].volume + t.chart.entry[2].volume) / 2, 1e-9);
  EXPECT_GT(std::fabs(v30 - t.conv.Level2VolumeReference(30.0)), 1.0);
  EXPECT_DOUBLE_EQ(t.conv.Level2VolumeStrapping(30.0), v30);
  EXPECT_EQ(t.conv.Level2Volume(250.0), 20000.0);
  // Forced to the reference chart.
  t.setup.referenceChart = 1;
  EXPECT_NEAR(t.conv.Level2Volume(30.0), t.conv.Level2VolumeReference(30.0), 1e-9);
  // Without calibration mode the chart is built but not stored, and not used.
  Tank off(kShapeFlatEnds, 200.0, 20000.0);
  int offStored = 0;
  off.conv.SetStoreStrappingChart([&](const StrappingChart&) { ++offStored; });
  // NaN means there is no strapping volume to use. Level2Volume then returns the reference volume,
  // which equals the shape volume because this tank has no nodes.
  EXPECT_TRUE(std::isnan(off.conv.Level2VolumeStrapping(30.0)));
  EXPECT_NEAR(off.conv.Level2Volume(30.0), off.conv.ShapeVolume(30.0), 1e-9);
  EXPECT_TRUE(off.chart.Built());
  EXPECT_EQ(offStored, 0);
}

TEST(StrappingChart, VolumeLookupEdges) {
  Tank t(kShapeLinear, 100.0, 1000.0);
  // Entries at 25, 50, 75 and 100, with 10 volume units per level unit. 50 falls on an entry,
  // while 60 lies between two: 500 + 250 * 10 / 25 = 600.
  t.setup.calibrationSegments = 4;
  t.setup.calibrationMode = 1;
  t.conv.BuildStrappingChart();
  EXPECT_EQ(t.conv.StrappingChartVolume(0.0), 0.0);
  EXPECT_EQ(t.conv.StrappingChartVolume(std::nan("")), 0.0);
  EXPECT_EQ(t.conv.StrappingChartVolume(100.0), 1000.0);
  EXPECT_DOUBLE_EQ(t.conv.StrappingChartVolume(50.0), 500.0);
  EXPECT_DOUBLE_EQ(t.conv.StrappingChartVolume(60.0), 600.0);
  // A zero-width interval above the level yields 0.
  t.chart.entry[3].level = t.chart.entry[2].level;
  EXPECT_EQ(t.conv.StrappingChartVolume(30.0), 0.0);
  // More segments than the chart holds are limited to its 45 intervals.
  Tank big(kShapeLinear, 100.0, 1000.0);
  big.setup.calibrationSegments = 60;
  big.conv.BuildStrappingChart();
  // With the limit, entry 45 is the last and sits at the diameter. Spacing the entries for 60
  // segments would have put it at 75.
  EXPECT_FLOAT_EQ(big.chart.entry[45].level, 100.0f);
}

TEST(Volume2Level, Limits) {
  Tank t(kShapeFlatEnds, 200.0, 20000.0);
  // Volumes that match no single level go to the ends of the range: empty, negative or NaN to 0,
  // the capacity or more to the diameter.
  EXPECT_EQ(t.conv.Volume2Level(0.0), 0.0);
  EXPECT_EQ(t.conv.Volume2Level(-5.0), 0.0);
  EXPECT_EQ(t.conv.Volume2Level(std::nan("")), 0.0);
  EXPECT_EQ(t.conv.Volume2Level(20000.0), 200.0);
  EXPECT_EQ(t.conv.Volume2Level(25000.0), 200.0);
}

// One tank for the round trip. endsRadius matters for dished ends only, and correction adds nodes
// with an uneven error on top of the shape.
struct RoundTripCase {
  const char* name;
  int shape;
  double diameter, capacity, endsRadius;
  bool correction;
  int segments;
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of
// RoundTripCase. Without it, a failing case would be printed as raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class Volume2LevelRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(Volume2LevelRoundTrip, InvertsLevel2Volume) {
  const RoundTripCase& c = GetParam();
  Tank t(c.shape, c.diameter, c.capacity, c.endsRadius);
  t.setup.calibrationSegments = static_cast<std::int16_t>(c.segments);
  if (c.correction) {
    std::vector<std::pair<float, double>> nodes;
    // Dividing by 31 keeps all 30 nodes strictly inside the tank, leaving a stretch without nodes
    // at both ends.
    for (int i = 1; i <= 30; ++i) {
      const float level = static_cast<float>(c.diameter * i / 31.0);
      // The table volume of a level a little off the node: a real chart's kind of error.
      nodes.push_back({level, t.conv.ShapeVolume(level + 0.8 * std::sin(i * 0.9))});
    }
    t.SetCorrection(nodes);
  }
  // Calibration mode is left off, so Level2Volume follows the reference chart whatever the number
  // of segments. Even the case with 0 segments has to find its way back to the level.
  for (double h = 0.7; h < c.diameter - 0.5; h += c.diameter / 97.0) {
    const double v = t.conv.Level2Volume(h);
    if (v >= c.capacity) continue;  // clamped at the top: no single level
    EXPECT_NEAR(t.conv.Volume2Level(v), h, 1e-4) << c.name << " level " << h;
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryShape, Volume2LevelRoundTrip,
    ::testing::Values(RoundTripCase{"linear", 0, 300.0, 40000.0, 0.0, false, 45},
                      RoundTripCase{"linearCorrected", 0, 300.0, 40000.0, 0.0, true, 45},
                      RoundTripCase{"flat", 1, 250.0, 30000.0, 0.0, false, 45},
                      RoundTripCase{"flatCorrected", 1, 250.0, 30000.0, 0.0, true, 20},
                      RoundTripCase{"hemispherical", 2, 200.0, 25000.0, 0.0, true, 45},
                      RoundTripCase{"dished", 3, 240.0, 50000.0, 300.0, false, 45},
                      RoundTripCase{"dishedCorrected", 3, 240.0, 50000.0, 300.0, true, 45},
                      RoundTripCase{"noIntervals", 1, 250.0, 30000.0, 0.0, true, 0}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(StrappingChart, NewChartIsBuiltOnFirstUse) {
  // A chart nobody has loaded or reset yet: no chart of zero volumes.
  TankSetup setup;
  setup.shape = kShapeFlatEnds;
  setup.diameter = 200.0;
  setup.maxVolume = 20000.0;
  StrappingChart chart;
  EXPECT_FALSE(chart.Built());
  TankConversions conv(setup, chart);
  conv.PrepareCorrectionTable();
  // Half the capacity is half the height. The search for a level also builds the chart, just as a
  // volume lookup does.
  EXPECT_NEAR(conv.Volume2Level(10000.0), 100.0, 1e-4);
  EXPECT_TRUE(chart.Built());
  // Both conversions share this set-up, but the second gets a chart of its own, still not built,
  // so it picks up the 20 segments. Level 100 falls on an entry, where the chart agrees with the
  // reference volume of 10000.
  setup.calibrationMode = 1;
  setup.calibrationSegments = 20;
  StrappingChart learned;
  TankConversions strapped(setup, learned);
  strapped.PrepareCorrectionTable();
  EXPECT_NEAR(strapped.Level2Volume(100.0), 10000.0, 1e-6);
}

// With calibration mode on, Level2Volume returns straight lines between 13 entries. Volume2Level
// has to invert those same lines; inverting the true shape would miss by more than 1e-4 between
// entries.
TEST(Volume2Level, InvertsTheStrappingChartInUse) {
  Tank t(kShapeDishedEnds, 240.0, 50000.0, 300.0);
  t.setup.calibrationMode = 1;
  t.setup.calibrationSegments = 12;
  t.chart.MarkNotBuilt();
  for (double h = 1.0; h < 239.0; h += 7.3) {
    const double v = t.conv.Level2Volume(h);
    EXPECT_NEAR(t.conv.Volume2Level(v), h, 1e-4) << h;
  }
}

// An odd count gives the middle value, an even one the mean of the middle two: (2 + 3) / 2 = 2.5.
// No data, by count or by null pointer, gives NaN. The caller's array is left sorted.
TEST(Median, OddEvenAndEmpty) {
  double odd[] = {3, 1, 2};
  EXPECT_EQ(Median(odd, 3), 2.0);
  EXPECT_EQ(odd[0], 1.0);  // sorted in place
  double even[] = {4, 1, 3, 2};
  EXPECT_EQ(Median(even, 4), 2.5);
  double one[] = {7.5};
  EXPECT_EQ(Median(one, 1), 7.5);
  EXPECT_TRUE(std::isnan(Median(one, 0)));
  EXPECT_TRUE(std::isnan(Median(nullptr, 3)));
  EXPECT_EQ(CompareDoubleAscending(2, 1), 1);
  EXPECT_EQ(CompareDoubleAscending(1, 1), 0);
  EXPECT_EQ(CompareDoubleAscending(1, 2), -1);
  // NaN readings sort last and do not break the sort.
  std::vector<double> many;
  // Indices divisible by 7 make 15 NaNs and leave 86 numbers. With the NaNs sorted to the end, the
  // middle position, index 50, still holds a number.
  for (int i = 0; i < 101; ++i) many.push_back(i % 7 == 0 ? std::nan("") : 100.0 - i);
  EXPECT_TRUE(std::isfinite(Median(many.data(), static_cast<int>(many.size()))));
}

TEST(UnitCircleHeight, InsideAndOutside) {
  // sqrt(1 - 0.36) = 0.8. Outside -1 to 1 the root would be NaN, so 0 is returned instead.
  EXPECT_DOUBLE_EQ(UnitCircleHeight(0.6), 0.8);
  EXPECT_EQ(UnitCircleHeight(1.0), 0.0);
  EXPECT_EQ(UnitCircleHeight(-1.5), 0.0);
}

}  // namespace
