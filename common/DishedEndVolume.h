// Liquid volume in one dished (spherical-cap) end of a horizontal cylindrical tank.
//
// Shared by the tank inventory and the statistical leak detection engine, which must
// agree on every chart value, so both call this one function.
#pragma once

namespace zem {

// Volume of liquid in one dished end at liquid height h, in cubic length units (the
// unit of the arguments). a is the cylinder radius, b the radius of the spherical dish.
// Returns 0 when a > b, h <= 0, or any argument is NaN or a is not above 0; h above the
// diameter counts as the full diameter.
//
// The ratio q = b / a selects the nearest of ten tabulated proportions (8.0 and above
// use the flattest chart; ties go to the smaller ratio); the nearest ratio 1.0 is a
// hemisphere computed exactly. The other nine use a normalised chart of 50 values.
double DishedEndVolume(double a, double b, double h);

// The normalised chart of one proportion: value j is the volume of one end between the
// horizontal centre plane and a plane (j + 1) / 50 of the radius above it, divided by
// 2 * (a / 50) * depth * a. row is 0..8; j is 0..49. Exposed for tests and for readers
// that publish the chart.
double DishedEndChartValue(int row, int j);

// The dish ratio b / a that chart row 0..8 was made for.
double DishedEndChartRatio(int row);

}  // namespace zem
