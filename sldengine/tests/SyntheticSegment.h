// Segments of synthetic samples written straight into a tank's builder, for tables of
// segments whose right answer is known.
#pragma once

#include <functional>

#include "sldengine/EngineTank.h"

namespace zem::sld::synthetic {

struct SegmentShape {
  double minutes = 120.0;   // duration: start to the cut
  double stepSeconds = 38;  // sample spacing
  // Level (cm) and T1 (degC) against hours since the start; the sample index is given
  // for patterns that alternate.
  std::function<double(double hours, int index)> level = [](double, int) { return 150.0; };
  std::function<double(double hours, int index)> t1 = [](double, int) { return 15.0; };
  double water = 0.0;
  std::function<double(double hours, int index)> vcf = [](double, int) { return 1.0; };
};

// Starts a segment of that id at `start` (a DATE), records the samples and cuts it at
// start + minutes; the tank's acquisition holds the first sample's values before.
void Record(EngineTank& tank, int id, double start, const SegmentShape& shape);

// Level with an alternating +-amplitude around a line: residual standard deviation
// `residual` (cm) over n samples, slope `slope` (cm/h).
std::function<double(double, int)> NoisyLine(double start, double slope, double residual, int n);

}  // namespace zem::sld::synthetic
