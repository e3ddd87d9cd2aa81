/*
 * Checks the conversion of a tank's liquid level to a volume and back, for upright, lying,
 * round-ended and dished tanks and for tanks measured by a table of points. Most tests build a
 * conversion with its two point tables already linked, set the geometry, and compare the results
 * with closed formulas or hand-worked numbers. The order of the setters matters: the diameter and
 * the capacity derive cached values from the shape and the dished radius, which therefore have to
 * be set first. Other tests fix how NaN, out-of-range and nearly equal inputs are treated.
 */
#include "sldengine/LevelVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "common/DishedEndVolume.h"
#include "sldengine/Fit.h"

namespace zem::sld {
namespace {

constexpr double kPi = std::numbers::pi;

// The table works on the two linked tables of this same object: points added to them after
// construction are seen by the next conversion, so they must live as long as the table is used.
struct Conversion {
  StrappingTable strapping;
  CorrectionTable correction;
  LevelVolumeTable table;
  Conversion(int shape, double diameter, double maxVolume, double dishedRadius = 0.0) {
    table.LinkTables(&strapping, &correction);
    table.SetShape(shape);
    table.SetDishedRadius(dishedRadius);
    table.SetDiameter(diameter);
    table.SetMaxVolume(maxVolume);
  }
};

TEST(LevelVolume, VerticalTank) {
  Conversion c(kShapeVertical, 200, 10000);
  // An upright tank is linear in the level: 50 / 200 of 10000 l is 2500 l. Levels beyond either
  // end stop at 0 or at the capacity.
  EXPECT_DOUBLE_EQ(c.table.LevelToVolume(50), 2500.0);
  EXPECT_EQ(c.table.LevelToVolume(250), 10000.0);
  EXPECT_EQ(c.table.LevelToVolume(200), 10000.0);
  EXPECT_EQ(c.table.LevelToVolume(0), 0.0);
  EXPECT_EQ(c.table.LevelToVolume(-1), 0.0);
  EXPECT_EQ(c.table.LevelToVolume(kNaN), 0.0);
  EXPECT_EQ(c.table.FullLevel(), 200.0);
  EXPECT_EQ(c.table.FullVolume(), 10000.0);
}

TEST(LevelVolume, HorizontalFlatEnds) {
  Conversion c(kShapeHorizontalFlat, 200, 10000);
  EXPECT_NEAR(c.table.LevelToVolume(100), 5000.0, 1e-9);
  // A quarter of the diameter: (acos(0.5) - 0.5 * sqrt(0.75)) / pi of the capacity.
  const double f = (std::acos(0.5) - 0.5 * std::sqrt(0.75)) / kPi;
  // Here f is about 0.1955, so 50 cm holds about 1955 l. At 150 cm the empty part has the same
  // cross-section as the filled part at 50 cm, which gives 1 - f, about 8045 l.
  EXPECT_NEAR(c.table.LevelToVolume(50), 10000.0 * f, 1e-9);
  EXPECT_NEAR(c.table.LevelToVolume(150), 10000.0 * (1.0 - f), 1e-9);
  EXPECT_EQ(c.table.CylinderVolume(), 0.0);
}

TEST(LevelVolume, HemisphericalEnds) {
  const double D = 200, V = 30000, r = 100;
  Conversion c(kShapeHemispherical, D, V);
  // Two half-sphere ends make one sphere. Lengths are in cm, so 0.001 turns cubic cm into litres:
  // about 4188.8 l for the ends, leaving about 25811.2 l for the cylinder.
  const double sphere = (4.0 * kPi / 3.0) * r * r * r * 0.001;
  EXPECT_NEAR(c.table.CylinderVolume(), V - sphere, 1e-9);
  EXPECT_EQ(c.table.LevelToVolume(D), V);
  EXPECT_NEAR(c.table.LevelToVolume(r), V / 2.0, 1e-9);
  // Near the bottom only the two caps hold much: pi/3 h^2 (1.5 D - h).
  const double h = 10;
  // 0.9 is (r - h) / r = 90 / 100. The cylinder fills by this fraction of its own volume, not of
  // the capacity, and the ends are added separately.
  const double f = (std::acos(0.9) - 0.9 * std::sqrt(1 - 0.81)) / kPi;
  EXPECT_NEAR(c.table.LevelToVolume(h), (V - sphere) * f + kPi / 3 * h * h * (1.5 * D - h) * 0.001,
              1e-9);
}

TEST(LevelVolume, DishedEnds) {
  const double D = 250, R = 250, V = 40000, r = 125;
  Conversion c(kShapeDished, D, V, R);
  // The factor 0.002 counts two ends and converts cubic cm to litres.
  const double ends = 0.002 * zem::DishedEndVolume(r, R, D);
  // With ends of zero volume the checks below would pass for a plain cylinder and prove nothing
  // about dished ends.
  ASSERT_GT(ends, 0.0);
  EXPECT_NEAR(c.table.CylinderVolume(), V - ends, 1e-9);
  EXPECT_EQ(c.table.LevelToVolume(D), V);
  EXPECT_NEAR(c.table.LevelToVolume(r), V / 2.0, 1e-6);  // symmetric about the centre line
  const double h = 40;
  const double x = (r - h) / r;
  const double f = (std::acos(x) - x * std::sqrt(1 - x * x)) / kPi;
  EXPECT_NEAR(c.table.LevelToVolume(h),
              (V - ends) * f + 0.002 * zem::DishedEndVolume(r, R, h), 1e-9);
  // Monotonic over the whole height.
  double previous = 0.0;
  // A dip would give one volume two levels, and the inverse would have no single answer. Equal
  // neighbours are accepted.
  for (double l = 1; l <= D; l += 1) {
    const double v = c.table.LevelToVolume(l);
    EXPECT_GE(v, previous) << l;
    previous = v;
  }
}

TEST(LevelVolume, InverseReturnsTheLevelForEveryShape) {
  struct Case {
    int shape;
    double dishedRadius;
  };
  // The tank radius is 120 cm, so dished radii of 300 and 150 give a shallow and a deep end. The
  // other shapes pass 0.
  for (const Case& k : {Case{kShapeVertical, 0}, Case{kShapeHorizontalFlat, 0},
                        Case{kShapeHemispherical, 0}, Case{kShapeDished, 300},
                        Case{kShapeDished, 150}}) {
    Conversion c(k.shape, 240, 35000, k.dishedRadius);
    // The levels crowd both ends on purpose: in a lying tank the volume changes slowly there, so a
    // small error in volume becomes a large one in level.
    for (double h : {0.3, 1.0, 7.5, 33.3, 100.0, 120.0, 187.25, 230.0, 239.9}) {
      EXPECT_NEAR(c.table.VolumeToLevel(c.table.LevelToVolume(h)), h, 1e-4)
          << "shape " << k.shape << " R " << k.dishedRadius << " h " << h;
    }
    // Volumes that are not positive, and NaN, give level 0; the capacity or more gives the
    // diameter.
    EXPECT_EQ(c.table.VolumeToLevel(0), 0.0);
    EXPECT_EQ(c.table.VolumeToLevel(-5), 0.0);
    EXPECT_EQ(c.table.VolumeToLevel(kNaN), 0.0);
    EXPECT_EQ(c.table.VolumeToLevel(35000), 240.0);
    EXPECT_EQ(c.table.VolumeToLevel(50000), 240.0);
  }
}

TEST(LevelVolume, InverseWithCorrectionTable) {
  Conversion c(kShapeHorizontalFlat, 200, 20000);
  // The points put the table 40 l above the plain shape at 50 cm and 25 l below it at 150 cm. The
  // inverse has to undo the corrected volume, including at 10 and 190 cm, outside the two points.
  ASSERT_TRUE(c.correction.Add(50, c.table.ShapeVolume(50) + 40));
  ASSERT_TRUE(c.correction.Add(150, c.table.ShapeVolume(150) - 25));
  for (double h : {10.0, 50.0, 77.7, 150.0, 190.0})
    EXPECT_NEAR(c.table.VolumeToLevel(c.table.LevelToVolume(h)), h, 1e-4) << h;
}

TEST(LevelVolume, StrappingTable) {
  // Diameter and capacity are 0 because the points supply both: the last one gives the full level
  // and the full volume.
  Conversion c(kShapeStrapping, 0, 0);
  EXPECT_EQ(c.table.LevelToVolume(10), 0.0);  // empty
  EXPECT_EQ(c.table.FullLevel(), 0.0);
  ASSERT_TRUE(c.strapping.Add(100, 1000));
  // Added out of order on purpose. The lookup of 150 needs the neighbours 100 and 200, so the
  // table has to keep its points sorted by level.
  ASSERT_TRUE(c.strapping.Add(0, 0));
  ASSERT_TRUE(c.strapping.Add(200, 2000));
  EXPECT_EQ(c.table.LevelToVolume(150), 1500.0);
  EXPECT_EQ(c.table.LevelToVolume(100), 1000.0);
  EXPECT_EQ(c.table.LevelToVolume(250), 2000.0);
  EXPECT_EQ(c.table.LevelToVolume(-5), 0.0);
  EXPECT_EQ(c.table.VolumeToLevel(1500), 150.0);
  EXPECT_EQ(c.table.VolumeToLevel(2000), 200.0);
  EXPECT_EQ(c.table.FullLevel(), 200.0);
  EXPECT_EQ(c.table.FullVolume(), 2000.0);
  // A correction table does not apply to a strapping table.
  ASSERT_TRUE(c.correction.Add(150, 1600));
  EXPECT_EQ(c.table.LevelToVolume(150), 1500.0);
}

TEST(LevelVolume, StrappingFirstPointAboveZero) {
  Conversion c(kShapeStrapping, 0, 0);
  c.strapping.Add(10, 50);
  c.strapping.Add(110, 1050);
  EXPECT_EQ(c.table.LevelToVolume(-5), 50.0);  // the first volume
  EXPECT_EQ(c.table.LevelToVolume(5), 50.0);
  // 20 l is less than the first volume, 50 l, so the inverse stops at the first level instead of
  // extrapolating below it.
  EXPECT_EQ(c.strapping.VolumeToLevel(20), 10.0);
}

TEST(LevelVolume, NaNLevelsInAStrappingTankStayInsideTheTables) {
  // A correction point of NaN level is stored by an empty table; its geometric volume
  // is the strapping lookup of NaN, which must not read before the table's first point.
  Conversion c(kShapeStrapping, 0, 0);
  ASSERT_TRUE(c.strapping.Add(0, 0));
  ASSERT_TRUE(c.strapping.Add(100, 1000));
  EXPECT_EQ(c.table.ShapeVolume(kNaN), 0.0);
  EXPECT_EQ(c.strapping.VolumeToLevel(kNaN), 0.0);
  c.table.SetMaxVolume(0);  // links the correction table to the conversion
  ASSERT_TRUE(c.correction.Add(kNaN, 5));
  // A point that is not linked to a conversion keeps its own volume as the geometric one, which
  // would be 5 here.
  EXPECT_EQ(c.correction.Points()[0].geometricVolume, 0.0);
  EXPECT_EQ(c.table.LevelToVolume(50), 500.0);

  // A strapping table that holds only a NaN level (refusing every later point).
  Conversion n(kShapeStrapping, 0, 0);
  ASSERT_TRUE(n.strapping.Add(kNaN, 700));
  EXPECT_FALSE(n.strapping.Add(10, 800));
  // One point leaves no pair to interpolate between, so its volume is the answer although its
  // level compares with nothing.
  EXPECT_EQ(n.strapping.LevelToVolume(50), 700.0);
  EXPECT_EQ(n.table.LevelToVolume(50), 700.0);
  // The mirrored case: the volume is NaN and the level is usable, so the inverse returns that
  // level.
  StrappingTable v;
  ASSERT_TRUE(v.Add(10, kNaN));
  EXPECT_EQ(v.VolumeToLevel(500), 10.0);
}

TEST(LevelVolume, TableInsertionTolerance) {
  StrappingTable t;
  EXPECT_TRUE(t.Add(100, 1000));
  EXPECT_FALSE(t.Add(100.000005, 1000));  // above by less than 1e-05
  EXPECT_FALSE(t.Add(99.999995, 1000));   // below by less than 1e-05
  // The level alone decides a refusal; a different volume does not make the point a new one.
  EXPECT_FALSE(t.Add(100, 5));
  EXPECT_TRUE(t.Add(99.99, 999));
  // 2e-05 above its neighbour, just outside the tolerance, so it counts as a separate point.
  EXPECT_TRUE(t.Add(100.00002, 1001));
  ASSERT_EQ(t.Points().size(), 3u);
  EXPECT_EQ(t.Points()[0].level, 99.99);
  EXPECT_EQ(t.Points()[2].level, 100.00002);
  EXPECT_FALSE(t.Add(kNaN, 1));  // refused by a table that holds points
  StrappingTable empty;
  EXPECT_TRUE(empty.Add(kNaN, 1));  // appended to an empty one
  CorrectionTable ct;
  EXPECT_TRUE(ct.Add(10, 1));
  EXPECT_FALSE(ct.Add(10.000001, 1));
}

TEST(LevelVolume, CorrectionTableOnePoint) {
  // Vertical 200 cm / 2000 l: the shape gives 1000 l at 100 cm; the table says 1010.
  Conversion c(kShapeVertical, 200, 2000);
  ASSERT_TRUE(c.correction.Add(100, 1010));
  // The point lies 10 l above the shape. That correction fades linearly to 0 at the empty and the
  // full level: at 50 cm it is 10 * 50 / 100 = 5, and the same at 150 cm. The capacity therefore
  // stays exact.
  EXPECT_DOUBLE_EQ(c.correction.Correction(50), 5.0);
  EXPECT_DOUBLE_EQ(c.correction.Correction(100), 10.0);
  EXPECT_DOUBLE_EQ(c.correction.Correction(150), 5.0);
  EXPECT_EQ(c.correction.Correction(200), 0.0);
  EXPECT_EQ(c.correction.Correction(0), 0.0);
  EXPECT_DOUBLE_EQ(c.table.LevelToVolume(50), 505.0);
  EXPECT_DOUBLE_EQ(c.table.LevelToVolume(100), 1010.0);
  EXPECT_EQ(c.table.LevelToVolume(200), 2000.0);
}

TEST(LevelVolume, CorrectionPointWithoutLevelCorrectsNothing) {
  Conversion c(kShapeVertical, 200, 2000);
  ASSERT_TRUE(c.correction.Add(kNaN, 1010));  // stored by the empty table
  // The shape alone gives 2000 / 200 = 10 l per cm, so the expected volume is 10 * h.
  for (double h : {20.0, 100.0, 180.0}) {
    EXPECT_EQ(c.correction.Correction(h), 0.0) << h;
    EXPECT_DOUBLE_EQ(c.table.LevelToVolume(h), 10.0 * h) << h;
  }
}

TEST(LevelVolume, CorrectionInterpolatesBetweenPointsAndReusesItsBracket) {
  Conversion c(kShapeVertical, 400, 4000);  // 10 l per cm
  c.correction.Add(100, 1000 + 4);
  c.correction.Add(200, 2000 - 6);
  c.correction.Add(300, 3000 + 2);
  // The corrections at the points are +4, -6 and +2. At 160 cm: 4 - 10 * 0.6 = -2; at 350 cm,
  // halfway from the last point to full: 2 * 0.5 = 1. The levels stay in one bracket, then jump
  // back and forth, so a remembered bracket that no longer fits would show.
  const double cases[][2] = {{150, -1}, {160, -2}, {100, 4}, {200, -6}, {250, -2},
                             {300, 2},  {350, 1},  {50, 2},  {299, 1.92}};
  for (const auto& k : cases) EXPECT_NEAR(c.correction.Correction(k[0]), k[1], 1e-12) << k[0];
}

TEST(LevelVolume, CorrectionPointsAddedBeforeTheGeometryAreRecomputed) {
  StrappingTable s;
  CorrectionTable ct;
  LevelVolumeTable t;
  t.LinkTables(&s, &ct);
  ct.Add(100, 1010);  // not linked yet: geometric volume = the volume, no correction
  EXPECT_EQ(ct.Correction(100), 0.0);
  EXPECT_EQ(ct.Points()[0].geometricVolume, 1010.0);
  t.SetShape(kShapeVertical);
  t.SetDiameter(200);
  // Once the geometry is complete, the stored point gets its geometric volume again: 1000 l
  // instead of 1010 l, which turns it into a correction of +10 l.
  t.SetMaxVolume(2000);
  EXPECT_EQ(ct.Linked(), &t);
  EXPECT_EQ(ct.Points()[0].geometricVolume, 1000.0);
  EXPECT_DOUBLE_EQ(t.LevelToVolume(100), 1010.0);
}

TEST(LevelVolume, ShapeChangeAloneKeepsCachedValues) {
  Conversion c(kShapeHemispherical, 200, 30000);
  const double cylinder = c.table.CylinderVolume();
  // The first inverse lookup prepares cached data, which the flag below reports as valid.
  c.table.VolumeToLevel(12000);
  ASSERT_TRUE(c.table.InverseValid());
  c.table.SetShape(kShapeHorizontalFlat);
  c.table.SetDishedRadius(500);
  EXPECT_EQ(c.table.CylinderVolume(), cylinder);
  EXPECT_TRUE(c.table.InverseValid());
  // The capacity is the same number as before, yet setting it recomputes: the flat shape now takes
  // effect and the cached inverse is dropped.
  c.table.SetMaxVolume(30000);
  EXPECT_EQ(c.table.CylinderVolume(), 0.0);
  EXPECT_FALSE(c.table.InverseValid());
}

TEST(LevelVolume, DiameterAndMaxVolumeInputs) {
  Conversion c(kShapeVertical, 200, 10000);
  // A negative diameter is stored as 0, and the conversion then answers 0 instead of dividing by
  // it.
  c.table.SetDiameter(-3);
  EXPECT_EQ(c.table.Diameter(), 0.0);
  EXPECT_EQ(c.table.LevelToVolume(50), 0.0);  // no diameter
  c.table.SetDiameter(200);
  c.table.SetMaxVolume(kNaN);
  EXPECT_EQ(c.table.MaxVolume(), 0.0);
  c.table.SetMaxVolume(8000);
  // The earlier bad inputs leave no trace: 50 / 200 * 8000 = 2000.
  EXPECT_DOUBLE_EQ(c.table.LevelToVolume(50), 2000.0);
}

TEST(LevelVolume, GrossVolumeNeverNegative) {
  Conversion c(kShapeVertical, 200, 10000);
  // The volume at the second level is taken off: 5000 - 500 = 4500. A result below zero becomes 0,
  // and a NaN second level takes off nothing.
  EXPECT_DOUBLE_EQ(c.table.LevelToGrossVolume(100, 10), 4500.0);
  EXPECT_EQ(c.table.LevelToGrossVolume(10, 20), 0.0);
  EXPECT_DOUBLE_EQ(c.table.LevelToGrossVolume(100, kNaN), 5000.0);
}

}  // namespace
}  // namespace zem::sld
