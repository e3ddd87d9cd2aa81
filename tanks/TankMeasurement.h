// TankMeasurement: the live measurement of one tank. Levels in the tank's length unit,
// volumes in its volume unit, temperatures in degrees Celsius; NaN is no value. Probe
// processing fills it; the tank's initialisation sets it up for the first probe pass.
#pragma once

#include <array>
#include <cstdint>

#include "common/TickDeadline.h"
#include "platform/time/ZemTime.h"
#include "tanks/TankSetup.h"

namespace zem::tanks {

// A tank whose probe gave no data for this long is treated as without data.
inline constexpr std::uint32_t kNoDataDeadlineMs = 60000;

inline constexpr int kThermistors = 6;        // slot 5: the bottom thermistor
inline constexpr int kDensityReadingSlots = 5;  // four further meters, then the reference meter
inline constexpr int kHistorySamples = 10;
inline constexpr int kSnapshotValues = 10;
inline constexpr int kReconciliationEvents = 6;

// DensityCheckStatus of a density meter reading.
enum DensityCheckStatus : std::uint32_t {
  kDensityAccepted = 0,
  kDensityNoReading = 1,
  kDensityNotCovered = 2,
  kDensityOutOfTolerance = 3,
  kDensityNotConvertible = 4,
  kDensityMeterError = 5,
};

struct DensityMeterReading {
  std::uint32_t status = 7;  // the meter's status code; 7 until the first reading
  double value = kNoValue;   // kg/m3 as the meter gives it
  double level = kNoValue;   // the meter's height
  double temperature = kNoValue;
  std::uint32_t errCount = 0;
  std::uint32_t measureTime = 0;
  std::uint32_t checkStatus = kDensityNoReading;
};

// One history sample, newest first in the history; `time` is when it was taken (samples
// come every minute, every 3 s while the site is closed and the tank idle).
struct HistorySample {
  float level = 0.0f;
  float waterLevel = 0.0f;
  float temperature = 0.0f;
  float grossVolume = 0.0f;
  float netVolume = 0.0f;
  ZEMTIME_CZEMTIME time;
};

// The state of one reconciliation event: its event id is non-zero while it is active.
struct ReconciliationEventState {
  std::int32_t eventId = 0;
};

struct TankMeasurement {
  double cylinderPartVolume = 0.0;
  std::uint32_t staticStatus = 0;  // 1: the probe's static data must be read
  std::array<double, kThermistors> thermistorPosition{};
  std::uint32_t numberOfFloats = 0;
  std::uint32_t numberOfThermistors = 0;
  std::uint32_t productStatus = 0;
  double rawProductLevel = kNoValue;
  double rawFineProductLevel = kNoValue;
  std::uint32_t productErrCount = 0;
  std::uint32_t productMeasureTime = 0;
  std::uint32_t waterStatus = 0;
  double rawWaterLevel = kNoValue;
  std::uint32_t waterErrCount = 0;
  std::uint32_t waterMeasureTime = 0;
  std::uint32_t temperatureStatus = 0;
  std::array<double, kThermistors> temperature{};
  std::uint32_t temperatureErrCount = 0;
  std::uint32_t temperatureMeasureTime = 0;
  std::array<DensityMeterReading, kDensityReadingSlots> densityMeter{};
  double productLevel = kNoValue;
  double fineProductLevel = kNoValue;
  double waterLevel = kNoValue;
  double productDensity = kNoValue;
  double productBaseDensity = kNoValue;
  double averageTemperature = kNoValue;
  double grossTankVolume = kNoValue;
  double waterVolume = kNoValue;
  double grossProductVolume = kNoValue;
  double netTankVolume = kNoValue;
  double netProductVolume = kNoValue;
  double productWeight = kNoValue;
  double ullage = kNoValue;
  double sales = 0.0;
  double salesCompensated = 0.0;
  std::uint8_t pumpsActive = 0;
  ZEMTIME_CZEMTIME snapshotTime;
  // ProductLevel, WaterLevel, ProductDensity, ProductBaseDensity, AverageTemperature,
  // WaterVolume, GrossProductVolume, NetProductVolume, Sales, SalesCompensated.
  std::array<double, kSnapshotValues> snapshot{};
  std::uint16_t snapshotFlags = 0;
  double configuredBaseDensity = kNoValue;
  double measuredDensity = kNoValue;
  double linearTemperatureFactor = kNoValue;
  double baseTemperature = kNoValue;
  std::uint32_t levelTrendState = 0;  // 0 idle, 1 falling, 2 rising
  std::int16_t trendScore = 0;
  std::array<HistorySample, kHistorySamples> history{};
  std::uint32_t lpgCurve = 11;
  std::uint8_t secondCycle = 0;
  WindowTickDeadline noDataDeadline;  // restarted with kNoDataDeadlineMs
  std::array<ReconciliationEventState, kReconciliationEvents> reconciliation{};
  std::uint8_t lldActivity = 0;
  double lowestGoodTemperature = kNoValue;
  double measuredAefDensity = kNoValue;
  double aefTemperature = kNoValue;
  WindowTickDeadline historyDeadline;
  WindowTickDeadline stateSaveDeadline;
  // Bit 0: probe capability 0x2; bit 1: probe capability 0x4; bit 31: not yet read.
  std::uint32_t capability = 0x80000000u;
};

}  // namespace zem::tanks
