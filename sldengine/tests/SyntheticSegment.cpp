/*
 * Feeds a tank's builder a complete segment computed from level, temperature and VCF functions,
 * and supplies a noisy line with a chosen residual for such a level.
 */
#include "sldengine/tests/SyntheticSegment.h"

#include <cmath>

namespace zem::sld::synthetic {

void Record(EngineTank& tank, int id, double start, const SegmentShape& shape) {
  const double lead = start - 10.0 / kSecondsPerDay;
  TankData& data = tank.Data();
  data.Water(lead, lead, shape.water);
  data.Temperature(lead, lead, 1, shape.t1(0.0, 0));
  data.VCF(lead, lead, shape.vcf(0.0, 0));
  data.Product(lead, lead, shape.level(0.0, 0));
  SegmentBuilder& b = tank.Builder();
  b.Start(start, id);
  const double end = start + shape.minutes / kMinutesPerDay;
  int index = 1;
  // The spacing must be positive or the loop never ends, and 30 s or more for the builder to keep
  // each sample. An hour at 38 s gives indexes 0 to 94, 95 samples.
  for (double s = shape.stepSeconds;; s += shape.stepSeconds, ++index) {
    const double t = start + s / kSecondsPerDay;
    if (t > end) break;
    const double hours = s / 3600.0;
    // Filled before AddLevel, which records the working sample together with the level.
    SampleRecord& current = b.Current();
    current.water = shape.water;
    current.t[0] = shape.t1(hours, index);
    current.temperatureHours = hours;
    current.vcf = shape.vcf(hours, index);
    b.AddLevel(t, shape.level(hours, index));
  }
  b.Truncate(end);
}

std::function<double(double, int)> NoisyLine(double start, double slope, double residual, int n) {
  // n alternating deviations of +-a leave rss = n a^2 over n - 2 degrees of freedom.
  const double a = residual * std::sqrt((n - 2.0) / n);
  // Captured by value because the returned function outlives these locals.
  return [=](double hours, int index) {
    return start + slope * hours + (index % 2 == 0 ? a : -a);
  };
}

}  // namespace zem::sld::synthetic
