/*
 * Converts between level and volume, either by geometry with measured offsets added or by
 * interpolation in a strapping table. The geometric volume comes from ShapeVolume, LevelToVolume
 * adds the interpolated offset and limits the result, and VolumeToLevel searches that same
 * function backwards, starting from a cached table. SetMaxVolume is where derived values are
 * renewed: it recomputes the cylinder part, drops the cached inverse and relinks the correction
 * points. Shape and dished radius therefore have to be set before the diameter or maximum volume.
 * The tables are held by pointer and are not owned here.
 */
#include "sldengine/LevelVolume.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/DishedEndVolume.h"
#include "sldengine/Fit.h"

namespace zem::sld {
namespace {

constexpr double kInverseTolerance = 0.0001;

// Position where a point of this level goes, or -1 when it is refused.
template <class Points>
long InsertPosition(const Points& points, double level) {
  // The first point is taken whatever its level, even NaN, which is why the lookups below guard
  // against a table with no usable level.
  if (points.empty()) return 0;
  auto it = std::find_if(points.begin(), points.end(),
                         [&](const auto& p) { return p.level >= level; });
  if (it == points.end()) {
    // Written so that a NaN level is refused as well.
    if (!(level - points.back().level >= kTableLevelTolerance)) return -1;
    return static_cast<long>(points.size());
  }
  if (it->level - level < kTableLevelTolerance) return -1;
  return static_cast<long>(it - points.begin());
}

// Filled fraction of a circular section of radius r at level h.
double SectionFraction(double h, double r) {
  const double x = (r - h) / r;
  const double x2 = x * x;
  const double root = x2 >= 1.0 ? 0.0 : x * std::sqrt(1.0 - x2);
  return (std::acos(std::clamp(x, -1.0, 1.0)) - root) / std::numbers::pi;
}

}  // namespace

// ---- StrappingTable ----

bool StrappingTable::Add(double level, double volume) {
  const long at = InsertPosition(points_, level);
  if (at < 0) return false;
  points_.insert(points_.begin() + at, LevelVolumePoint{level, volume});
  return true;
}

double StrappingTable::LevelToVolume(double level) const {
  // A NaN level is no level (0, as for the shapes); it would otherwise reach the
  // interpolation with no point below it.
  if (points_.empty() || std::isnan(level)) return 0.0;
  if (level <= points_.front().level) return points_.front().volume;
  if (level > points_.back().level) return points_.back().volume;
  // Finds the first point at or above the level, so a lies strictly below and the divisor is
  // positive. Between (100, 5000) and (110, 5600), level 104 gives 5240.
  auto it = std::lower_bound(points_.begin(), points_.end(), level,
                             [](const LevelVolumePoint& p, double l) { return p.level < l; });
  if (it == points_.end()) return points_.back().volume;
  if (it == points_.begin()) return it->volume;  // a table holding only a NaN level
  if (it->level == level) return it->volume;
  const auto& b = *it;
  const auto& a = *(it - 1);
  return a.volume + (level - a.level) * (b.volume - a.volume) / (b.level - a.level);
}

// The binary search needs volumes that rise with level; Add orders points by level and does not
// check their volumes.
double StrappingTable::VolumeToLevel(double volume) const {
  if (points_.empty() || std::isnan(volume)) return 0.0;
  if (volume <= points_.front().volume) return points_.front().level;
  if (volume > points_.back().volume) return points_.back().level;
  auto it = std::lower_bound(points_.begin(), points_.end(), volume,
                             [](const LevelVolumePoint& p, double v) { return p.volume < v; });
  if (it == points_.end()) return points_.back().level;
  if (it == points_.begin()) return it->level;  // a NaN first volume
  if (it->volume == volume) return it->level;
  const auto& b = *it;
  const auto& a = *(it - 1);
  return a.level + (volume - a.volume) * (b.level - a.level) / (b.volume - a.volume);
}

// ---- CorrectionTable ----

bool CorrectionTable::Add(double level, double volume) {
  // The remembered bracket holds indexes, which an insertion would shift.
  lo_ = hi_ = 0;
  const long at = InsertPosition(points_, level);
  if (at < 0) return false;
  // Without a conversion the offset is stored as zero until Link supplies the shape volume.
  // ShapeVolume is used rather than LevelToVolume, which would already include the correction.
  const double geometric = conversion_ ? conversion_->ShapeVolume(level) : volume;
  points_.insert(points_.begin() + at, Point{level, volume, geometric});
  return true;
}

void CorrectionTable::Clear() {
  points_.clear();
  lo_ = hi_ = 0;
}

void CorrectionTable::Link(const LevelVolumeTable* conversion) {
  conversion_ = conversion;
  if (!conversion_) return;
  for (Point& p : points_) p.geometricVolume = conversion_->ShapeVolume(p.level);
}

double CorrectionTable::Correction(double level) {
  if (!conversion_ || std::isnan(level) || !(level > 0.0) || points_.empty()) return 0.0;
  const double H = conversion_->FullLevel();
  if (!(level < H)) return 0.0;
  const std::size_t n = points_.size();
  auto d = [&](std::size_t i) { return points_[i].volume - points_[i].geometricVolume; };
  // Outside the stored points the offset fades linearly to zero at the empty and full levels, so
  // the ends of the tank stay uncorrected. With a first point at 50 and an offset of 20, level 25
  // gets 10.
  if (level < points_[0].level) return d(0) * level / points_[0].level;
  if (level > points_[n - 1].level)
    return d(n - 1) * (H - level) / (H - points_[n - 1].level);

  std::size_t lo = 0, hi = n - 1;
  // Successive lookups often fall in the same interval, so the last bracket is tried first and the
  // bisection is skipped when it still encloses the level.
  if (hi_ == lo_ + 1 && hi_ < n && points_[lo_].level <= level && level <= points_[hi_].level) {
    lo = lo_;
    hi = hi_;
  }
  while (hi > lo + 1) {
    const std::size_t m = (lo + hi) / 2;
    if (points_[m].level == level) return d(m);
    if (points_[m].level < level)
      lo = m;
    else
      hi = m;
  }
  // One point: the level is on it, unless the point has no level (NaN), which corrects
  // nothing rather than adding its whole volume at every level.
  if (hi == lo) return points_[lo].level == level ? d(lo) : 0.0;
  lo_ = lo;
  hi_ = hi;
  return d(lo) + (level - points_[lo].level) / (points_[hi].level - points_[lo].level) *
                     (d(hi) - d(lo));
}

// ---- LevelVolumeTable ----

LevelVolumeTable::LevelVolumeTable() { inverse_[0].level = kNaN; }

// A NaN level in the first entry marks the cached inverse as stale; BuildInverse writes 0 there,
// which makes it valid.
bool LevelVolumeTable::InverseValid() const { return !std::isnan(inverse_[0].level); }

void LevelVolumeTable::SetDiameter(double d) {
  diameter_ = (std::isnan(d) || d < 0.0) ? 0.0 : d;
  // Passes the stored volume through again so that everything depending on the diameter is
  // recomputed.
  SetMaxVolume(maxVolume_);
}

void LevelVolumeTable::SetMaxVolume(double v) {
  inverse_[0].level = kNaN;
  cylinderVolume_ = 0.0;
  if (std::isnan(v) || v < 0.0) {
    maxVolume_ = 0.0;
    return;
  }
  maxVolume_ = v;
  const double r = diameter_ / 2.0;
  if (r > 0.0) {
    if (shape_ == kShapeHemispherical)
      cylinderVolume_ = maxVolume_ - r * r * r * (4.0 * std::numbers::pi / 3.0) * 0.001;
    else if (shape_ == kShapeDished)
      cylinderVolume_ = maxVolume_ - 0.002 * zem::DishedEndVolume(r, dishedRadius_, diameter_);
  }
  if (correction_) correction_->Link(this);
}

double LevelVolumeTable::FullLevel() const {
  if (shape_ == kShapeStrapping)
    return strapping_ && !strapping_->Points().empty() ? strapping_->Points().back().level : 0.0;
  return diameter_;
}

double LevelVolumeTable::FullVolume() const {
  if (shape_ == kShapeStrapping)
    return strapping_ && !strapping_->Points().empty() ? strapping_->Points().back().volume : 0.0;
  return maxVolume_;
}

double LevelVolumeTable::ShapeVolume(double h) const {
  if (shape_ == kShapeStrapping) return strapping_ ? strapping_->LevelToVolume(h) : 0.0;
  if (shape_ < 0 || shape_ > kShapeStrapping) return 0.0;
  if (std::isnan(h) || !(h > 0.0) || !(diameter_ > 0.0)) return 0.0;
  const double D = diameter_;
  const double r = D / 2.0;
  if (!(h < D)) return maxVolume_;
  switch (shape_) {
    case kShapeVertical:
      return maxVolume_ * h / D;
    case kShapeHorizontalFlat:
      return maxVolume_ * SectionFraction(h, r);
    case kShapeHemispherical:
      // The second term is a spherical cap of height h. At h = D it equals the whole sphere
      // subtracted in SetMaxVolume, so the two parts add up to the maximum volume.
      return cylinderVolume_ * SectionFraction(h, r) +
             (std::numbers::pi / 3.0) * h * h * (1.5 * D - h) * 0.001;
    case kShapeDished:
      return cylinderVolume_ * SectionFraction(h, r) +
             0.002 * zem::DishedEndVolume(r, dishedRadius_, h);
    default:
      return 0.0;
  }
}

double LevelVolumeTable::LevelToVolume(double level) {
  if (std::isnan(level)) return 0.0;
  double v = ShapeVolume(level);
  if (shape_ >= kShapeVertical && shape_ <= kShapeDished && correction_)
    v += correction_->Correction(level);
  // An offset could push the sum below empty or above full, so the result is held between 0 and
  // FullVolume.
  const double full = FullVolume();
  if (v < 0.0) v = 0.0;
  if (v > full) v = full;
  return v;
}

double LevelVolumeTable::LevelToGrossVolume(double level, double water) {
  // A NaN water level converts to 0, so nothing is deducted for it.
  const double v = LevelToVolume(level) - LevelToVolume(water);
  return v < 0.0 ? 0.0 : v;
}

void LevelVolumeTable::BuildInverse() {
  const double H = FullLevel();
  const double vmax = FullVolume();
  inverse_[0] = {0.0, 0.0};
  for (int k = 1; k < kInversePoints - 1; ++k) {
    inverse_[k].level = inverse_[k - 1].level + 0.02 * H;
    inverse_[k].volume = LevelToVolume(inverse_[k].level);
  }
  // The last entry is set directly, not accumulated, so rounding in the 2 % steps cannot move the
  // full point.
  inverse_[kInversePoints - 1] = {H, vmax};
}

double LevelVolumeTable::VolumeToLevel(double volume) {
  if (std::isnan(volume) || !(volume > 0.0)) return 0.0;
  if (!(volume < FullVolume())) return FullLevel();
  if (shape_ == kShapeStrapping) return strapping_ ? strapping_->VolumeToLevel(volume) : 0.0;
  if (!InverseValid()) BuildInverse();

  int lo = 0, hi = kInversePoints - 1, m = 25;
  // Keeps volume[lo] < volume <= volume[hi], so the divisor of k is positive. For an upright tank
  // of diameter 200 holding 10000, volume 1050 falls between (20, 1000) and (24, 1200), and the
  // estimate is 21.
  while (lo < hi - 1) {
    if (inverse_[m].volume < volume)
      lo = m;
    else
      hi = m;
    m = lo + (hi - lo) / 2;
  }
  const double k = (inverse_[hi].level - inverse_[lo].level) /
                   (inverse_[hi].volume - inverse_[lo].volume);
  double L = inverse_[lo].level + (volume - inverse_[lo].volume) * k;
  double vc = LevelToVolume(L);
  const double e = vc - volume;
  double LO, HI;
  if (e > 0.0) {
    HI = L;
    // Steps back twice the estimated error to get a narrow bracket. If that does not reach past
    // the target, the table point on that side is used instead.
    LO = L - 2.0 * e * k;
    if (LevelToVolume(LO) > volume) LO = inverse_[lo].level;
  } else {
    LO = L;
    HI = L - 2.0 * e * k;
    if (LevelToVolume(HI) < volume) HI = inverse_[hi].level;
  }
  double previous = -1.0;
  // Bisection ends as soon as either the level step or the volume error is within the tolerance.
  // The starting value of previous lets the first pass depend on the volume error alone.
  while (std::fabs(L - previous) > kInverseTolerance && std::fabs(vc - volume) > kInverseTolerance) {
    if (vc >= volume)
      HI = L;
    else
      LO = L;
    previous = L;
    L = LO + (HI - LO) * 0.5;
    vc = LevelToVolume(L);
  }
  if (vc >= volume)
    HI = L;
  else
    LO = L;
  const double vHi = LevelToVolume(HI);
  const double vLo = LevelToVolume(LO);
  // Interpolates within the final bracket; equal volumes at both ends would divide by zero, so L
  // is returned for them.
  if (vHi > vLo) return LO + (volume - vLo) * (HI - LO) / (vHi - vLo);
  return L;
}

}  // namespace zem::sld
