#include "common/DishedEndVolume.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/SphericalCap.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

using zem::test::SphericalCapVolumeBelow;

// Full-end volume as the chart formula gives it for a given row: 2 * S * T[49].
double FullEndByRow(double a, double b, int row) {
  const double depth = b - std::sqrt(b * b - a * a);
  return 2.0 * (2.0 * 0.02 * a * depth * a) * zem::DishedEndChartValue(row, 49);
}

TEST(DishedEndVolume, RejectsImpossibleInput) {
  EXPECT_EQ(zem::DishedEndVolume(100.0, 90.0, 50.0), 0.0);  // dish radius below cylinder radius
  EXPECT_EQ(zem::DishedEndVolume(100.0, 150.0, 0.0), 0.0);
  EXPECT_EQ(zem::DishedEndVolume(100.0, 150.0, -5.0), 0.0);
  EXPECT_EQ(zem::DishedEndVolume(100.0, 150.0, std::nan("")), 0.0);
  EXPECT_EQ(zem::DishedEndVolume(std::nan(""), 150.0, 10.0), 0.0);
  EXPECT_EQ(zem::DishedEndVolume(0.0, 0.0, 10.0), 0.0);
}

TEST(DishedEndVolume, HemisphereWhenRatioIsOne) {
  const double a = 100.0;
  for (double h : {1.0, 30.0, 100.0, 170.0, 200.0})
    EXPECT_DOUBLE_EQ(zem::DishedEndVolume(a, a, h), h * h * (3 * a - h) * kPi / 6.0) << h;
  // Full hemisphere, and levels above the diameter count as the diameter.
  EXPECT_NEAR(zem::DishedEndVolume(a, a, 250.0), 2.0 / 3.0 * kPi * a * a * a, 1e-6);
}

TEST(DishedEndVolume, FixedChartPointsAreKeptExactly) {
  const double expected[9][6] = {
      {0.66724, 1.33368, 6.55136, 14.70302, 19.72934, 19.73148},
      {0.67502, 1.34977, 6.62835, 14.90165, 20.03863, 20.04089},
      {0.68245, 1.36416, 6.70936, 15.16048, 20.51282, 20.51534},
      {0.69510, 1.38934, 6.83551, 15.49797, 21.10168, 21.10440},
      {0.70668, 1.41274, 6.96415, 15.87004, 21.81498, 21.81802},
      {0.72288, 1.44504, 7.10726, 16.23888, 22.53784, 22.54155},
      {0.73623, 1.47191, 7.25217, 16.65206, 23.31943, 23.32402},
      {0.75053, 1.50035, 7.39451, 17.03708, 24.13392, 24.13988},
      {0.76424, 1.52784, 7.53695, 17.42236, 24.94130, 24.94966},
  };
  const int idx[6] = {0, 1, 9, 24, 48, 49};
  for (int row = 0; row < 9; ++row)
    for (int n = 0; n < 6; ++n)
      EXPECT_EQ(zem::DishedEndChartValue(row, idx[n]), expected[row][n]) << row << "/" << idx[n];
}

TEST(DishedEndVolume, ChartsRiseAndFollowTheCapGeometry) {
  for (int row = 0; row < 9; ++row) {
    const double b = zem::DishedEndChartRatio(row);
    for (int j = 1; j < 50; ++j)
      EXPECT_GT(zem::DishedEndChartValue(row, j), zem::DishedEndChartValue(row, j - 1)) << row << "/" << j;
    // Whole volumes at tabulated ratios agree with the integrated cap within 0.5 %: the
    // fixed points are within 0.3 % of it, and the volume below the centre is a
    // difference of two of them.
    for (double h : {10.0, 35.0, 60.0, 100.0, 140.0, 190.0, 200.0}) {
      const double got = zem::DishedEndVolume(100.0, 100.0 * b, h);
      const double want = SphericalCapVolumeBelow(100.0, 100.0 * b, h);
      EXPECT_NEAR(got / want, 1.0, 0.005) << "row " << row << " h " << h;
    }
  }
}

TEST(DishedEndVolume, FullLevelIsTwiceTheHalfChart) {
  const double a = 120.0, b = 1.3 * a;  // nearest ratio 1.29214: row 3
  EXPECT_DOUBLE_EQ(zem::DishedEndVolume(a, b, 2 * a), FullEndByRow(a, b, 3));
  EXPECT_DOUBLE_EQ(zem::DishedEndVolume(a, b, 3 * a), FullEndByRow(a, b, 3));
}

TEST(DishedEndVolume, NearestRatioSelectsTheChart) {
  struct Case {
    double q;
    int row;
  } cases[] = {
      {20.0, 0}, {8.0, 0}, {7.0, 0}, {3.5, 0},  // 3.5 is nearer 4.01131
      {2.5, 1},  {1.6, 2}, {1.2, 4}, {1.1, 5}, {1.05, 6}, {1.02, 7}, {1.008, 8},
      // Just either side of the midpoint between 1.0415 and 1.01768.
      {(1.0415 + 1.01768) / 2 + 1e-9, 6}, {(1.0415 + 1.01768) / 2 - 1e-9, 7},
  };
  const double a = 100.0;
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(zem::DishedEndVolume(a, c.q * a, 2 * a), FullEndByRow(a, c.q * a, c.row)) << c.q;
  // Nearer 1.0 than 1.00536: hemisphere.
  EXPECT_DOUBLE_EQ(zem::DishedEndVolume(a, 1.002 * a, 2 * a), 4 * a * a * (3 * 1.002 * a - 2 * a) * kPi / 6.0);
}

TEST(DishedEndVolume, ContinuousAcrossCentreAndBottomStep) {
  const double a = 100.0, b = 180.0;
  // Across the centre line and across the bottom fiftieth the volume has no jump.
  EXPECT_NEAR(zem::DishedEndVolume(a, b, a - 1e-9), zem::DishedEndVolume(a, b, a + 1e-9), 1e-3);
  const double k = 0.02 * a;
  EXPECT_NEAR(zem::DishedEndVolume(a, b, k - 1e-9), zem::DishedEndVolume(a, b, k + 1e-9), 1e-3);
  // Volumes rise with the level across the whole height.
  double prev = 0.0;
  for (double h = 0.25; h <= 2 * a; h += 0.25) {
    const double v = zem::DishedEndVolume(a, b, h);
    EXPECT_GE(v, prev) << h;
    prev = v;
  }
}

}  // namespace
