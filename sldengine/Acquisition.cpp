/*
 * Turns raw samples into sliding averages, judges from the averaged rate of level change whether
 * the product is moving, and decides from that when a tank is quiet enough for a segment. A
 * product sample runs through Product and Classify into ActivityState::Evaluate; tank and pump
 * status words reach it directly. The begin calls can cut a running segment and raise a pending
 * flag, the end calls just move an end time, and Evaluate later takes the flags through settling
 * to quiet. Level rates run on system time, the activity state on user time, both in days.
 */
#include "sldengine/Acquisition.h"

#include <algorithm>
#include <cmath>

#include "sldengine/EngineTank.h"

namespace zem::sld {

// ---- ActivityState ----

void ActivityState::BeginDelivery(double t) {
  // A start inside a delivery already known keeps its times and does not cut again; only the flags
  // below are raised anew. The 15 minute end is provisional until EndDelivery replaces it.
  if (t > deliveryEnd_) {
    owner_.InterruptSegment(t);
    deliveryStart_ = t;
    deliveryEnd_ = t + 15.0 * kMinute;
    owner_.OnDeliveryBegin();
  }
  flags_ &= ~(kDeliverySettling | kQuiet | kQuiet15);
  flags_ |= kDeliveryPending;
}

void ActivityState::BeginDisturbance(double start, double duration) {
  // A short disturbance inside a known one changes no times, but one longer than 10 minutes
  // replaces them, which is how a running pump keeps pushing the end ahead.
  if (start > disturbanceEnd_ || duration > 10.0 * kMinute) {
    owner_.InterruptSegment(start);
    disturbanceStart_ = start;
    disturbanceEnd_ = start + duration;
  }
  flags_ &= ~(kDisturbanceSettling | kQuiet | kQuiet15);
  flags_ |= kDisturbancePending;
}

void ActivityState::Gap(double t) {
  if (t > 0.0) {
    // Pending ends keep the time they still had to run, counted from t.
    auto shift = [&](double end, std::uint32_t mask) {
      // With end 10:30, last evaluation 10:10 and t 14:00 the new end is 14:20. An end already
      // past gives t itself, so settling and the startup wait begin again in full.
      return (flags_ & mask) ? std::max(end - currentTime_, 0.0) + t : 0.0;
    };
    disturbanceEnd_ = shift(disturbanceEnd_, kDisturbancePending | kDisturbanceSettling);
    deliveryEnd_ = shift(deliveryEnd_, kDeliveryPending | kDeliverySettling);
    startupTime_ = shift(startupTime_, kStartupWait);
  }
  // Cuts at the last evaluated time, so the segment does not span the gap.
  owner_.InterruptSegment(currentTime_);
  flags_ &= ~(kQuiet | kQuiet15);
  flags_ |= kGapRecovery;
  gapTime_ = t > 0.0 ? t : currentTime_;
}

void ActivityState::Evaluate(double t) {
  currentTime_ = t;
  const TankAcquisition& acq = owner_.Acquisition();

  // The end time alone is not enough: a tank status or level that still reports a delivery holds
  // the pending flag.
  if ((flags_ & kDeliveryPending) && t > deliveryEnd_ &&
      !(acq.TankStatusWord() & kTankDelivery) && !(acq.MovementWord() & kMoveRisingFast)) {
    flags_ &= ~kDeliveryPending;
    flags_ |= kDeliverySettling;
    owner_.OnDeliveryEnd();
  }
  if ((flags_ & kDisturbancePending) && t > disturbanceEnd_ &&
      !(acq.TankStatusWord() & kTankDisturbance) && !(acq.MovementWord() & kMoveMoving)) {
    flags_ &= ~kDisturbancePending;
    flags_ |= kDisturbanceSettling;
  }

  constexpr std::uint32_t kSettle = kDeliverySettling | kDisturbanceSettling | kGapRecovery |
                                    kStartupWait;
  if (flags_ & kSettle) {
    const double settle = (owner_.Config().HTMode() != 0 ? 2.0 : 6.0) * kMinute;
    if (deliveryEnd_ + 3.0 * kHour < t) flags_ &= ~kDeliverySettling;
    if (disturbanceEnd_ + settle < t) flags_ &= ~kDisturbanceSettling;
    if (gapTime_ + 2.0 * kMinute < t) flags_ &= ~kGapRecovery;
    if (startupTime_ + 30.0 * kMinute < t) flags_ &= ~kStartupWait;
    if (!(flags_ & (kSettle | kDeliveryPending | kDisturbancePending))) {
      flags_ |= kQuiet;
      quietStart_ = t;
    }
  }

  if (flags_ & kQuiet) {
    // StartSegment refuses while a linked tank is not quiet, so later evaluations try again until
    // the builder runs.
    if (!owner_.Builder().Running()) owner_.StartSegment(t);
    if (flags_ & kQuiet15) {
      if (quietStart_ + 3.0 * kHour < t) owner_.SplitSegment(t);
    } else if (quietStart_ + 15.0 * kMinute < t) {
      flags_ |= kQuiet15;
    }
  }

  // A tank without flags would skip the settling step, the one place that raises kQuiet, so the
  // first evaluation gives it a wait to run out.
  if (!initialised_) {
    startupTime_ = t;
    flags_ |= kStartupWait;
    owner_.MarkStartup(t);
    initialised_ = true;
  }

  owner_.StoredTemperature().Tick(t);
  owner_.Throughput().Tick(t);
}

// ---- TankAcquisition ----

TankAcquisition::TankAcquisition(EngineTank& owner)
    : owner_(owner),
      level_(64, 1200),
      water_(64, 1200),
      t_{TimeWindowAverage(32, 3000), TimeWindowAverage(32, 3000), TimeWindowAverage(32, 3000),
         TimeWindowAverage(32, 3000), TimeWindowAverage(32, 3000)},
      density_(32, 3000),
      vcf_(64, 6000),
      rate_(64, 500) {}

LevelSnapshot TankAcquisition::Snapshot() const {
  LevelSnapshot s;
  s.time = lastProduct_.timeUser;
  s.level = level_.Average();
  s.water = water_.Average();
  for (int k = 0; k < 5; ++k) s.t[k] = t_[k].Average();
  s.vcf = vcf_.Average();
  return s;
}

void TankAcquisition::Water(double timeSystem, double timeUser, double level) {
  water_.Add(SampleTick(timeSystem), level);
  lastWater_ = {timeSystem, timeUser, level};
  owner_.Builder().Current().water = water_.Average();
}

void TankAcquisition::Temperature(double timeSystem, double timeUser, int n, double value) {
  if (n < 1 || n > 5) return;
  t_[n - 1].Add(SampleTick(timeSystem), value);
  lastT_[n - 1] = {timeSystem, timeUser, value};
  SampleRecord& current = owner_.Builder().Current();
  current.t[n - 1] = t_[n - 1].Average();
  // Thermistor 1 alone sets the record's temperature time, in hours from the builder's origin.
  if (n == 1)
    current.temperatureHours = (timeUser - owner_.Builder().HoursOrigin()) * kHoursPerDay;
}

void TankAcquisition::Density(double timeSystem, double timeUser, double value) {
  density_.Add(SampleTick(timeSystem), value);
  lastDensity_ = {timeSystem, timeUser, value};
}

// Borrows the user time of the last thermistor 1 sample, as no time comes with the value.
void TankAcquisition::VCF(double value) { vcf_.Add(SampleTick(lastT_[0].timeUser), value); }

void TankAcquisition::Product(double timeSystem, double timeUser, double level) {
  level_.Add(SampleTick(timeSystem), level);
  // When the system clock steps back, old rates and the old sample are dropped, so no rate is
  // taken across the step.
  if (timeSystem < lastProduct_.timeSystem) {
    rate_.Clear();
    lastProduct_ = LastSample{};
  }
  // Skips the first sample and a repeated time, which would divide by zero. A rise of 0.1 cm in
  // 0.001 day gives 100 cm/day.
  if (lastProduct_.timeSystem > 0.0 && lastProduct_.timeSystem != timeSystem) {
    // cm per day
    rate_.Add(SampleTick(timeSystem),
              (level - lastProduct_.value) / (timeSystem - lastProduct_.timeSystem));
  }
  lastProduct_ = {timeSystem, timeUser, level};
  owner_.Builder().AddLevel(timeUser, level_.Average());

  const double r = rate_.Average();
  const double c = kSlowRate;
  if (r > kDeliveryRate) {
    // High counts make the next fast or slow sample count as moving at once; a quiet sample resets
    // them.
    slowCount_ = fastCount_ = 99;
    Classify(timeSystem, timeUser, kMoveRisingFast | kMoveMoving);
    return;
  }
  const double a = std::fabs(r);
  if (a > 2.0 * c) {
    ++fastCount_;
    // At 60 cm/day, above 51.84, the third such sample counts as moving; above 103.68 the first
    // does. Until then Classify is not called and the movement word stays as it was.
    if (fastCount_ >= 3 || a > 4.0 * c) {
      slowCount_ = fastCount_ = 99;
      Classify(timeSystem, timeUser, kMoveMoving);
    }
    return;
  }
  if (a > c) {
    ++slowCount_;
    if (slowCount_ >= 6 || (timeSystem - lastQuietSystem_) * 86400.0 > 40.0) {
      slowCount_ = fastCount_ = 99;
      Classify(timeSystem, timeUser, kMoveMoving);
    }
    return;
  }
  // Quiet, or no rate yet.
  lastQuietSystem_ = timeSystem;
  slowCount_ = fastCount_ = 0;
  Classify(timeSystem, timeUser, 0);
}

void TankAcquisition::Classify(double timeSystem, double timeUser, std::uint32_t word) {
  ActivityState& activity = owner_.Activity();
  // A jump of either clock, forward or back, counts as a gap. Samples that Product held back did
  // not update these times.
  if (std::fabs(timeSystem - lastLevelSystem_) > 15.0 * kMinute ||
      std::fabs(timeUser - lastLevelUser_) > 15.0 * kMinute)
    activity.Gap(timeUser);
  lastLevelSystem_ = timeSystem;
  lastLevelUser_ = timeUser;

  const std::uint32_t before = movement_;
  if ((word & kMoveRisingFast) && !(before & kMoveRisingFast))
    activity.BeginDelivery(timeUser - 120.0 * kSecond);
  else if (!(word & kMoveRisingFast) && (before & kMoveRisingFast))
    activity.EndDelivery(timeUser + 360.0 * kSecond);

  // Backdating the start cuts the segment two minutes before the movement was recognised. A
  // running pump keeps the disturbance open even when the level has come to rest.
  if ((word & kMoveMoving) && !(before & kMoveMoving))
    activity.BeginDisturbance(timeUser - 120.0 * kSecond, 120.0 * kSecond);
  else if (!(word & kMoveMoving) && (before & kMoveMoving) &&
           !(pumpStatus_ & (kPumpRunning4 | kPumpRunning8)))
    activity.EndDisturbance(timeUser);

  // Stored before Evaluate, which reads this word to decide whether a pending state may end.
  movement_ = word;
  activity.Evaluate(timeUser);
}

void TankAcquisition::TankStatus(double, double timeUser, std::uint32_t status) {
  // A rising delivery bit starts nothing here; while set, it only keeps Evaluate from ending a
  // pending delivery.
  if ((tankStatus_ & kTankDelivery) && !(status & kTankDelivery))
    owner_.Activity().EndDelivery(timeUser);
  tankStatus_ = status;
  owner_.Activity().Evaluate(timeUser);
}

void TankAcquisition::PumpStatus(double, double timeUser, std::uint32_t status) {
  ActivityState& activity = owner_.Activity();
  const std::uint32_t prev = pumpStatus_;
  auto rose = [&](std::uint32_t bit) { return (status & bit) && !(prev & bit); };
  auto fell = [&](std::uint32_t bit) { return !(status & bit) && (prev & bit); };

  if (rose(kPumpRequest))
    activity.BeginDisturbance(timeUser - 10.0 * kSecond, 120.0 * kSecond);
  else if (fell(kPumpRequest) && !(prev & (kPumpRunning4 | kPumpRunning8)))
    activity.EndDisturbance(timeUser);

  // Pump on at 12:00:00 sets the end to 12:19:50. A status at 12:05 leaves it, one at 12:10 is
  // within 10 minutes of it and moves it to 12:29:50.
  if ((status & kPumpRunning8) &&
      (rose(kPumpRunning8) || timeUser + 10.0 * kMinute > activity.DisturbanceEnd()))
    activity.BeginDisturbance(timeUser - 10.0 * kSecond, 20.0 * kMinute);
  else if (fell(kPumpRunning8) && !(prev & kPumpRunning4))
    activity.EndDisturbance(timeUser + 120.0 * kSecond);

  if ((status & kPumpRunning4) &&
      (rose(kPumpRunning4) || timeUser + 10.0 * kMinute > activity.DisturbanceEnd()))
    activity.BeginDisturbance(timeUser - 10.0 * kSecond, 20.0 * kMinute);
  else if (fell(kPumpRunning4) && !(prev & kPumpRunning8))
    activity.EndDisturbance(timeUser + 30.0 * kSecond);

  pumpStatus_ = status;
  activity.Evaluate(timeUser);
}

}  // namespace zem::sld
