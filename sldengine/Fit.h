// Weighted straight-line fit of y on x with descriptive statistics, residuals,
// robust outlier rejection and a weighted mean. Knows nothing of tanks or time.
#pragma once

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace zem::sld {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct FitPoint {
  std::uint32_t key = 0;  // caller's identifier, never interpreted
  double x = 0.0;
  double y = 0.0;
  double weight = 1.0;
  bool valid = true;  // an invalid point stays in the list but enters no sum
};

// Ten values in this order; embedded by segment, test and tracker records.
struct RegressionSummary {
  double first = kNaN;
  double last = kNaN;
  double minimum = kNaN;
  double maximum = kNaN;
  double mean = kNaN;
  double slope = kNaN;      // centred slope Sxy / Sxx
  double stdDev = kNaN;     // of y
  double stdError = kNaN;   // of the mean
  double residualStdDev = kNaN;
  double span = 0.0;        // x(last) - x(first)
};

class LeastSquaresFit {
 public:
  LeastSquaresFit() { Clear(); }

  void Clear();
  void Reserve(std::size_t n) { points_.reserve(n); }
  // Appends a valid point; does not clear the sums-computed flag.
  void Add(std::uint32_t key, double x, double y) { Add(key, x, y, 1.0); }
  void Add(std::uint32_t key, double x, double y, double weight);

  void ComputeSums();
  void FitLine();
  void ComputeStatistics();
  void Summarize(RegressionSummary& out);
  bool HasStatistics() const;
  void ComputeResiduals();
  void CollectValues();
  double LowerMiddleValue();
  void RejectOutliers(double keepFraction);
  void DropExtremes();
  double WeightedMeanY() const;

  const std::vector<FitPoint>& Points() const { return points_; }
  std::uint32_t N() const { return n_; }
  double Slope() const { return slope_; }
  double Intercept() const { return intercept_; }
  double CentredSlope() const { return centredSlope_; }
  double Variance() const { return variance_; }
  double StdDev() const { return stdDev_; }
  double StdError() const { return stdError_; }
  double ResidualStdDev() const { return residualStdDev_; }
  double MinY() const { return minY_; }
  double MaxY() const { return maxY_; }
  double MeanY() const { return meanY_; }
  std::uint32_t MinIndex() const { return minIndex_; }
  std::uint32_t MaxIndex() const { return maxIndex_; }
  // Largest residual of the last ComputeResiduals: (position, value).
  std::pair<std::uint32_t, double> LargestResidual() const { return largest_; }

 private:
  void Remove(std::uint32_t index);  // marks invalid and takes it out of the sums

  std::vector<FitPoint> points_;
  std::vector<std::pair<std::uint32_t, double>> residuals_;
  double sx_ = 0, sy_ = 0, sxx_ = 0, syy_ = 0, sxy_ = 0;
  double slope_ = 0, intercept_ = 0;
  double centredSlope_ = kNaN, variance_ = kNaN, stdDev_ = kNaN, stdError_ = kNaN,
         residualStdDev_ = kNaN;
  double minY_ = kNaN, maxY_ = kNaN, meanY_ = kNaN;
  std::uint32_t minIndex_ = 0, maxIndex_ = 0;
  std::uint32_t n_ = 0;
  std::pair<std::uint32_t, double> largest_{0, 0.0};
  bool sumsComputed_ = false;
};

}  // namespace zem::sld
