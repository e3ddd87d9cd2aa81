// Delivery measurement, daily throughput and the six-hourly stored product temperature.
#pragma once

#include <vector>

#include "sldengine/Fit.h"
#include "sldengine/TankConfig.h"
#include "sldengine/WindowAverage.h"

namespace zem::sld {

class EngineTank;

// Per-day totals over the last 31 days; tick = whole day number.
class DayTotals {
 public:
  DayTotals() : ring_(32, 31) {}
  void AddDay(int day, double value);
  double Average() const { return ring_.Average(); }
  std::vector<TimeWindowAverage::Entry> Entries() const { return ring_.Entries(); }
  void Clear() { ring_.Clear(); }

 private:
  TimeWindowAverage ring_;
};

struct DeliveryResult {
  double endTime = 0.0;
  double gross = 0.0;
  double net = 0.0;
  double temperature = 0.0;  // of the delivered product
  double ratio = 0.0;        // gross / volume before
  double temperatureRise = 0.0;
  double duration = 0.0;  // days
};

class DeliveryTracker {
 public:
  static constexpr double kMinimumGross = 200.0;  // litres
  static constexpr double kMinimumRatio = 0.05;

  explicit DeliveryTracker(EngineTank& owner) : owner_(owner) {}

  void Begin();   // start snapshot, unless already in a delivery
  void End();     // end snapshot and measurement, when in a delivery
  void Accept();  // lead or ungrouped tank: accept the group's delivery or not
  void MarkStartup(double t) { lastAccepted_.endTime = t; }

  bool InDelivery() const { return inDelivery_; }
  const LevelSnapshot& StartSnapshot() const { return start_; }
  const LevelSnapshot& EndSnapshot() const { return end_; }
  const DeliveryResult& Current() const { return current_; }
  DeliveryResult& Current() { return current_; }
  const DeliveryResult& LastAccepted() const { return lastAccepted_; }
  DeliveryResult& LastAccepted() { return lastAccepted_; }
  DayTotals& DeliveriesPerDay() { return deliveriesPerDay_; }
  DayTotals& VolumePerDay() { return volumePerDay_; }
  const DayTotals& DeliveriesPerDay() const { return deliveriesPerDay_; }
  const DayTotals& VolumePerDay() const { return volumePerDay_; }

 private:
  EngineTank& owner_;
  DayTotals deliveriesPerDay_;
  DayTotals volumePerDay_;
  bool inDelivery_ = false;
  LevelSnapshot start_;
  LevelSnapshot end_;
  DeliveryResult current_;
  DeliveryResult lastAccepted_;
};

class ThroughputTracker {
 public:
  explicit ThroughputTracker(EngineTank& owner) : owner_(owner) {}
  void Tick(double t);
  void AddDelivered(double v) { delivered_ += v; }

  int SnapshotDay() const { return snapshotDay_; }
  double SnapshotVolume() const { return snapshotVolume_; }
  double Delivered() const { return delivered_; }
  DayTotals& DailyDispensed() { return dispensed_; }
  // The snapshot as a saved state gives it back.
  void Restore(int day, double volume, double delivered) {
    snapshotDay_ = day, snapshotVolume_ = volume, delivered_ = delivered;
  }
  const DayTotals& DailyDispensed() const { return dispensed_; }

 private:
  EngineTank& owner_;
  DayTotals dispensed_;
  int snapshotDay_ = 0;
  double snapshotVolume_ = 0.0;
  double delivered_ = 0.0;
};

class StoredTemperatureTracker {
 public:
  static constexpr std::size_t kMaxTemperatures = 20;
  explicit StoredTemperatureTracker(EngineTank& owner) : owner_(owner) {}
  void Tick(double t);

  const RegressionSummary& Summary() const { return summary_; }
  RegressionSummary& Summary() { return summary_; }
  double LastSampleTime() const { return lastSample_; }
  void SetLastSampleTime(double t) { lastSample_ = t; }
  const std::vector<double>& Temperatures() const { return temperatures_; }
  // A saved temperature, appended as the newest; the oldest goes beyond kMaxTemperatures.
  void AppendSaved(double temperature);

 private:
  void Refit();

  EngineTank& owner_;
  RegressionSummary summary_;
  double lastSample_ = 0.0;
  std::vector<double> temperatures_;
};

}  // namespace zem::sld
