// Level and volume conversion: the reference chart (shape plus correction table), the
// strapping chart and the inverse of whichever is in use.
#include <algorithm>
#include <cmath>

#include "common/DishedEndVolume.h"
#include "tanks/TankConversions.h"

namespace zem::tanks {
namespace {

constexpr double kInvPi = 0.3183098861837907;
// A hemispherical end pair makes one sphere, 4/3 pi r³, divided by 1000 to get from cubic length
// to volume units: r = 100 gives about 4188.79.
constexpr double kTwoEndsSphere = 0.0041887902047863905;  // 4 pi / 3000
// Spherical cap pi h² (3r - h) / 3, with the same division by 1000. At h = 2r it equals
// kTwoEndsSphere times r³, so the two constants must change together.
constexpr double kSphereSlice = 0.0010471975511965976;    // pi / 3000

double ClampVolume(double v, double capacity) {
  if (std::isnan(v) || v < 0.0) return 0.0;
  if (v > capacity) return capacity;
  return v;
}

// Filled fraction of a circle's area at x = (R - h) / R.
double FilledFraction(double x) { return (std::acos(x) - x * UnitCircleHeight(x)) * kInvPi; }

}  // namespace

// Outside -1..1 the result is 0 instead of the NaN that a square root of a negative number would
// give.
double UnitCircleHeight(double x) {
  const double x2 = x * x;
  return x2 < 1.0 ? std::sqrt(1.0 - x2) : 0.0;
}

// A NaN on either side falls through to -1 in both directions, so this alone is no valid sort
// order; Median sorts NaNs out before calling it.
int CompareDoubleAscending(double a, double b) {
  if (a > b) return 1;
  if (a == b) return 0;
  return -1;
}

// Reorders the caller's array. NaNs still count towards n: {NaN, 3, 1} sorts to 1, 3, NaN and
// gives 3, while {5, NaN} averages to NaN.
double Median(double* values, int n) {
  if (n < 1 || values == nullptr) return kNoValue;
  if (n == 1) return values[0];
  // Ascending, NaNs last: a strict order even when the readings hold NaNs.
  std::sort(values, values + n, [](double a, double b) {
    if (std::isnan(b)) return !std::isnan(a);
    if (std::isnan(a)) return false;
    return CompareDoubleAscending(a, b) < 0;
  });
  if (n % 2) return values[n / 2];
  return (values[n / 2 - 1] + values[n / 2]) * 0.5;
}

// Derives what ShapeVolume and CorrectionVolume read from the setup, so it must run again after a
// change of shape, size or correction table. The cylinder part comes first because the node loop
// already calls ShapeVolume.
void TankConversions::PrepareCorrectionTable() {
  const double r = setup_.diameter / 2.0;
  switch (setup_.shape) {
    case kShapeHemisphericalEnds:
      // What remains after the ends is the cylinder's share, so that cylinder and ends add up to
      // maxVolume at a full tank.
      cylinderPart_ = setup_.maxVolume - r * r * r * kTwoEndsSphere;
      break;
    case kShapeDishedEnds:
      cylinderPart_ = setup_.maxVolume - 0.002 * DishedEndVolume(r, setup_.endsRadius, setup_.diameter);
      break;
    default:
      cylinderPart_ = 0.0;
  }
  if (setup_.correctionNodeCount > kMaxCorrectionNodes) setup_.correctionNodeCount = kMaxCorrectionNodes;
  if (setup_.correctionNodeCount < 0) setup_.correctionNodeCount = 0;
  for (int i = 0; i < kMaxCorrectionNodes; ++i) {
    CorrectionNode& node = setup_.correctionTable[i];
    node.theoreticalVolume = i < setup_.correctionNodeCount ? ShapeVolume(node.level) : 0.0;
  }
  // Equal bounds can't pass as neighbouring nodes, which forces a full search on the next lookup
  // in a changed table.
  cacheLo_ = 0;
  cacheHi_ = 0;
}

// Volume from geometry alone, before any correction. For the known shapes, levels at or beyond
// empty and full return early, which keeps the acos argument within -1..1. An unknown shape takes
// the height itself as the volume, limited to the capacity.
double TankConversions::ShapeVolume(double h) const {
  const double d = setup_.diameter;
  const double capacity = setup_.maxVolume;
  const double r = d / 2.0;
  double v;
  switch (setup_.shape) {
    case kShapeLinear:
    case kShapeFlatEnds:
    case kShapeHemisphericalEnds:
    case kShapeDishedEnds:
      if (std::isnan(h) || h <= 0.0) return 0.0;
      if (h >= d) return ClampVolume(capacity, capacity);
      break;
    case kShapeNone:
      return 0.0;  // no shape: NaN, clamped to 0
    default:
      return ClampVolume(h, capacity);
  }
  // Runs from 1 at empty through 0 at half height to -1 at full; at h = r FilledFraction gives
  // acos(0) / pi = 0.5.
  const double x = (r - h) / r;
  switch (setup_.shape) {
    case kShapeLinear:
      v = h / d * capacity;
      break;
    case kShapeFlatEnds:
      v = capacity * FilledFraction(x);
      break;
    case kShapeHemisphericalEnds:
      v = cylinderPart_ * FilledFraction(x) + h * h * (3.0 * r - h) * kSphereSlice;
      break;
    default:  // dished ends
      v = cylinderPart_ * FilledFraction(x) + 0.002 * DishedEndVolume(r, setup_.endsRadius, h);
      break;
  }
  return ClampVolume(v, capacity);
}

// Interpolates the table's deviation from the shape, not the volume itself. It fades to zero at
// empty and at full. With d = 200 and deviations of 10 at level 50 and 20 at level 100, h = 25
// gives 5, h = 75 gives 15 and h = 150 gives 10.
double TankConversions::CorrectionVolume(double h) {
  const int n = std::clamp<int>(setup_.correctionNodeCount, 0, kMaxCorrectionNodes);
  const double d = setup_.diameter;
  if (setup_.shape == kShapeNone || std::isnan(h) || h > d || h <= 0.0 || n == 0) return 0.0;
  const auto& nodes = setup_.correctionTable;
  auto diff = [&](int i) { return nodes[i].tableVolume - nodes[i].theoreticalVolume; };
  auto level = [&](int i) { return static_cast<double>(nodes[i].level); };

  if (h < level(0)) {
    cacheLo_ = 0;
    cacheHi_ = static_cast<std::int16_t>(n - 1);
    return diff(0) * h / level(0);
  }
  if (h > level(n - 1)) {
    cacheLo_ = 0;
    cacheHi_ = static_cast<std::int16_t>(n - 1);
    return diff(n - 1) * (1.0 - (h - level(n - 1)) / (d - level(n - 1)));
  }
  // One node and h neither below nor above it: h is on it, unless the node has no level
  // (a NaN level would otherwise add its whole table volume at every level).
  if (n == 1) return h == level(0) ? diff(0) : 0.0;

  // Successive readings mostly lie close together, so the last interval is tried first. If h has
  // left it, only the bound that failed is widened; this relies on levels rising with the index.
  int lo = cacheLo_, hi = cacheHi_;
  bool reset = false;
  if (hi != lo + 1 || lo < 0 || hi > n - 1) {
    lo = 0;
    hi = n - 1;
    reset = true;
  } else {
    if (level(lo) > h) {
      lo = 0;
      reset = true;
    }
    if (level(hi) < h) {
      hi = n - 1;
      reset = true;
    }
  }
  if (reset) {
    while (hi > lo + 1) {
      const int mid = lo + (hi - lo) / 2;
      if (level(mid) == h) {
        // The bounds kept here are at least two apart, so the next call starts from the full table
        // again.
        cacheLo_ = static_cast<std::int16_t>(lo);
        cacheHi_ = static_cast<std::int16_t>(hi);
        return diff(mid);
      }
      if (level(mid) < h) lo = mid;
      else hi = mid;
    }
    cacheLo_ = static_cast<std::int16_t>(lo);
    cacheHi_ = static_cast<std::int16_t>(hi);
  }
  // Two nodes at one level (a table that does not rise strictly) would divide by zero.
  if (level(hi) == level(lo)) return diff(lo);
  return diff(lo) + (h - level(lo)) / (level(hi) - level(lo)) * (diff(hi) - diff(lo));
}

// Can be zero or negative when no segments are set up; callers test for less than 1.
int TankConversions::Intervals() const {
  return std::min<int>(setup_.calibrationSegments, kMaxStrappingIntervals);
}

void TankConversions::BuildStrappingChart() {
  chart_.entry.fill(StrappingChartEntry{});
  const int n = Intervals();
  if (n >= 1) {
    const double step = setup_.diameter / n;
    double level = 0.0;
    for (int i = 1; i <= n; ++i) {
      level += step;
      StrappingChartEntry& e = chart_.entry[i];
      e.level = static_cast<float>(level);
      // Volumes are taken at the level as rounded to float, so each stored pair agrees with
      // itself.
      double v = CorrectionVolume(e.level) + ShapeVolume(e.level);
      if (v > setup_.maxVolume) v = setup_.maxVolume;
      // Written as a negation so that NaN becomes 0 as well.
      if (!(v >= 0.0)) v = 0.0;
      e.volume = v;
    }
  }
  if (setup_.calibrationMode && storeChart_) storeChart_(chart_);
}

// Searches from the top down and interpolates linearly: between 50 (100) and 60 (140), h = 55
// gives 120.
double TankConversions::StrappingChartVolume(double h) const {
  if (std::isnan(h) || h <= 0.0) return 0.0;
  if (h >= setup_.diameter) return setup_.maxVolume;
  const int n = Intervals();
  if (n < 1) return 0.0;
  const auto& e = chart_.entry;
  for (int i = n; i >= 1; --i) {
    const double li = e[i].level, lp = e[i - 1].level;
    if (h == li) return e[i].volume;
    if (li - lp == 0.0) return 0.0;
    if (lp < h && h < li) return e[i - 1].volume + (h - lp) * (e[i].volume - e[i - 1].volume) / (li - lp);
  }
  return 0.0;
}

// Builds the chart on first use. The build calls the shape and correction functions directly;
// going through this method would recurse.
double TankConversions::Level2Volume(double h) {
  if (!chart_.Built()) BuildStrappingChart();
  double v;
  if (setup_.calibrationMode && !setup_.referenceChart) v = StrappingChartVolume(h);
  else v = CorrectionVolume(h) + ShapeVolume(h);
  return ClampVolume(v, setup_.maxVolume);
}

// Unlike Level2Volume, the sum is not limited to 0..maxVolume, so a large correction shows
// through.
double TankConversions::Level2VolumeReference(double h) { return ShapeVolume(h) + CorrectionVolume(h); }

double TankConversions::Level2VolumeStrapping(double h) {
  if (!setup_.calibrationMode) return kNoValue;
  if (!chart_.Built()) BuildStrappingChart();
  return ClampVolume(StrappingChartVolume(h), setup_.maxVolume);
}

// Without intervals, any point above 0 stands for the full tank, which lets Volume2Level
// interpolate from empty to full.
double TankConversions::ChartPointLevel(int i) const {
  if (Intervals() < 1 && i > 0) return setup_.diameter;
  return chart_.entry[i].level;
}

double TankConversions::ChartPointVolume(int i) const {
  if (Intervals() < 1 && i > 0) return setup_.maxVolume;
  return chart_.entry[i].volume;
}

// Inverts the chart by interval search and interpolation, then refines the level if the reference
// chart is in use. The search expects volumes that rise with the level.
double TankConversions::Volume2Level(double volume) {
  if (std::isnan(volume) || volume <= 0.0) return 0.0;
  if (volume >= setup_.maxVolume) return setup_.diameter;
  if (!chart_.Built()) BuildStrappingChart();

  // Interval of the strapping chart that holds the volume (a chart without intervals
  // counts as the one interval from empty to full).
  int lo = 0, hi = std::max(Intervals(), 1);
  int probe = hi / 2;
  while (hi > lo + 1) {
    if (ChartPointVolume(probe) < volume) lo = probe;
    else hi = probe;
    probe = lo + (hi - lo) / 2;
  }
  const double llo = ChartPointLevel(lo), lhi = ChartPointLevel(hi);
  const double vlo = ChartPointVolume(lo), vhi = ChartPointVolume(hi);
  if (vhi == vlo) return llo;
  auto chartInverse = [&](double v) { return llo + (v - vlo) * (lhi - llo) / (vhi - vlo); };
  const double l0 = chartInverse(volume);
  if (setup_.calibrationMode && !setup_.referenceChart) return l0;

  // Refine against the reference chart: bracket, then bisect to 0.0001 in level or volume.
  const double e = Level2Volume(l0) - volume;
  double bracketLo, bracketHi;
  if (e > 0.0) {
    bracketHi = l0;
    bracketLo = chartInverse(volume - 2.0 * e);
    if (Level2Volume(bracketLo) > volume) bracketLo = llo;
  } else {
    bracketLo = l0;
    bracketHi = chartInverse(volume - 2.0 * e);
    if (Level2Volume(bracketHi) < volume) bracketHi = lhi;
  }
  // No level is negative here, so -1 lets the first pass of the loop run.
  double previous = -1.0;
  double l = l0;
  double v = Level2Volume(l0);
  while (std::fabs(l - previous) > 0.0001 && std::fabs(v - volume) > 0.0001) {
    if (volume - v > 0.0) bracketLo = l;
    else bracketHi = l;
    previous = l;
    l = bracketLo + (bracketHi - bracketLo) * 0.5;
    v = Level2Volume(l);
  }
  // The last midpoint narrows the bracket once more before the final interpolation, which needs
  // rising volumes to avoid a division by zero.
  if (volume - v > 0.0) bracketLo = l;
  else bracketHi = l;
  const double vHi = Level2Volume(bracketHi), vLo = Level2Volume(bracketLo);
  if (vHi > vLo) return bracketLo + (bracketHi - bracketLo) * (volume - vLo) / (vHi - vLo);
  return l;
}

}  // namespace zem::tanks
