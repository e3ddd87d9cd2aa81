/*
 * Turns a tank's level snapshots into delivery results, daily totals and a short history of
 * product temperatures. A delivery runs through Begin, End and Accept, and each tank of a group
 * must have had its End before the driving tank's Accept judges them together. Accept hands the
 * delivered volume to the throughput tracker, whose next daily balance uses it up. The delivery
 * times also hold back temperature sampling.
 */
#include "sldengine/Trackers.h"

#include <cmath>

#include "sldengine/EngineTank.h"

namespace zem::sld {

// ---- DayTotals ----

void DayTotals::AddDay(int day, double value) {
  // A day's value joins the newest entry, or opens a new one after zeros for the days between, so
  // that the average runs over days, not events. With newest day 100, a value for day 103 first
  // adds zeros for 101 and 102. An earlier day, or a jump of 32 days or more, starts the ring
  // again.
  if (std::isnan(value)) return;
  const auto tick = static_cast<std::uint32_t>(day);
  if (!ring_.Empty()) {
    const auto newest = static_cast<std::int64_t>(ring_.Newest().tick);
    if (newest == day) {
      ring_.AddToNewest(value);
      return;
    }
    if (newest < day && day - newest < 32) {
      for (std::int64_t d = newest + 1; d < day; ++d) ring_.Add(static_cast<std::uint32_t>(d), 0.0);
      ring_.Add(tick, value);
      return;
    }
    ring_.Clear();
  }
  ring_.Add(tick, value);
}

// ---- DeliveryTracker ----

void DeliveryTracker::Begin() {
  if (inDelivery_) return;
  start_ = owner_.Acquisition().Snapshot();
  inDelivery_ = true;
}

// Without a rise in volume, or with a NaN volume, the result keeps only its end time and zeros,
// which Accept then turns down.
void DeliveryTracker::End() {
  if (!inDelivery_) return;
  end_ = owner_.Acquisition().Snapshot();
  inDelivery_ = false;
  current_ = DeliveryResult{};
  current_.endTime = end_.time;
  const double v0 = owner_.LevelToGrossVolume(start_.level, start_.water);
  const double v1 = owner_.LevelToGrossVolume(end_.level, end_.water);
  const double t0 = owner_.ProductTemperature(start_);
  const double t1 = owner_.ProductTemperature(end_);
  if (!(v1 > v0)) return;
  current_.gross = v1 - v0;
  current_.net = v1 * end_.vcf - v0 * start_.vcf;
  if (current_.net < 0.0) current_.net = 0.0;
  current_.ratio = v0 > 0.0 ? current_.gross / v0 : 0.0;
  // Heat balance of the mix: 1000 l at 10 degrees becoming 3000 l at 14 gives (42000 - 10000) /
  // 2000 = 16 for the delivered product, a rise of 6.
  current_.temperature = (t1 * v1 - t0 * v0) / current_.gross;
  current_.temperatureRise = current_.temperature - t0;
  const double duration = end_.time - start_.time;
  current_.duration = duration > 0.0 ? duration : 0.0;
}

void DeliveryTracker::Accept() {
  if (!owner_.DrivesGroup()) return;
  EngineTank* tanks[3] = {&owner_, owner_.Links()[0], owner_.Links()[1]};
  bool counts = true;
  for (EngineTank* t : tanks) {
    if (!t) continue;
    const DeliveryResult& r = t->Delivery().Current();
    // One tank below a limit rejects the delivery for the whole group.
    counts = counts && r.gross > kMinimumGross && r.ratio > kMinimumRatio && r.duration > 0.0;
  }
  if (counts) {
    const int day = static_cast<int>(std::trunc(current_.endTime));
    for (EngineTank* t : tanks) {
      if (!t) continue;
      DeliveryTracker& d = t->Delivery();
      d.deliveriesPerDay_.AddDay(day, 1.0);
      d.volumePerDay_.AddDay(day, d.current_.gross);
      d.lastAccepted_ = d.current_;
      // Net falls back to gross when it is NaN or was held at 0.
      const double net = d.current_.net;
      t->Throughput().AddDelivered(std::isnan(net) || !(net > 0.0) ? d.current_.gross : net);
    }
  }
  // Cleared whether accepted or not, so a second Accept finds zeros and counts nothing twice.
  for (EngineTank* t : tanks)
    if (t) t->Delivery().current_ = DeliveryResult{};
}

// ---- ThroughputTracker ----

void ThroughputTracker::Tick(double t) {
  if (!owner_.Activity().Has(kQuiet)) return;
  const double dayStart = std::trunc(t);
  const int day = static_cast<int>(dayStart);
  // The hour is cut to a whole number, so the snapshot is taken before 04:00, on the first quiet
  // tick of a day.
  if (static_cast<int>((t - dayStart) * 24.0) > 3) return;
  if (day == snapshotDay_) return;
  const TankAcquisition& acq = owner_.Acquisition();
  double v = owner_.LevelToGrossVolume(acq.LevelAverage(), acq.WaterAverage());
  const double vcf = acq.VcfAverage();
  if (!std::isnan(vcf)) v *= vcf;
  // Day 0 means no snapshot yet: the first one only sets the base.
  if (snapshotDay_ == 0) {
    snapshotVolume_ = v;
    snapshotDay_ = day;
    return;
  }
  snapshotDay_ = day;
  // From 10000 l to 8000 l with 5000 l delivered gives 7000 l dispensed. After missed days the
  // whole amount falls on the latest day.
  dispensed_.AddDay(day, snapshotVolume_ - v + delivered_);
  snapshotVolume_ = v;
  delivered_ = 0.0;
  // Days without deliveries count as well.
  owner_.Delivery().DeliveriesPerDay().AddDay(day, 0.0);
  owner_.Delivery().VolumePerDay().AddDay(day, 0.0);
}

// ---- StoredTemperatureTracker ----

void StoredTemperatureTracker::Tick(double t) {
  const SegmentBuilder& builder = owner_.Builder();
  // Until the first sample, the running segment's temperature stands in as the mean. Setting the
  // time to 1.0 ends this seeding, yet leaves the six-hour wait below long past.
  if (lastSample_ == 0.0 && builder.Running() &&
      !std::isnan(builder.Record().initialTemperature)) {
    summary_.mean = builder.Record().initialTemperature;
    lastSample_ = 1.0;
  }
  const double lastDelivery = owner_.Delivery().LastAccepted().endTime;
  // The absolute difference lets sampling go on after the clock is set back.
  if (!(std::fabs(t - lastSample_) >= 6.0 * kHour)) return;
  if (!(t < lastDelivery || t >= lastDelivery + 6.0 * kHour)) return;
  const double temperature = owner_.ProductTemperature(owner_.Acquisition().Snapshot());
  if (std::isnan(temperature)) return;
  temperatures_.push_back(temperature);
  if (temperatures_.size() > kMaxTemperatures) temperatures_.erase(temperatures_.begin());
  Refit();
  lastSample_ = t;
}

// Leaves the summary as it is, since only Tick refits.
void StoredTemperatureTracker::AppendSaved(double temperature) {
  temperatures_.push_back(temperature);
  if (temperatures_.size() > kMaxTemperatures) temperatures_.erase(temperatures_.begin());
}

// x is the position in the list, so the slope is per sample, not per day.
void StoredTemperatureTracker::Refit() {
  LeastSquaresFit fit;
  fit.Reserve(temperatures_.size());
  for (std::uint32_t i = 0; i < temperatures_.size(); ++i) fit.Add(i, i, temperatures_[i]);
  fit.ComputeStatistics();
  fit.Summarize(summary_);
}

}  // namespace zem::sld
