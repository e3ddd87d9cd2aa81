/*
 * Fits a straight line through weighted points, rejects outliers and reports statistics of what
 * remains. Rejected points stay in the list with their valid flag cleared, so indices keep their
 * meaning. The sums are taken once and then corrected by Remove, which lets each refit work
 * without another pass over the sums. The residual list is scratch space shared by
 * ComputeResiduals, CollectValues and LowerMiddleValue.
 */
#include "sldengine/Fit.h"

#include <cmath>

namespace zem::sld {

void LeastSquaresFit::Clear() {
  points_.clear();
  residuals_.clear();
  n_ = 0;
  slope_ = intercept_ = 0.0;
  minY_ = maxY_ = meanY_ = kNaN;
  minIndex_ = maxIndex_ = 0;
  sumsComputed_ = false;
}

// Add the points before anything takes the sums: a point added later is not summed until after
// Clear.
void LeastSquaresFit::Add(std::uint32_t key, double x, double y, double weight) {
  points_.push_back(FitPoint{key, x, y, weight, true});
  ++n_;
}

void LeastSquaresFit::ComputeSums() {
  if (sumsComputed_) return;
  sumsComputed_ = true;
  sx_ = sy_ = sxx_ = syy_ = sxy_ = 0.0;
  n_ = 0;
  minIndex_ = maxIndex_ = 0;
  minY_ = maxY_ = kNaN;
  meanY_ = 0.0;
  for (std::uint32_t i = 0; i < points_.size(); ++i) {
    const FitPoint& p = points_[i];
    if (!p.valid) continue;
    ++n_;
    sx_ += p.x;
    sy_ += p.y;
    sxx_ += p.x * p.x;
    syy_ += p.y * p.y;
    sxy_ += p.x * p.y;
    // NaN marks that no value was seen yet, so the first valid point sets both extremes. On ties
    // the earliest index is kept.
    if (std::isnan(minY_) || p.y < minY_) {
      minY_ = p.y;
      minIndex_ = i;
    }
    if (std::isnan(maxY_) || p.y > maxY_) {
      maxY_ = p.y;
      maxIndex_ = i;
    }
  }
  if (n_ > 0) meanY_ = sy_ / n_;
}

void LeastSquaresFit::FitLine() {
  ComputeSums();
  if (n_ < 2) {
    slope_ = intercept_ = 0.0;
    return;
  }
  const double n = n_;
  // For (0,1), (1,3), (2,5) the sums are sx 3, sy 9, sxx 5, sxy 13, so the slope is (39 - 27) /
  // (15 - 9) = 2 and the intercept (9 - 6) / 3 = 1.
  slope_ = (n * sxy_ - sx_ * sy_) / (n * sxx_ - sx_ * sx_);
  intercept_ = (sy_ - slope_ * sx_) / n;
}

void LeastSquaresFit::ComputeStatistics() {
  // Values that cannot be computed stay NaN, which HasStatistics tests for.
  centredSlope_ = stdDev_ = variance_ = stdError_ = residualStdDev_ = kNaN;
  if (n_ < 2) return;
  ComputeSums();
  if (n_ < 2) return;
  const double n = n_;
  const double Sxx = sxx_ - sx_ * sx_ / n;
  const double Syy = syy_ - sy_ * sy_ / n;
  const double Sxy = sxy_ - sx_ * sy_ / n;
  variance_ = Syy / (n - 1.0);
  // Rounding can push the difference of two nearly equal sums just below zero, and the root would
  // then be NaN.
  if (variance_ < 0.0) variance_ = 0.0;
  stdDev_ = std::sqrt(variance_);
  stdError_ = stdDev_ / std::sqrt(n);
  if (Sxx != 0.0) {
    centredSlope_ = Sxy / Sxx;
    double rss = Syy - centredSlope_ * Sxy;
    if (rss < 0.0) rss = 0.0;
    // With two points this is 0/0 (no value) or x/0 (+inf), as IEEE gives.
    const double s2 = rss / (n - 2.0);
    if (s2 >= 0.0) residualStdDev_ = std::sqrt(s2);
  }
}

// Run ComputeStatistics first, since slope and deviations are copied from its results. With no
// valid point the output is left untouched.
void LeastSquaresFit::Summarize(RegressionSummary& out) {
  FitLine();
  if (n_ == 0) return;
  if (n_ == 1) {
    const double y = points_.front().y;
    out.first = out.last = out.minimum = out.maximum = out.mean = y;
    out.span = 0.0;
    return;
  }
  out.first = points_.front().y;
  out.last = points_.back().y;
  out.minimum = minY_;
  out.maximum = maxY_;
  out.mean = meanY_;
  out.slope = centredSlope_;
  out.stdDev = stdDev_;
  out.stdError = stdError_;
  out.residualStdDev = residualStdDev_;
  out.span = points_.back().x - points_.front().x;
}

bool LeastSquaresFit::HasStatistics() const {
  return n_ >= 2 && !std::isnan(centredSlope_) && !std::isnan(stdDev_) &&
         !std::isnan(residualStdDev_);
}

void LeastSquaresFit::ComputeResiduals() {
  FitLine();
  residuals_.clear();
  largest_ = {0, 0.0};
  for (std::uint32_t i = 0; i < points_.size(); ++i) {
    FitPoint& p = points_[i];
    if (std::isnan(p.y)) p.valid = false;
    if (!p.valid) continue;
    const double r = std::fabs(p.y - (slope_ * p.x + intercept_));
    // The index is kept with the residual so that RejectOutliers can remove that very point.
    if (r > largest_.second) largest_ = {i, r};
    residuals_.emplace_back(i, r);
  }
  n_ = static_cast<std::uint32_t>(residuals_.size());
}

// Puts y values where residuals normally stand, so LowerMiddleValue then selects among the y
// values.
void LeastSquaresFit::CollectValues() {
  residuals_.clear();
  for (std::uint32_t i = 0; i < points_.size(); ++i) {
    FitPoint& p = points_[i];
    if (std::isnan(p.y)) p.valid = false;
    if (p.valid) residuals_.emplace_back(i, p.y);
  }
  n_ = static_cast<std::uint32_t>(residuals_.size());
}

double LeastSquaresFit::LowerMiddleValue() {
  if (residuals_.size() < 2) CollectValues();
  if (n_ < 2 || residuals_.size() < 2) return 0.0;
  auto& a = residuals_;
  // Six entries give k = 2, the third smallest; five give k = 1, the second smallest.
  const long k = static_cast<long>(a.size() / 2) - 1;
  long l = 0;
  long r = static_cast<long>(a.size()) - 1;
  while (l < r) {
    const double pivot = a[k].second;
    long i = l;
    long j = r;
    do {
      while (a[i].second < pivot) ++i;
      while (pivot < a[j].second) --j;
      if (i <= j) {
        std::swap(a[i], a[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    // Narrows to the side that holds k; if k lies between j and i it is in place and the loop
    // ends.
    if (j < k) l = i;
    if (k < i) r = j;
  }
  const double value = a[k].second;
  // The selection has shuffled the list, so it is emptied and must be collected again.
  residuals_.clear();
  return value;
}

// Needs the sums taken and the point still valid, or its values would be subtracted twice.
void LeastSquaresFit::Remove(std::uint32_t index) {
  FitPoint& p = points_[index];
  p.valid = false;
  sx_ -= p.x;
  sy_ -= p.y;
  sxx_ -= p.x * p.x;
  syy_ -= p.y * p.y;
  sxy_ -= p.x * p.y;
  --n_;
}

void LeastSquaresFit::RejectOutliers(double keepFraction) {
  ComputeSums();
  if (n_ < 2) return;
  // With 20 points and a fraction of 0.75, at most 5 can go; two are kept in any case.
  std::uint32_t keep = static_cast<std::uint32_t>(n_ * keepFraction);
  if (keep < 2) keep = 2;
  while (n_ > keep) {
    ComputeResiduals();
    const auto largest = largest_;
    const double m = LowerMiddleValue();
    if (m == 0.0) return;
    // Residuals 0.1, 0.2, 0.3 and 0.9 have the lower middle 0.2, and 0.9 / 0.2 = 4.5, so that
    // point goes and the line is fitted again.
    if (!(largest.second / m > 2.0)) return;  // a NaN ratio stops too
    Remove(largest.first);
  }
}

void LeastSquaresFit::DropExtremes() {
  ComputeSums();
  if (n_ < 3) return;
  if (minIndex_ == maxIndex_) {
    // All valid y equal: dropping one point keeps sums, n and flags consistent.
    Remove(minIndex_);
    return;
  }
  // The indices date from when the sums were taken, so call this before other points are removed.
  Remove(minIndex_);
  Remove(maxIndex_);
}

double LeastSquaresFit::WeightedMeanY() const {
  double sw = 0.0;
  double swy = 0.0;
  for (const FitPoint& p : points_) {
    if (!p.valid) continue;
    sw += p.weight;
    swy += p.weight * p.y;
  }
  // Also catches an empty set and a NaN weight sum. Values 10 and 20 with weights 1 and 3 give 70
  // / 4 = 17.5.
  if (!(sw > 0.0)) return kNaN;
  return swy / sw;
}

}  // namespace zem::sld
