// The density meters of a tank: each reading checked against the tank's product, the
// measured and reference (aef) densities, the wrong-density events of slots 0..3, the
// product density of a tank without meter, and the adoption of the measured density on
// the density-update deadline.
#include <cmath>

#include "tanks/Tank.h"

namespace zem::tanks {

namespace {

// Bits of DataStatus() tested below. The first postpones adopting a measured density, and the
// second stops new wrong-density events from being opened.
constexpr std::uint32_t kTimedLeakTestStatus = 0x20;
constexpr std::uint32_t kActivityHoldStatus = 0x400000;
// A meter with status 7 and no error count has not answered yet.
constexpr std::uint32_t kMeterNotYetRead = 7;
constexpr std::uint32_t kDensityRetryMs = 60000;
// Multiplies the caller's limit in EvaluateReferenceMeter: a maximum difference of 2.0 lets the
// meter's temperature lie up to 3.0 from the tank average.
constexpr double kAefTemperatureSpread = 1.5;

// The density forms a meter reading can be checked in (API gravity, kg/m3, relative, LPG);
// 0 and 4 have no temperature correction of their own.
bool MeterCheckableForm(std::uint8_t method) { return method != 0 && method != 4 && method <= 8; }

}  // namespace

// The form follows from the configured base density, not from a reading, so it is the fixed
// yardstick that each reading's own form is compared with.
std::uint8_t CTank::TankDensityForm() const {
  return CorrectionMethod(conversions_.ProductClass(measurement_.configuredBaseDensity));
}

// Rates each meter, opens or closes its event and leaves the mean of the accepted readings in
// measuredDensity. That mean is a density at tank temperature; UpdateDensityFromMeters converts it
// to a base density later.
void CTank::EvaluateDensityMeters() {
  TankMeasurement& m = measurement_;
  const TankCalculatedState& c = calculated_;
  const std::uint8_t form = TankDensityForm();
  const double configuredKg = conversions_.DensityToKgPerM3(measurement_.configuredBaseDensity);
  const double tolerance = setup_->densityTolerance * 0.01;
  double sum = 0.0;
  int accepted = 0;

  for (int slot = 0; slot < kDensityMeterSlots; ++slot) {
    // The first slot without a meter ends the scan, so meters must occupy the slots from 0 without
    // gaps.
    if (MeterAddress(slot) == kNoMeter) break;
    if (std::isnan(m.rawProductLevel)) continue;
    DensityMeterReading& r = m.densityMeter[static_cast<std::size_t>(slot)];
    // Product must stand above the meter's level; an equal level counts as not covered. The
    // continue also skips the event step, so an open event stays open while the meter is dry.
    if (m.rawProductLevel <= r.level) {
      r.checkStatus = kDensityNotCovered;
      continue;
    }
    r.checkStatus = kDensityNoReading;
    if (r.status == 0 && !std::isnan(m.averageTemperature) && MeterCheckableForm(form)) {
      double v = conversions_.DensityFromKgPerM3(r.value);
      const double b = conversions_.BaseDensityFromDensity(v, m.averageTemperature);
      // A base density that falls into another form than the configured one counts as not
      // convertible, even if the number itself is valid.
      if (!std::isnan(b) && CorrectionMethod(conversions_.ProductClass(b)) == form) {
        const double y = conversions_.DensityToKgPerM3(b);
        if (std::isnan(y)) {
          r.checkStatus = kDensityNotConvertible;
          v = kNoValue;
        } else if ((1.0 - tolerance) * configuredKg <= y && y <= (1.0 + tolerance) * configuredKg) {
          // Both limits belong to the accepted range: a configured 750 kg/m3 with a
          // densityTolerance of 2 accepts 735 to 765.
          r.checkStatus = kDensityAccepted;
        } else {
          r.checkStatus = kDensityOutOfTolerance;
          v = kNoValue;
        }
      } else {
        r.checkStatus = kDensityNotConvertible;
        v = kNoValue;
      }
      if (!std::isnan(v)) {
        sum += v;
        ++accepted;
      }
    }
    // The meter's own status overrides the result above. Status 7 becomes an error as soon as
    // errCount is not zero.
    if (r.status == kMeterNotYetRead && r.errCount == 0) r.checkStatus = kDensityNoReading;
    else if (r.status != 0) r.checkStatus = kDensityMeterError;

    const bool failing = r.checkStatus == kDensityOutOfTolerance || r.checkStatus == kDensityNotConvertible ||
                         r.checkStatus == kDensityMeterError;
    const bool open = c.WrongDensityEventId(slot) != 0;
    // The hold bit blocks only opening. An open event is closed by an accepted reading alone; a
    // missing reading leaves it as it is.
    if (failing && !open && !(c.DataStatus() & kActivityHoldStatus)) DensityMeterEvent(1, slot);
    else if (r.checkStatus == kDensityAccepted && open) DensityMeterEvent(2, slot);
  }
  if (accepted > 1) sum /= accepted;
  // With nothing accepted the sum is still 0.0, which becomes kNoValue instead of a density of
  // zero.
  m.measuredDensity = sum == 0.0 ? kNoValue : sum;
}

void CTank::EvaluateReferenceMeter(double maxTemperatureDifference) {
  TankMeasurement& m = measurement_;
  if (MeterAddress(kReferenceMeterSlot) == kNoMeter) {
    m.measuredAefDensity = kNoValue;
    return;
  }
  DensityMeterReading& r = m.densityMeter[kReferenceMeterSlot];
  // A NaN on either side makes the comparison fail, so the tank average is used. With a limit of
  // 2.0, a meter at 17.5 in a tank at 15.0 is close enough.
  const bool closeToTank = !std::isnan(r.temperature) &&
                           std::fabs(r.temperature - m.averageTemperature) <=
                               kAefTemperatureSpread * maxTemperatureDifference;
  m.aefTemperature = closeToTank ? r.temperature : m.averageTemperature;

  double reading = kNoValue;
  r.checkStatus = kDensityNoReading;
  if (r.status == 0) {
    // The reading is kept in the meter's unit whatever the check finds; checkStatus alone tells
    // whether it converts.
    reading = r.value;
    const double v = conversions_.DensityFromKgPerM3(r.value);
    if (std::isnan(v)) r.checkStatus = kDensityNotConvertible;
    if (!std::isnan(v) && !std::isnan(m.aefTemperature)) {
      r.checkStatus = kDensityAccepted;
      if (std::isnan(conversions_.BaseDensityFromDensity(v, m.aefTemperature))) r.checkStatus = kDensityNotConvertible;
    }
  } else if (r.status == kMeterNotYetRead && r.errCount == 0) {
    r.checkStatus = kDensityNoReading;
  } else {
    r.checkStatus = kDensityMeterError;
  }
  m.measuredAefDensity = reading;
}

void CTank::UpdateProductDensity() {
  if (MeterAddress(0) != kNoMeter) return;
  TankMeasurement& m = measurement_;
  // The volume ratio comes first and the temperature correction is the fallback. If both give NaN,
  // the previous density stays.
  double d = conversions_.DensityFromVolumeRatio(m.productBaseDensity, m.grossProductVolume, m.netProductVolume);
  if (std::isnan(d)) d = conversions_.DensityFromBaseDensity(m.productBaseDensity, m.averageTemperature);
  if (!std::isnan(d)) m.productDensity = d;
}

bool CTank::UpdateDensityFromMeters() {
  TankCalculatedState& c = calculated_;
  WindowTickDeadline deadline = c.DensityUpdateDeadline();
  bool adopted = false;
  if (MeterAddress(0) == kNoMeter) {
    deadline.Start(0);
  } else if (c.DataStatus() & kTimedLeakTestStatus) {
    // During the test nothing is adopted. An expired deadline is moved on by 60 seconds, and one
    // still running is left alone.
    if (deadline.Expired()) deadline.Start(kDensityRetryMs);
  } else if (const std::uint8_t form = TankDensityForm(); MeterCheckableForm(form)) {
    TankMeasurement& m = measurement_;
    const double b = conversions_.BaseDensityFromDensity(m.measuredDensity, m.averageTemperature);
    if (std::isnan(m.measuredDensity) || std::isnan(b)) {
      deadline.Start(kDensityRetryMs);
    } else {
      // Density, base density and the factors derived from it change together, so later
      // conversions do not mix old and new values.
      m.productDensity = m.measuredDensity;
      m.productBaseDensity = b;
      c.SetLastMeasuredDensity(m.measuredDensity);
      c.SetLastBaseDensity(b);
      // The conversions read the factors of the base density they now convert with.
      TankConversions::ProductDensity& factors = conversions_.Density();
      factors.linearCoefficient = m.linearTemperatureFactor = conversions_.ExpansionCoefficient(b);
      factors.baseTemperature = m.baseTemperature = conversions_.ReferenceTemperature(b);
      deadline.Start(0);
      adopted = true;
    }
  } else {
    deadline.Start(0);
  }
  c.SetDensityUpdateDeadline(deadline);
  return adopted;
}

}  // namespace zem::tanks
