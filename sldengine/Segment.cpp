/*
 * Collects the samples of one quiet period and fills the starting values of its record. Start
 * opens the segment and AddLevel appends to it until Truncate or Split closes it; Split also sets
 * aside the samples after the cut, which Continue turns into the next segment. Current() is the
 * template for the next sample: its temperatures, water and VCF are copied into each one, while
 * AddLevel supplies time and level. Prepare then derives initial volume, temperature and expansion
 * from the samples and the tank's last accepted delivery.
 */
#include "sldengine/Segment.h"

#include <algorithm>
#include <cmath>

#include "sldengine/EngineTank.h"

namespace zem::sld {

LevelSnapshot SampleRecord::Snapshot() const {
  LevelSnapshot s;
  s.time = time;
  s.level = level;
  s.water = water;
  s.t = t;
  s.vcf = vcf;
  return s;
}

double SegmentRecord::Duration() const {
  // A NaN difference also fails the test and gives 0.
  const double d = endTime - startTime;
  return d > 0.0 ? d : 0.0;
}

std::int32_t SegmentRecord::LengthSeconds() const {
  return static_cast<std::int32_t>(Duration() * kSecondsPerDay);
}

SegmentBuilder::SegmentBuilder(EngineTank& owner) : owner_(owner) {
  samples_.reserve(kReservedSamples);
}

void SegmentBuilder::Clear(bool keepCarryOver) {
  record_ = SegmentRecord{};
  running_ = false;
  prepared_ = false;
  finished_ = false;
  hoursOrigin_ = 0.0;
  firstUsable_ = 0;
  firstUsableTime_ = lastUsableTime_ = 0.0;
  samples_.clear();
  if (!keepCarryOver) carryOver_.clear();
  fit_.Clear();
}

void SegmentBuilder::Reset() { Clear(false); }

void SegmentBuilder::Start(double t, int id) {
  Reset();
  record_.id = id;
  record_.startTime = t;
  hoursOrigin_ = t;
  running_ = true;
  const TankAcquisition& acq = owner_.Acquisition();
  // The template must be filled before AddLevel, which stores a copy of it as the first sample.
  current_ = SampleRecord{};
  current_.water = acq.WaterAverage();
  for (int k = 0; k < 5; ++k) current_.t[k] = acq.TemperatureAverage(k + 1);
  current_.vcf = acq.VcfAverage();
  current_.temperatureHours = 0.0;
  AddLevel(t, acq.LevelAverage());
}

void SegmentBuilder::TakeInitialFrom(const SampleRecord& s) {
  record_.initialLevel = s.level;
  record_.initialWater = s.water;
  record_.initialTemperature = owner_.ProductTemperature(s.Snapshot());
  record_.initialTemperatureCopy = record_.initialTemperature;
}

void SegmentBuilder::TrackLevelRange(double level) {
  RegressionSummary& l = record_.level;
  if (std::isnan(l.minimum) || level < l.minimum) l.minimum = level;
  if (std::isnan(l.maximum) || level > l.maximum) l.maximum = level;
}

void SegmentBuilder::AddLevel(double t, double level) {
  if (!running_) return;
  // Negated so that a repeated, earlier or NaN time is dropped along with samples 30 seconds or
  // less apart.
  if (!samples_.empty() &&
      !((t - samples_.back().time) * kSecondsPerDay > kMinimumIntervalSeconds))
    return;
  current_.time = t;
  current_.level = level;
  current_.levelHours = (t - hoursOrigin_) * kHoursPerDay;
  samples_.push_back(current_);
  record_.endTime = t;
  record_.numberOfSamples = static_cast<int>(samples_.size());
  if (samples_.size() == 1) TakeInitialFrom(samples_.front());
  TrackLevelRange(level);
}

void SegmentBuilder::Truncate(double t) {
  if (!running_) return;
  record_.endTime = t;
  std::erase_if(samples_, [t](const SampleRecord& s) { return s.time > t; });
  record_.numberOfSamples = static_cast<int>(samples_.size());
  running_ = false;
}

void SegmentBuilder::Split(double cut) {
  if (!running_) return;
  carryOver_.clear();
  carryOrigin_ = cut;
  if (!samples_.empty()) {
    // Carried hours are rebased to the cut. With the origin at day 10.0 and the cut at 10.5 the
    // shift is 12, so a sample at 15 hours becomes 3.
    const double shift = (cut - hoursOrigin_) * kHoursPerDay;
    for (const SampleRecord& s : samples_) {
      if (!(s.time > cut)) continue;
      SampleRecord moved = s;
      moved.levelHours -= shift;
      moved.temperatureHours -= shift;
      carryOver_.push_back(moved);
    }
  }
  // Must follow the copying, because Truncate erases the samples after the cut. A sample exactly
  // at the cut stays in this segment.
  Truncate(cut);
}

void SegmentBuilder::Continue(int id) {
  Clear(true);
  // One sample is not enough to continue from; the builder is then left empty and not running.
  if (carryOver_.size() <= 1) {
    carryOver_.clear();
    return;
  }
  samples_ = std::move(carryOver_);
  carryOver_.clear();
  record_.id = id;
  record_.startTime = samples_.front().time;
  hoursOrigin_ = carryOrigin_;
  record_.endTime = samples_.back().time;
  record_.numberOfSamples = static_cast<int>(samples_.size());
  TakeInitialFrom(samples_.front());
  for (const SampleRecord& s : samples_) TrackLevelRange(s.level);
  running_ = true;
  // Later samples go on with the last carried temperatures, water and VCF until these are updated.
  current_ = samples_.back();
}

void SegmentBuilder::SetFirstUsable(std::size_t index) {
  firstUsable_ = index;
  if (index < samples_.size()) {
    firstUsableTime_ = samples_[index].time;
    lastUsableTime_ = samples_.back().time;
  }
}

void SegmentBuilder::Prepare(bool force) {
  if (prepared_ && !force) return;
  prepared_ = true;
  SegmentRecord& r = record_;
  // A forced call recomputes the initial values but keeps the delivery values already in the
  // record.
  if (!force) {
    const DeliveryResult& last = owner_.Delivery().LastAccepted();
    // A delivery that did not end before the segment started counts as 0.125 days, that is 3
    // hours, ago.
    r.timeSinceDelivery = last.endTime < r.startTime ? r.startTime - last.endTime : 0.125;
    r.deliveryRatio = last.ratio;
    r.deliveryTemperatureRise = last.temperatureRise;
    double sum = last.temperatureRise;
    // Starts at 1 for this tank, so the mean is defined without links; rises of 6, 3 and 0 give 3.
    int count = 1;
    for (EngineTank* t : owner_.Links()) {
      if (!t) continue;
      sum += t->Delivery().LastAccepted().temperatureRise;
      ++count;
    }
    r.groupTemperatureRise = sum / count;
  }
  if (samples_.size() < 2) return;
  const SampleRecord& first = samples_[std::min(firstUsable_, samples_.size() - 1)];
  LevelVolumeTable& conversion = owner_.Conversion();
  r.initialWater = first.water;
  r.initialGrossVolume = owner_.LevelToGrossVolume(r.initialLevel, r.initialWater);
  r.submergedThermistors = owner_.CoveredThermistorCount(r.initialLevel);
  r.initialFractionCapacity = r.initialGrossVolume / conversion.FullVolume();
  r.initialFractionHeight = r.initialLevel / conversion.FullLevel();
  r.initialVcf = first.vcf;
  LevelSnapshot snapshot = first.Snapshot();
  snapshot.water = kNaN;
  snapshot.vcf = 1.0;
  r.initialTemperature = owner_.ProductTemperature(snapshot);
  r.initialTemperatureCopy = r.initialTemperature;
  if (std::isnan(r.averageTemperature.mean)) r.averageTemperature.mean = r.initialTemperature;
  const double reference = owner_.Density().referenceTemperature;
  const double temperature = r.initialTemperature;
  const double vcf = r.initialVcf;
  // Needs a VCF below 1 above the reference temperature, or above 1 below it. At 25 with reference
  // 15 and VCF 0.99 the coefficient is 0.001. Other pairs, including equal temperatures that would
  // divide by zero, give 0.
  if ((temperature > reference && vcf < 1.0) || (temperature < reference && vcf > 1.0))
    r.expansionCoefficient = (vcf - 1.0) / (reference - temperature);
  else
    r.expansionCoefficient = 0.0;
}

}  // namespace zem::sld
