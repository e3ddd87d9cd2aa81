// What both delivery detectors share: volumes that stay NaN without a level, the running
// sums over the members, and the steps of a final end that every member takes.
#pragma once

#include <cmath>

#include "tanks/TankCalculatedState.h"

namespace zem::tanks {

class CTank;
class CTankManager;

inline constexpr DeliverySnapshot kNoDeliverySnapshot{kNoValue, kNoValue, kNoValue, kNoValue, kNoValue, kNoValue,
                                                      kNoValue, kNoValue, kNoValue, kNoValue, kNoValue};
inline constexpr DeliveryTotals kNoDeliveryTotals{kNoValue, kNoValue, kNoValue, kNoValue, kNoValue};

// The sums over the members at a delivery boundary; NaN once a term is.
struct DeliverySums {
  double volume = 0.0;  // gross product volumes (level-based) or totals with water (sales-based)
  double netVolume = 0.0;
  double weight = 0.0;
  double waterVolume = 0.0;
  double grossTimesTemperature = 0.0;
  double mass = 0.0;  // the delivered mass in kg (ends only)

  // Average temperature over `divisor` (NaN without one or when it is 0).
  double AverageTemperature(double divisor) const {
    return std::isnan(divisor) || divisor == 0.0 ? kNoValue : grossTimesTemperature / divisor;
  }
  DeliveryTotals Totals(double divisor) const {
    return {volume, netVolume, weight, waterVolume, AverageTemperature(divisor)};
  }
};

// Level2Volume of a level, NaN for no level.
double DeliveryVolume(CTank& tank, double level);
// max(safe volume - total, 0), NaN without a total.
double DeliveryUllage(const CTank& tank, double total);
// The published density of `mass / volume` in the tank's form; NaN without either.
double DeliveredDensity(CTank& leader, double mass, double volume);

// The delivered temperature of the leading tank from the begin and end parts.
double DeliveredTemperature(double delivered, double endPart, double beginPart);

// Every member after a final end: bits 0x4 and 0x8 cleared, density update due, last
// delivery end now (continuous clock), row id 0; `save` also writes its state file.
void FinishMembers(CTankManager& m, CTank& leader, bool save);

}  // namespace zem::tanks
