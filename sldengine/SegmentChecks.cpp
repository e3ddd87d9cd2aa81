/*
 * Tests the fitted slopes and residuals of an evaluated segment against fixed limits and writes a
 * failure into the record's inconclusiveCode. The single-tank path and the group path share
 * TemperatureRateCode, and in a group the lead's record collects the result for its members. A
 * failed step ends the later ones, so the order of the checks decides which reason is reported.
 * The records are metric while the limits are in Fahrenheit, inches and US gallons, so values are
 * converted where they are compared.
 */
#include "sldengine/SegmentChecks.h"

#include <algorithm>
#include <cmath>

#include "sldengine/LevelVolume.h"
#include "sldengine/Segment.h"
#include "sldengine/UsUnits.h"

namespace zem::sld {
namespace {

constexpr double kCheckWarmProductF = 65.0;
constexpr double kCheckTemperatureNoiseF = 0.004;
constexpr double kCheckLevelNoiseInch = 0.0004;
constexpr double kCheckFlatLevelInchPerHour = 0.0002;
constexpr double kCheckThermalLevelInch = 0.0009;
constexpr double kCheckManifoldLevelInch = 8.0;
constexpr double kCheckGroupSpreadGallons = 1.0;
constexpr double kCheckSpreadDifferenceGallons = 0.15;

// The pairs of a group of up to three: lead and first, lead and second, first and second.
template <class F>
void ForEachPair(std::size_t n, F f) {
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a + 1; b < n; ++b) f(a, b);
}

}  // namespace

int TemperatureRateCode(const SegmentRecord& r, double f) {
  const double t0 = ToFahrenheit(r.initialTemperature);
  // Centre of the allowed rate band in Fahrenheit per hour, falling as the product gets warmer. At
  // 60 F it is 0.0665 - 0.078 = -0.0115, so T1 may run from -0.1115 to 0.0885 and the average from
  // -0.12, where its floor applies, to 0.1085.
  const double b = 0.0665 - 0.0013 * t0;
  const bool warm = t0 >= kCheckWarmProductF;
  const double upperT1 = std::max(b + 0.1, 0.01);
  const double upperAverage = std::max(b + 0.12, 0.03);
  // Warm product may cool faster: at 65 F the centre is -0.018 and the T1 limit -0.218 instead of
  // -0.118.
  const double lowerT1 = std::max(warm ? b - 2.0 * 0.1 : b - 0.1, -0.22);
  const double lowerAverage = std::max(warm ? b - 1.5 * 0.12 : b - 0.12, -0.12);
  const double averageSlope = r.averageTemperature.slope * kFahrenheitPerCelsius;
  const double t1Slope = r.t[0].slope * kFahrenheitPerCelsius;
  // With one submerged thermistor the average is just T1, which has its own check below.
  if (r.submergedThermistors > 1 &&
      (std::isnan(averageSlope) || averageSlope <= f * lowerAverage ||
       averageSlope >= f * upperAverage))
    return kSegmentAverageTemperatureRate;
  if (t1Slope <= f * lowerT1 || t1Slope >= f * upperT1) return kSegmentT1Rate;
  if (r.averageTemperature.residualStdDev * kFahrenheitPerCelsius >= kCheckTemperatureNoiseF)
    return kSegmentTemperatureNoise;
  return kSegmentValid;
}

void RunSingleTankChecks(SegmentRecord& r, LevelVolumeTable& chart) {
  int& code = r.inconclusiveCode;
  if (code == kSegmentValid) code = TemperatureRateCode(r, 1.0);
  if (code == kSegmentValid && r.level.residualStdDev * kInchPerCm >= kCheckLevelNoiseInch)
    code = kSegmentLevelNoise;
  if (code != kSegmentValid) return;
  // A level that stays flat while the temperature change should have moved it.
  const double vl = chart.LevelToVolume(r.level.last);
  const double vw = chart.LevelToVolume(r.water.last);
  // Level after one more hour of the fitted temperature change, against the level without it. The
  // water volume is in both, so the difference comes from expansion alone, taken at the right
  // height of the chart.
  const double l1 =
      chart.VolumeToLevel((1.0 + r.averageTemperature.slope * r.expansionCoefficient) * vl + vw);
  const double l2 = chart.VolumeToLevel(vl + vw);
  if (std::fabs(r.level.slope) * kInchPerCm < kCheckFlatLevelInchPerHour &&
      std::fabs(l1 - l2) * kInchPerCm > kCheckThermalLevelInch)
    code = kSegmentFlatLevel;
}

void RunGroupChecks(const std::vector<GroupMember>& members, double fullVolume,
                    double fullLevel) {
  SegmentRecord& lead = *members.front().record;
  int& code = lead.inconclusiveCode;
  const std::size_t n = members.size();

  if (code == kSegmentValid) {
    for (const GroupMember& m : members) m.record->manifoldLevelDifference = kNaN;
    ForEachPair(n, [&](std::size_t a, std::size_t b) {
      const GroupMember& x = members[a];
      const GroupMember& y = members[b];
      const double d = std::fabs((x.record->initialLevel + x.manifoldOffset) -
                                 (y.record->initialLevel + y.manifoldOffset));
      // Both tanks of a pair keep their largest difference. With offset levels of 100, 110 and 125
      // cm the records get 25, 15 and 25; 25 cm is 9.84 inches, which fails the group.
      for (SegmentRecord* r : {x.record, y.record})
        if (std::isnan(r->manifoldLevelDifference) || d > r->manifoldLevelDifference)
          r->manifoldLevelDifference = d;
      if (d * kInchPerCm >= kCheckManifoldLevelInch) code = kSegmentManifoldLevel;
    });
  }

  if (code == kSegmentValid) code = TemperatureRateCode(lead, 2.0);
  for (std::size_t i = 1; i < n; ++i) {
    SegmentRecord& linked = *members[i].record;
    if (code != kSegmentValid) break;
    if (linked.inconclusiveCode == kSegmentValid)
      linked.inconclusiveCode = TemperatureRateCode(linked, 1.0);
    // Brings a linked tank's code to the lead, including one set while its fits were made; the
    // first failing tank ends the loop.
    code = linked.inconclusiveCode;
  }
  if (code != kSegmentValid) return;

  for (const GroupMember& m : members)
    if (m.record->VolumeRateSpread() * kUsGallonPerLitre >= kCheckGroupSpreadGallons)
      code = kSegmentLevelNoise;
  if (code != kSegmentValid) return;

  lead.groupRateDifference = 0.0;  // a group of one has no pair
  ForEachPair(n, [&](std::size_t a, std::size_t b) {
    const SegmentRecord& x = *members[a].record;
    const SegmentRecord& y = *members[b].record;
    const double spread = std::fabs(x.VolumeRateSpread() - y.VolumeRateSpread());
    if (spread * kUsGallonPerLitre >= kCheckSpreadDifferenceGallons)
      code = kSegmentSpreadDifference;
    const double rate = std::fabs(x.mn - y.mn);
    if (!(rate <= lead.groupRateDifference)) lead.groupRateDifference = rate;
  });

  double slopeDifferences = 0.0;
  for (const GroupMember& m : members) slopeDifferences += m.record->levelSlopeDifference;
  // Average volume per unit of level times the summed slope differences: 40000 l over 250 cm is
  // 160 l/cm, so 0.002 cm/h gives 0.32 l/h. One member without a slope difference makes the tilt
  // not a number.
  lead.groupTilt = fullVolume * slopeDifferences / fullLevel;
}

}  // namespace zem::sld
