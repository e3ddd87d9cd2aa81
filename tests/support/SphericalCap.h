// Test oracle of the dished-end charts: the liquid volume below height h in one
// spherical-cap end (sphere radius b over a circle of radius a), integrated straight from
// the geometry over the whole height (Simpson's rule on horizontal slices), not through
// the centre-plane charts. Cubic length units.
#pragma once

#include <cmath>

namespace zem::test {

inline double SphericalCapVolumeBelow(double a, double b, double h) {
  const double c = std::sqrt(b * b - a * a);
  auto area = [&](double z) {
    const double rho2 = b * b - z * z;
    if (rho2 <= c * c) return 0.0;
    const double rho = std::sqrt(rho2);
    return rho2 * std::acos(c / rho) - c * std::sqrt(rho2 - c * c);
  };
  const int n = 4000;
  const double z0 = -a, dz = h / n;
  double s = area(z0) + area(z0 + h);
  for (int k = 1; k < n; ++k) s += (k % 2 ? 4.0 : 2.0) * area(z0 + k * dz);
  return s * dz / 3.0;
}

}  // namespace zem::test
