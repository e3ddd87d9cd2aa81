#include "common/DishedEndVolume.h"

#include <array>
#include <cmath>

namespace zem {
namespace {

constexpr int kRows = 9;
constexpr int kPoints = 50;

// Ratio list: t[0] = 8.0 bounds the flattest chart, t[row + 1] is the ratio of chart row,
// t[10] = 1.0 is the hemisphere.
constexpr std::array<double, 11> kRatio = {8.0,     4.01131, 2.12897, 1.55018, 1.29214, 1.1584,
                                           1.08398, 1.0415,  1.01768, 1.00536, 1.0};

// Chart points given as fixed values (they are kept exactly); the remaining points of each
// row are made from the spherical-cap geometry, see BuildCharts.
constexpr std::array<int, 6> kAnchorIndex = {0, 1, 9, 24, 48, 49};
constexpr double kAnchor[kRows][6] = {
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

using Charts = std::array<std::array<double, kPoints>, kRows>;

// Area of the horizontal section of one end at height z above the centre plane, for a
// cylinder of radius 1 and a dish of radius b: the segment of the sphere's section circle
// (radius sqrt(b^2 - z^2)) that lies beyond the joint plane at distance c = sqrt(b^2 - 1)
// from the sphere centre.
double SectionArea(double z, double b, double c) {
  const double rho2 = b * b - z * z;
  if (rho2 <= c * c) return 0.0;
  const double rho = std::sqrt(rho2);
  return rho2 * std::acos(c / rho) - c * std::sqrt(rho2 - c * c);
}

// The charts. For each row the exact normalised cap volumes E(j) are integrated
// (Simpson's rule, 200 sub-steps per fiftieth of the radius); the fixed points differ from
// them by at most 0.3 %. Between two fixed points a scale is interpolated linearly in j and
// applied to the exact shape, so the fixed points stay exact:
//  - up to T[24], the scale of the volume above the centre plane: T[j] = E(j) * r(j);
//  - from T[24] to T[48], the scale r of the volume below T[24], which the lower half of the
//    end computes as T[49] - T[j]: T[j] = T[49] - (E(49) - E(j)) * r, plus what T[48] still
//    differs from that form, spread linearly from 0 at T[24].
// So high and low levels follow the cap's shape to within the fixed points' own spread
// (the bottom fiftieth, T[49] - T[48], is given up to 4 % off the exact cap).
Charts BuildCharts() {
  Charts charts{};
  constexpr double kStep = 1.0 / kPoints;
  constexpr int kSub = 200;
  constexpr int kLast = kPoints - 1;
  for (int row = 0; row < kRows; ++row) {
    const double b = kRatio[row + 1];
    const double c = std::sqrt(b * b - 1.0);
    const double scale = 2.0 * kStep * (b - c);
    std::array<double, kPoints> exact{};
    double acc = 0.0;
    for (int j = 0; j < kPoints; ++j) {
      const double z0 = j * kStep;
      const double hh = kStep / kSub;
      double s = SectionArea(z0, b, c) + SectionArea(z0 + kStep, b, c);
      for (int k = 1; k < kSub; ++k) s += (k % 2 ? 4.0 : 2.0) * SectionArea(z0 + k * hh, b, c);
      acc += s * hh / 3.0;
      exact[j] = acc / scale;
    }
    const double top = kAnchor[row][kAnchorIndex.size() - 1];
    auto& t = charts[row];
    for (std::size_t n = 0; n < kAnchorIndex.size(); ++n) t[kAnchorIndex[n]] = kAnchor[row][n];
    for (std::size_t n = 0; n + 1 < kAnchorIndex.size(); ++n) {
      const int j0 = kAnchorIndex[n], j1 = kAnchorIndex[n + 1];
      if (j1 - j0 < 2) continue;
      if (j0 < 24) {
        const double r0 = t[j0] / exact[j0], r1 = t[j1] / exact[j1];
        for (int j = j0 + 1; j < j1; ++j) t[j] = exact[j] * (r0 + (r1 - r0) * (j - j0) / (j1 - j0));
      } else {
        // One scale from T[24]; what T[48] still differs from it is spread as a linear
        // offset, so the small bottom-step difference does not skew the levels above it.
        const double r = (top - t[j0]) / (exact[kLast] - exact[j0]);
        auto scaled = [&](int j) { return top - (exact[kLast] - exact[j]) * r; };
        const double off1 = t[j1] - scaled(j1);
        for (int j = j0 + 1; j < j1; ++j) t[j] = scaled(j) + off1 * (j - j0) / (j1 - j0);
      }
    }
  }
  return charts;
}

const Charts& TheCharts() {
  static const Charts charts = BuildCharts();
  return charts;
}

}  // namespace

double DishedEndChartValue(int row, int j) {
  if (row < 0 || row >= kRows || j < 0 || j >= kPoints) return std::nan("");
  return TheCharts()[row][j];
}

double DishedEndChartRatio(int row) {
  if (row < 0 || row >= kRows) return std::nan("");
  return kRatio[row + 1];
}

double DishedEndVolume(double a, double b, double h) {
  if (std::isnan(a) || std::isnan(b) || std::isnan(h)) return 0.0;
  if (a > b || h <= 0.0 || a <= 0.0) return 0.0;
  if (h > 2.0 * a) h = 2.0 * a;

  const double q = b / a;
  int row = 0;
  if (q < kRatio[0]) {
    for (int i = 1; i <= 10; ++i) {
      if (kRatio[i - 1] > q && q >= kRatio[i]) {
        row = (q - kRatio[i] <= kRatio[i - 1] - q) ? i - 1 : i - 2;
        break;
      }
    }
    if (row < 0) row = 0;
  }
  if (row == 9) return h * h * (3.0 * b - h) * 0.5235987755982988;  // pi / 6

  const auto& t = TheCharts()[row];
  const double depth = b - std::sqrt(b * b - a * a);
  const double k = 0.02 * a;
  const double s = 2.0 * k * depth * a;

  // Normalised volume between the centre plane and distance y from it.
  auto w = [&](double y) {
    if (y < k) return y * t[0] / k;
    int n = static_cast<int>(std::floor(y / k));
    if (n > kPoints - 1) n = kPoints - 1;
    return t[n - 1] + (t[n] - t[n - 1]) * (y - n * k) / k;
  };

  if (h > a) return s * (t[kPoints - 1] + w(h - a));
  const double y = a - h;
  // The bottom fiftieth (n of 49, or 50 when h is below rounding) grows with h squared.
  if (std::floor(y / k) >= kPoints - 1) return s * (t[49] - t[48]) * h * h / (k * k);
  return s * (t[kPoints - 1] - w(y));
}

}  // namespace zem
