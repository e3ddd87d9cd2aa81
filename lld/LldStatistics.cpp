/*
 * Reduces the readings of a phase to single numbers and judges whether successive window means
 * have settled. The functions keep no state and expect the readings in time order, since the first
 * and last elements stand for the start and end of the span. Only the window of means remembers
 * anything between calls, and it uses NaN for places not yet filled.
 */
#include "lld/LldStatistics.h"

#include <cmath>

#include "common/NaN.h"

namespace zem::lld {
namespace {

double Seconds(CZemTime later, CZemTime earlier) {
  // The signed cast makes a later time that lies before the earlier one a small negative duration,
  // not a huge one.
  return static_cast<double>(static_cast<std::int64_t>(later.Value() - earlier.Value())) /
         static_cast<double>(kZemTimeUnitsPerSecond);
}

}  // namespace

double SamplesMean(const LldSamples& samples) {
  if (samples.empty()) return 0.0;
  double sum = 0.0;
  for (const LldSample& s : samples) sum += s.value;
  return sum / static_cast<double>(samples.size());
}

double TrimmedMean(const LldSamples& samples, int seconds) {
  if (samples.empty()) return kNaN;
  const CZemTime first = samples.front().time;
  if (!(Seconds(samples.back().time, first) > seconds)) return kNaN;
  const CZemTime from = first + static_cast<std::int64_t>(seconds) * kZemTimeUnitsPerSecond;
  double sum = 0.0;
  std::size_t n = 0;
  for (const LldSample& s : samples) {
    if (s.time < from) continue;
    sum += s.value;
    ++n;
  }
  return n ? sum / static_cast<double>(n) : kNaN;
}

double SampleDeviation(const LldSamples& samples) {
  const std::size_t n = samples.size();
  if (n < 3) return kNaN;
  const double mean = SamplesMean(samples);
  double squares = 0.0;
  for (const LldSample& s : samples) squares += (s.value - mean) * (s.value - mean);
  return std::sqrt(squares / static_cast<double>(n - 1));
}

double RegressionSlope(const LldSamples& samples) {
  if (samples.empty()) return kNoSlope;
  const CZemTime skipUntil = samples.front().time + 120 * kZemTimeUnitsPerSecond;
  // x is taken from the first reading used: the slope is the same, the sums stay small.
  bool haveOrigin = false;
  CZemTime origin;
  double n = 0, sx = 0, sy = 0, sxy = 0, sxx = 0;
  for (const LldSample& s : samples) {
    if (s.time < skipUntil) continue;
    if (!haveOrigin) {
      origin = s.time;
      haveOrigin = true;
    }
    const double x = Seconds(s.time, origin);
    n += 1;
    sx += x;
    sy += s.value;
    sxy += x * s.value;
    sxx += x * x;
  }
  // Zero when a single reading is left or all share one time, as no line can be fitted then.
  const double denominator = n * sxx - sx * sx;
  if (n == 0 || denominator == 0) return kNoSlope;
  return (n * sxy - sx * sy) / denominator;
}

double StaticFlowMeterTest(const LldSamples& samples, const FlowMeterLimits& limits) {
  if (samples.size() < 3) return kNaN;
  double largest = -40000.0;
  for (const LldSample& s : samples) largest = std::fmax(largest, s.value);
  if (largest < limits.minValue) return kNaN;
  double counter = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    const double p = samples[i - 1].value;
    const double c = samples[i].value;
    // The step is relative to the newer reading: 29500 to 29600 is 100 * 100 / 29600, about 0.34
    // percent. A reading near zero would blow up the division, so it counts as a huge step.
    const double step = std::fabs(c) >= 0.001 ? std::fabs((p - c) * 100.0 / c) : 10000.0;
    if (step >= limits.diffLimit) counter = 0;
    else counter += 1;
    if (counter == limits.minSamples) {
      // With the default limits, 29500, 29600, 29550 make two small steps, and 29550 passes
      // because it reaches 0.9 * 29600 = 26640.
      if (c >= limits.minValue && c >= limits.stableToMax * largest) return c;
      // A plateau that is too low stays one step short of the count, so the next small step is
      // tested again.
      counter -= 1;
    }
  }
  return kNaN;
}

MeanWindow::MeanWindow(int length) : length_(length < 2 ? 2 : (length > kCapacity ? kCapacity : length)) { Clear(); }

void MeanWindow::Push(double mean) {
  for (int i = kCapacity - 1; i > 0; --i) means_[i] = means_[i - 1];
  means_[0] = mean;
}

void MeanWindow::Clear() { means_.fill(kNaN); }

// Means move up from index 0, so a number in the last place used shows that length_ means were
// pushed since the last clear.
bool MeanWindow::Full() const { return !std::isnan(means_[length_ - 1]); }

bool MeanWindow::Stable(double margin) const {
  if (!Full()) return false;
  // The negated comparison also treats a NaN between the means as unstable.
  for (int i = 0; i + 1 < length_; ++i)
    if (!(std::fabs(means_[i] - means_[i + 1]) < margin)) return false;
  return true;
}

}  // namespace zem::lld
