/*
 * Validates and stores the settings of one tank and derives temperatures and heights from its
 * thermistor layout. Geometry goes through to the level-volume table and density to the shared
 * density record, so a change is seen by whoever else uses them. Setters check their argument
 * before looking for these targets, so a detached configuration still refuses a bad value. The
 * volume and group setters also maintain the automatic flags behind large-capacity mode.
 */
#include "sldengine/TankConfig.h"

#include <cmath>

namespace zem::sld {

double ApiGravity(const ProductDensity& density) {
  return 141.5 / density.relativeDensity - 131.5;
}

int TankConfig::Shape() const { return conversion_ ? conversion_->Shape() : 0; }

PutResult TankConfig::SetShape(int shape) {
  if (shape < kShapeVertical || shape > kShapeStrapping) return PutResult::kInvalidArg;
  if (conversion_) conversion_->SetShape(shape);
  return PutResult::kOk;
}

double TankConfig::Diameter() const { return conversion_ ? conversion_->FullLevel() : 0.0; }

PutResult TankConfig::SetDiameter(double d) {
  // Not-a-number needs its own test because it would pass the comparison with zero.
  if (std::isnan(d) || d < 0.0) return PutResult::kInvalidArg;
  if (conversion_) conversion_->SetDiameter(d);
  return PutResult::kOk;
}

double TankConfig::DishedRadius() const {
  return conversion_ ? conversion_->DishedRadius() : 0.0;
}

void TankConfig::SetDishedRadius(double r) {
  if (conversion_) conversion_->SetDishedRadius(r);
}

double TankConfig::MaxVolume() const { return conversion_ ? conversion_->FullVolume() : 0.0; }

PutResult TankConfig::SetMaxVolume(double v) {
  if (std::isnan(v) || v < 0.0) return PutResult::kInvalidArg;
  if (!conversion_) return PutResult::kOk;
  conversion_->SetMaxVolume(v);
  // Each setter changes its own bit, so a smaller volume ends this reason for large-capacity mode
  // while a grouped tank stays in it.
  if (v >= kLargeCapacityThreshold)
    autoFlags_ |= kAutoLargeCapacity;
  else
    autoFlags_ &= ~kAutoLargeCapacity;
  return PutResult::kOk;
}

double TankConfig::ProductDensityValue() const {
  return density_ ? density_->relativeDensity : 0.0;
}

PutResult TankConfig::SetProductDensity(double x) {
  if (std::isnan(x)) return PutResult::kInvalidArg;
  if (!density_) return PutResult::kOk;
  // The size of the number tells its unit: 0.74, 740 and -740 all store 0.74 at 15 degrees, while
  // 60 is taken as API gravity and stores 141.5 / 191.5 = 0.739 at 15.56.
  if (x > 0.0 && x < 1.5) {
    density_->relativeDensity = x;
    density_->referenceTemperature = 15.0;
  } else if (x > 650.0) {
    density_->relativeDensity = x * 0.001;
    density_->referenceTemperature = 15.0;
  } else if (x < -650.0) {
    density_->relativeDensity = x * -0.001;
    density_->referenceTemperature = 15.0;
  } else {  // API gravity
    density_->relativeDensity = 141.5 / (x + 131.5);
    density_->referenceTemperature = 15.56;
  }
  return PutResult::kOk;
}

void TankConfig::SetGrouped(bool grouped) {
  if (grouped)
    autoFlags_ |= kAutoGrouped;
  else
    autoFlags_ &= ~kAutoGrouped;
}

int CoveredThermistorCount(const ThermistorLayout& layout, double level) {
  // Searching from the top lets gaps count: with positions 30, 60, none, 120 and 150 and a level
  // of 125, the result is 4, because 122.54 is below the level.
  for (int k = 5; k >= 1; --k) {
    const double p = layout.position[k - 1];
    if (!std::isnan(p) && p + 2.54 < level) return k;
  }
  return 0;
}

double ProductTemperature(const ThermistorLayout* layout, const LevelSnapshot& s) {
  if (!layout) return kNaN;
  bool any = false;
  for (double p : layout->position) any = any || !std::isnan(p);
  if (!any) return s.t[0];
  const int covered = CoveredThermistorCount(*layout, s.level);
  double sum = 0.0;
  int count = 0;
  // T1 is used even when the level does not cover it. In the example above T1, T2 and T4 are
  // averaged, and T3 is passed over for lack of a position.
  if (!std::isnan(layout->position[0]) && !std::isnan(s.t[0])) {
    sum += s.t[0];
    ++count;
  }
  for (int k = 2; k <= 5 && k <= covered; ++k) {
    if (std::isnan(layout->position[k - 1]) || std::isnan(s.t[k - 1])) continue;
    sum += s.t[k - 1];
    ++count;
  }
  return count ? sum / count : kNaN;
}

double ReferenceHeight(const ThermistorLayout& layout, const LevelVolumeTable& conversion) {
  const double p5 = layout.position[4];
  // A fifth thermistor at 180 cm gives a height of 250 cm.
  if (!std::isnan(p5)) return p5 * 1.3888888888888888;
  return conversion.FullLevel() + 12.7;
}

}  // namespace zem::sld
