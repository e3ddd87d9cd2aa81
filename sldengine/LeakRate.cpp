// TestAccumulator::ComputeRate: the weighted leak rate of the held segments.
#include <algorithm>
#include <cmath>

#include "sldengine/EngineTank.h"
#include "sldengine/TestAccumulator.h"
#include "sldengine/TestVerdict.h"
#include "sldengine/UsUnits.h"

namespace zem::sld {
namespace {

constexpr std::size_t kRateMinimumSegments = 6;
// Held in days because Duration() returns days: 45 minutes is 0.03125.
constexpr double kRateShortSegmentDays = 45.0 / kMinutesPerDay;
constexpr double kRateLightProductApi = 50.0;
constexpr double kRateDeliveryDays = 12.0;
constexpr double kRateSingleTankRiseFactor = 0.007;
constexpr double kRateGroupRiseFactor = 0.002;
constexpr double kRateShortFitHours = 1.5;
constexpr double kRateRecentDeliveryHours = 12.0;
constexpr double kRateSmallLitres = 0.265;
constexpr double kRateSmallSpread = 0.15;
constexpr std::size_t kRateOutlierSegments = 20;
constexpr double kRateOutlierKeep = 0.8;

// Each doubt multiplies the weight. A level span of 0.75 h gives 0.5, and a delivery that ended 6
// h ago halves that to 0.25. The two spread factors each stop at 0.25, though their product with
// the others can go lower. A NaN spread or group difference fails its comparison and leaves the
// weight alone.
double SegmentWeight(const SegmentRecord& s, bool groupMember) {
  double w = 1.0;
  if (s.level.span < kRateShortFitHours) w = s.level.span / kRateShortFitHours;
  const double sinceDelivery = s.timeSinceDelivery * kHoursPerDay;
  if (sinceDelivery < kRateRecentDeliveryHours) w *= sinceDelivery / kRateRecentDeliveryHours;
  const double smn = s.VolumeRateSpread();
  if (smn > 0.1) w *= std::max(0.25, 1.0 - (smn - 0.1) / 2.0);
  if (groupMember && s.groupRateDifference > 0.7)
    w *= std::max(0.25, 1.0 - (s.groupRateDifference - 0.7) / 40.0);
  return w;
}

}  // namespace

void TestAccumulator::ComputeRate() {
  // With fewer than six held segments the record keeps whatever it had before the call.
  if (held_.size() < kRateMinimumSegments) return;
  TestRecord& r = record_;
  const bool groupMember = owner_.GroupId() != 0;
  const bool light = ApiGravity(owner_.Density()) > kRateLightProductApi;
  const double stopHours = MinimumTestHours(owner_.LargeCapacity());

  fit_.Clear();
  double takenHours = 0.0;
  int taken = 0;
  double sumT1Slope = 0.0;
  double sumVolumeDifference = 0.0;
  double sumTilt = 0.0;
  int tilts = 0;
  for (const SegmentRecord& s : held_) {  // longest first
    // Since the list runs from longest to shortest, the first segment under 45 minutes means the
    // rest are no longer, so leaving the loop loses no long one.
    if (takenHours > stopHours && s.Duration() < kRateShortSegmentDays) break;
    takenHours += s.Duration() * kHoursPerDay;
    double v = s.groupmn;
    if (light && s.timeSinceDelivery < kRateDeliveryDays) {
      // Correction for the temperature rise of a recent delivery.
      const double k = groupMember ? kRateGroupRiseFactor : kRateSingleTankRiseFactor;
      // Multiplying by f amounts to v - k * rise: 0.5 with a rise of 10 on a single tank gives f =
      // 0.86 and 0.43. When f is not positive the correction would cancel or reverse the rate, so
      // v stays as it was.
      const double f = 1.0 - k * s.groupTemperatureRise / v;
      if (f > 0.0) v *= f;
    }
    double w = SegmentWeight(s, groupMember);
    // A small rate with a small spread counts as exactly zero at full weight, replacing the weight
    // worked out above.
    if (std::fabs(v) < kRateSmallLitres && s.VolumeRateSpread() < kRateSmallSpread) {
      v = 0.0;
      w = 1.0;
    }
    fit_.Add(static_cast<std::uint32_t>(taken), static_cast<double>(taken), v, w);
    ++taken;
    sumT1Slope += s.t[0].slope;
    sumVolumeDifference += s.groupRateDifference;
    if (!std::isnan(s.groupTilt)) {
      sumTilt += s.groupTilt;
      ++tilts;
    }
  }

  if (held_.size() > kRateOutlierSegments)
    fit_.RejectOutliers(kRateOutlierKeep);
  else
    fit_.DropExtremes();
  fit_.ComputeStatistics();
  r.rate = RegressionSummary{};
  fit_.Summarize(r.rate);
  r.correctionTotal = 0.0;
  r.meanGroupVolumeDifference = 0.0;
  r.meanGroupTilt = kNaN;
  r.leakRate = fit_.HasStatistics() ? fit_.WeightedMeanY() : kNaN;
  if (taken == 0) return;

  // This step works in gallons. As e is at most 0.09 in size and the rate must exceed 0.1,
  // subtracting an e of the same sign shrinks the rate without reversing it: -0.15 with e = -0.07
  // becomes -0.08.
  if (!groupMember && light) {
    double rate = r.leakRate * kUsGallonPerLitre;
    const double e = std::clamp(sumT1Slope / taken * kFahrenheitPerCelsius * -0.668 - 0.011,
                                -0.09, 0.09);
    const bool opposite = (rate > 0.0 && e < 0.0) || (rate < 0.0 && e > 0.0);
    if (std::fabs(rate) > 0.1 && std::fabs(rate) < 0.18 && !opposite) {
      rate -= e;
      r.correctionTotal += e * kLitrePerUsGallon;
    }
    r.leakRate = rate * kLitrePerUsGallon;
  }

  const int type = owner_.GroupType();
  if (groupMember && (type == 0 || type == 1)) {
    if (tilts > 0) r.meanGroupTilt = sumTilt / tilts;
    const double volumeMean = sumVolumeDifference / taken;
    r.meanGroupVolumeDifference = volumeMean;
    // A mean difference of 1 gives 0.1325, and from 2 upwards d stays at 0.265. The tilt share is
    // added after d may have been zeroed, so it applies even then. A NaN tilt fails both
    // comparisons and adds nothing.
    double d = 0.265 * std::min(volumeMean / 2.0, 1.0);
    if (r.leakRate < 0.1325 || r.meanGroupTilt > 0.265) d = 0.0;
    if (r.meanGroupTilt > 0.0) d += std::min(r.meanGroupTilt, 0.265);
    r.leakRate -= d;
    r.correctionTotal += d;
  }
}

}  // namespace zem::sld
