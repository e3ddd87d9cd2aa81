// Sample acquisition: sliding averages of every measured quantity, the level movement
// classification, and the activity state that decides when a tank is quiet.
#pragma once

#include <array>
#include <cstdint>

#include "sldengine/Fit.h"
#include "sldengine/TankConfig.h"
#include "sldengine/WindowAverage.h"

namespace zem::sld {

class EngineTank;

// Activity flags (also what the engine reports as a tank's state).
enum ActivityFlag : std::uint32_t {
  kDeliveryPending = 0x01,
  kDisturbancePending = 0x02,  // pump running or level moving
  kDeliverySettling = 0x04,
  kDisturbanceSettling = 0x08,
  kQuiet = 0x10,  // a segment may run
  kGapRecovery = 0x20,
  kStartupWait = 0x40,
  kQuiet15 = 0x80,  // quiet for at least 15 minutes
};

// Level movement word.
enum MovementBit : std::uint32_t {
  kMoveRisingFast = 0x04,
  kMoveMoving = 0x40,
};

// Tank status bits read by the engine.
enum TankStatusBit : std::uint32_t {
  kTankDelivery = 0x04,
  kTankDisturbance = 0x40,
};

// Pump status bits read by the engine.
enum PumpStatusBit : std::uint32_t {
  kPumpRequest = 0x02,
  kPumpRunning4 = 0x04,
  kPumpRunning8 = 0x08,
};

inline constexpr double kSecond = 1.0 / 86400.0;  // in days
inline constexpr double kMinute = 60.0 * kSecond;
inline constexpr double kHour = 3600.0 * kSecond;

class ActivityState {
 public:
  explicit ActivityState(EngineTank& owner) : owner_(owner) {}

  void BeginDelivery(double t);
  void EndDelivery(double t) { deliveryEnd_ = t; }
  void BeginDisturbance(double start, double duration);
  void EndDisturbance(double t) { disturbanceEnd_ = t + 30.0 * kSecond; }
  void Gap(double t);
  void Evaluate(double t);

  std::uint32_t Flags() const { return flags_; }
  bool Has(std::uint32_t f) const { return (flags_ & f) != 0; }
  bool Initialised() const { return initialised_; }
  double DisturbanceStart() const { return disturbanceStart_; }
  double DisturbanceEnd() const { return disturbanceEnd_; }
  double DeliveryStart() const { return deliveryStart_; }
  double DeliveryEnd() const { return deliveryEnd_; }
  double StartupTime() const { return startupTime_; }
  double GapTime() const { return gapTime_; }
  double QuietStart() const { return quietStart_; }
  void SetQuietStart(double t) { quietStart_ = t; }
  double CurrentTime() const { return currentTime_; }

 private:
  EngineTank& owner_;
  double disturbanceStart_ = 0.0, disturbanceEnd_ = 0.0;
  double deliveryStart_ = 0.0, deliveryEnd_ = 0.0;
  double startupTime_ = 0.0, gapTime_ = 0.0, quietStart_ = 0.0, currentTime_ = 0.0;
  std::uint32_t flags_ = 0;
  bool initialised_ = false;
};

struct LastSample {
  double timeSystem = 0.0;
  double timeUser = 0.0;
  double value = kNaN;
};

class TankAcquisition {
 public:
  // Level rate limits in cm/day: slow, fast (2x) and very fast (4x); above kDeliveryRate
  // the level is rising fast enough to be a delivery.
  static constexpr double kSlowRate = 25.919999999999995;
  static constexpr double kDeliveryRate = 504.0;

  explicit TankAcquisition(EngineTank& owner);

  void Product(double timeSystem, double timeUser, double level);
  void Water(double timeSystem, double timeUser, double level);
  void Temperature(double timeSystem, double timeUser, int n, double value);
  void Density(double timeSystem, double timeUser, double value);
  void VCF(double value);
  void TankStatus(double timeSystem, double timeUser, std::uint32_t status);
  void PumpStatus(double timeSystem, double timeUser, std::uint32_t status);

  double LevelAverage() const { return level_.Average(); }
  double WaterAverage() const { return water_.Average(); }
  double TemperatureAverage(int n) const { return t_[n - 1].Average(); }
  double DensityAverage() const { return density_.Average(); }
  double VcfAverage() const { return vcf_.Average(); }
  double LevelRateAverage() const { return rate_.Average(); }
  // Current averages stamped with the TimeUser of the last product sample.
  LevelSnapshot Snapshot() const;

  const LastSample& LastProduct() const { return lastProduct_; }
  const LastSample& LastWater() const { return lastWater_; }
  const LastSample& LastTemperature(int n) const { return lastT_[n - 1]; }
  const LastSample& LastDensity() const { return lastDensity_; }
  std::uint32_t TankStatusWord() const { return tankStatus_; }
  std::uint32_t PumpStatusWord() const { return pumpStatus_; }
  std::uint32_t MovementWord() const { return movement_; }

 private:
  void Classify(double timeSystem, double timeUser, std::uint32_t word);

  EngineTank& owner_;
  TimeWindowAverage level_;
  TimeWindowAverage water_;
  std::array<TimeWindowAverage, 5> t_;
  TimeWindowAverage density_;
  TimeWindowAverage vcf_;
  TimeWindowAverage rate_;
  LastSample lastProduct_, lastWater_, lastDensity_;
  std::array<LastSample, 5> lastT_;
  std::uint32_t tankStatus_ = 0, pumpStatus_ = 0, movement_ = 0;
  double lastLevelSystem_ = 0.0, lastLevelUser_ = 0.0;
  double lastQuietSystem_ = 0.0;
  std::int32_t slowCount_ = 0, fastCount_ = 0;
};

}  // namespace zem::sld
