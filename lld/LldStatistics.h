// The numbers of a line leak measurement, computed over the readings of one phase.
//
// Times are the sensor's measurement times in 100 ns units; durations are compared in
// seconds. A result without value is NaN.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/time/ZemTime.h"

namespace zem::lld {

struct LldSample {
  CZemTime time;
  double value = 0.0;
};
using LldSamples = std::vector<LldSample>;

// Arithmetic mean of the readings; 0 for none.
double SamplesMean(const LldSamples& samples);
// NaN unless the readings span more than seconds; otherwise the mean of the readings
// taken at least seconds after the first one.
double TrimmedMean(const LldSamples& samples, int seconds);
// Sample standard deviation (divisor n - 1); NaN with fewer than 3 readings.
double SampleDeviation(const LldSamples& samples);
// Least-squares slope of reading against time (counts per second) over the readings
// after the first 120 s; kNoSlope when nothing is left or the fit is degenerate.
inline constexpr double kNoSlope = -10000000.0;
double RegressionSlope(const LldSamples& samples);

// Limits of the static flow-meter test.
struct FlowMeterLimits {
  double diffLimit = 1.0;      // largest step between two readings, percent
  double minSamples = 2.0;     // consecutive small steps that make a plateau
  double minValue = 1000.0;    // smallest reading that counts as full flow
  double stableToMax = 0.9;    // share of the largest reading a plateau must reach
  double threshold = 28000.0;  // a plateau below this means a damaged meter
};
// The first full-flow plateau among the readings, or NaN (fewer than 3 readings, no
// reading at full flow, or no plateau).
double StaticFlowMeterTest(const LldSamples& samples, const FlowMeterLimits& limits);

// The last window means, newest first.
class MeanWindow {
 public:
  static constexpr int kCapacity = 10;
  // Length clamped to 2..kCapacity.
  explicit MeanWindow(int length = 3);
  void Push(double mean);
  void Clear();
  // The length-th entry holds a number.
  bool Full() const;
  // Full, and every two neighbouring means differ by less than margin.
  bool Stable(double margin) const;
  int Length() const { return length_; }

 private:
  std::array<double, kCapacity> means_{};
  int length_;
};

}  // namespace zem::lld
