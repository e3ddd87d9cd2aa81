/*
 * Turns the fitted level, water and temperature summaries of a segment into volumes and a
 * thermally compensated volume rate. ComputeVolumeResults first fills the chart volumes and the
 * average temperature, then combines both into mn, and last builds the volume block from the chart
 * block and mn. That order matters, because each stage reads what the earlier ones stored in the
 * record. The level and temperature fits must have been made before.
 */
#include "sldengine/SegmentVolume.h"

#include <algorithm>
#include <cmath>

#include "sldengine/EngineTank.h"
#include "sldengine/Segment.h"

namespace zem::sld {
namespace {

// Factors of the density term D and the thermistor-slope term S of mn.
constexpr double kVolumeDensityTerm = 1.4809825966914143;
constexpr double kVolumeSlopeTerm = 1.3e-05;

void FillVolumeByChart(SegmentRecord& r, LevelVolumeTable& chart, double s) {
  auto V = [&](double level, double water) { return chart.LevelToGrossVolume(level, water); };
  auto V1 = [&](double level) { return chart.LevelToGrossVolume(level, 0.0); };
  const RegressionSummary& level = r.level;
  const RegressionSummary& water = r.water;
  RegressionSummary& out = r.volumeByChart;
  // Two usable water levels go through the chart directly. Otherwise, also when one is not a
  // number, just the change counts: water going from -0.5 to 0.5 adds the volume of 1 cm to the
  // last value, and a fall subtracts it.
  if (water.first >= 0.0 && water.last >= 0.0) {
    out.first = V(level.first, water.first);
    out.last = V(level.last, water.last);
  } else {
    out.first = V1(level.first);
    const double waterVolume = V1(std::fabs(water.last - water.first));
    out.last = V1(level.last) + (water.last < water.first ? -waterVolume : waterVolume);
  }
  out.minimum = V(level.minimum, water.mean);
  out.maximum = V(level.maximum, water.mean);
  out.mean = V(level.mean, water.mean);
  // Scaling by the mean section is the fallback, kept when there is no positive initial level or
  // span.
  out.slope = s * level.slope;
  out.stdDev = s * level.stdDev;
  out.stdError = s * level.stdError;
  out.residualStdDev = s * level.residualStdDev;
  out.span = level.span;
  const double L0 = r.initialLevel;
  if (L0 > 0.0 && out.span > 0.0) {
    // The chart itself, not the mean section, turns level spreads into volumes.
    const double v0 = V1(L0);
    out.stdDev = V1(L0 + level.stdDev) - v0;
    out.stdError = V1(L0 + level.stdError) - v0;
    out.residualStdDev = V1(L0 + level.residualStdDev) - v0;
    const double waterSlope = std::isnan(water.slope) ? 0.0 : water.slope;
    // The net level change over the whole span is read off the chart at the initial level. With
    // slopes of 0.01 for level and 0.002 for water over 5 hours, that is the volume of 0.04 cm,
    // divided by 5.
    out.slope = (V1(L0 + (level.slope - waterSlope) * out.span) - v0) / out.span;
  }
}

void FillAverageTemperature(SegmentRecord& r) {
  RegressionSummary& avg = r.averageTemperature;
  // Copying the whole T1 block also supplies the fields that are not averaged below, such as the
  // span.
  avg = r.t[0];
  const int k = r.submergedThermistors;
  if (k <= 1) return;
  for (int i = 2; i <= k && i <= 5; ++i) {
    const RegressionSummary& b = r.t[i - 1];
    avg.first += b.first;
    avg.last += b.last;
    avg.mean += b.mean;
    avg.slope += b.slope;
    avg.stdDev += b.stdDev;
    avg.stdError += b.stdError;
    avg.residualStdDev += b.residualStdDev;
    avg.minimum = std::min(avg.minimum, b.minimum);
    avg.maximum = std::max(avg.maximum, b.maximum);
  }
  for (double* v : {&avg.first, &avg.last, &avg.mean, &avg.slope, &avg.stdDev, &avg.stdError,
                    &avg.residualStdDev})
    *v /= k;
}

// Unlike the average temperature, this takes in thermistors above the product too and skips
// missing slopes: 0.02, 0.04 and three missing ones give 0.03.
double MeanThermistorSlope(const SegmentRecord& r) {
  double sum = 0.0;
  int count = 0;
  for (const RegressionSummary& b : r.t) {
    if (std::isnan(b.slope)) continue;
    sum += b.slope;
    ++count;
  }
  return count ? sum / count : 0.0;
}

}  // namespace

void ComputeVolumeResults(SegmentRecord& r, EngineTank& tank) {
  LevelVolumeTable& chart = tank.Conversion();
  const double L0 = r.initialLevel;
  const double s = L0 > 0.0 ? chart.LevelToGrossVolume(L0, 0.0) / L0 : 1.0;
  FillVolumeByChart(r, chart, s);
  FillAverageTemperature(r);

  const RegressionSummary& byChart = r.volumeByChart;
  const double span = byChart.span;
  const double v0 = chart.LevelToGrossVolume(L0, r.initialWater);
  const double c = r.expansionCoefficient;
  const double dTc = r.averageTemperature.slope * span * c;
  // Chart volume at the end of the span, less thermal expansion. With v0 = 20000, c = 0.001, 0.01
  // degrees per hour and 5 hours, expansion is 1 l; a chart slope of 0.3 l/h adds 1.5 l. The gain
  // of 0.5 l makes 0.1 l/h before S and D.
  const double A = span * byChart.slope + v0 - dTc * v0;
  const double rho = tank.Density().relativeDensity;
  const double D = rho > 0.0 ? kVolumeDensityTerm / rho * dTc / (dTc + 1.0) * s : 0.0;
  const double S =
      tank.ReferenceHeight() * kVolumeSlopeTerm * MeanThermistorSlope(r) * span * s;
  r.mn = span > 0.0 ? (S + D + A - v0) / span : kNaN;

  RegressionSummary& volume = r.volume;
  volume = byChart;
  volume.first = r.initialVcf * byChart.first;
  // The end follows from the compensated rate, not from the chart's last volume. The slope field
  // keeps the chart's uncompensated value.
  volume.last = volume.first + r.mn * span;
  volume.minimum = std::min(volume.first, volume.last);
  volume.maximum = std::max(volume.first, volume.last);
  volume.mean = (volume.first + volume.last) / 2.0;
  // Volume change per degree, which turns temperature spreads into litres: 20 l per degree and a
  // spread of 0.002 add 0.04 l.
  const double thermal = (v0 + byChart.residualStdDev) * c;
  volume.stdDev += thermal * r.averageTemperature.stdDev;
  volume.stdError += thermal * r.averageTemperature.stdError;
  volume.residualStdDev += thermal * r.averageTemperature.residualStdDev;  // smn
}

}  // namespace zem::sld
