// A tank's configuration record, as the tank set-up loads it from the tank query and
// the tank's correction-table, density-meter, leak-test and threshold rows.
//
// Units: lengths in the system's one length unit, volumes in its one volume unit,
// temperatures in degrees Celsius, durations of the leak-test schedule and the delivery
// timers in minutes, alarm-threshold delays in seconds. "No value" is the quiet NaN.
// "Y"/"N" flag columns are held as 1 or 0.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>

namespace zem::tanks {

inline constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

inline constexpr int kMaxCorrectionNodes = 2000;
inline constexpr int kDensityMeterSlots = 4;
inline constexpr int kAlarmThresholdSlots = 10;

// One node of the tank's correction table (levels rising).
struct CorrectionNode {
  float level = 0.0f;               // tct_level
  double tableVolume = 0.0;         // tct_volume
  double theoreticalVolume = 0.0;   // shape volume at the level; filled by PrepareCorrectionTable
};

// One alarm threshold slot; value NaN means the slot is not in use.
struct TankThreshold {
  double value = kNoValue;   // thd_value
  double hysteresis = 0.0;   // thd_histeresis
  std::int32_t onDelay = 0;  // thd_ondelay, seconds
  std::int32_t offDelay = 0; // thd_offdelay, seconds
  std::int32_t flags = 0;    // thd_flags
};

// Order of the alarm threshold slots, by threshold class.
enum AlarmThresholdSlot : int {
  kSlotLowTemperature = 0,   // class 1
  kSlotHighTemperature,      // class 2
  kSlotBadProduct,           // class 21
  kSlotWaterHigh,            // class 4
  kSlotWaterHighHigh,        // class 5
  kSlotProductLowLow,        // class 6
  kSlotProductLow,           // class 7
  kSlotProductHigh,          // class 8
  kSlotProductOverfill,      // class 9
  kSlotWaterDetected,        // class 22
};

// Tank shape codes (tnk_shp_type).
enum TankShape : std::int32_t {
  kShapeLinear = 0,
  kShapeFlatEnds = 1,
  kShapeHemisphericalEnds = 2,
  kShapeDishedEnds = 3,
  kShapeNone = 4,
};

struct TankSetup {
  std::int32_t serial = 0;                  // tnk_serialize
  std::int32_t group = 0;                   // tnk_groupid, 0 = none
  std::string name;                         // tnk_name
  std::int32_t product = 0;                 // tnk_productid
  std::string productName;                  // prd_name
  std::int32_t useBottomThermistor = 0;     // tnk_use_bttm
  std::int32_t waterFloatType = 0;          // tnk_wtr_float
  std::int32_t calibrationMode = 0;         // tnk_acr_mode: strapping chart learned and used
  double productOffset = 0.0;               // tnk_prd_offset
  double waterOffset = 0.0;                 // tnk_wtr_offset
  double productDensity = kNoValue;         // tnk_prd_density, in one of the density forms
  double densityTemperature = kNoValue;     // tnk_prd_dty_temp
  std::int32_t glassHydrometer = 0;         // tnk_prd_dty_hydrometer
  std::int32_t shape = kShapeLinear;        // tnk_shp_type
  double diameter = 0.0;                    // tnk_shp_diameter (tank height for levels)
  double maxVolume = 0.0;                   // tnk_shp_capacity
  double safeVolume = 0.0;                  // tnk_safecapacity
  double endsRadius = 0.0;                  // tnk_shp_radius (dish radius of shape 3)
  std::array<CorrectionNode, kMaxCorrectionNodes> correctionTable{};
  std::int16_t correctionNodeCount = 0;
  double minDeliveryThreshold = 0.0;        // class 10 thd_value
  double endDeliveryThreshold = 0.0;        // class 12 thd_value
  std::int16_t stableDeliveryTimer = 0;     // class 12 thd_offdelay, minutes
  std::int16_t unstableDeliveryTimer = 0;   // class 11 thd_offdelay, minutes
  std::array<std::uint32_t, kDensityMeterSlots> densityMeters{};  // dty_addr, 0 = empty
  std::array<TankThreshold, kAlarmThresholdSlots> alarmThresholds{};
  double timedLeakTestVolume = kNoValue;        // type 1 ldp_volume_pc, percent
  double volumetricLeakTestVolume = kNoValue;   // type 2 ldp_volume_pc, percent
  std::uint32_t autoTestType = 0;               // 11 or 0
  std::uint32_t testInterval = 0;               // minutes
  std::uint32_t longestInterval = 0;            // minutes
  std::int16_t autoTestDuration = 0;            // type 4 ldp_duration, minutes
  double autoTestVolume = kNoValue;             // type 4 ldp_volume_pc, percent
  std::int16_t calibrationSegments = 45;        // tnk_acr_segments, at most 45
  std::int16_t firstSegment = 0;                // tnk_acr_bgn_segment
  std::int16_t lastSegment = 0;                 // tnk_acr_end_segment
  std::int16_t maxCycles = 0;                   // tnk_acr_max_cycles
  std::int16_t requiredCycles = 0;              // tnk_acr_req_cycles
  double evaporation = 0.0;                     // tnk_prd_evap
  double thresholdClass13 = 0.0;                // hourly gain (test vend)
  double thresholdClass16 = 0.0;                // loss-rate alarm
  double thresholdClass14 = 0.0;                // hourly loss
  double thresholdClass15 = 0.0;                // loss-rate warning
  std::int16_t uncertaintyRange = 0;            // tnk_acr_uncc_range, hours
  std::int16_t timedLeakTestDuration = 0;       // type 1 ldp_duration, minutes
  std::int16_t volumetricLeakTestDuration = 0;  // type 2 ldp_duration, minutes
  double thresholdClass17 = 0.0;
  double thresholdClass18 = 0.0;                // day reconciliation threshold, percent
  double thresholdClass18Hysteresis = 0.0;      // fixed day volume
  std::uint32_t thresholdClass18Flags = 0;
  double densityTolerance = 30.0;               // class 19, percent
  double productCoefficient = kNoValue;         // tnk_prd_cte, per degree
  std::int16_t productType = 0;                 // ptp_type: 1 = fixed-coefficient product
  std::uint32_t thresholdClass20Flags = 0;      // bit 0: tank-down alarm
  double expansionCoefficient = kNoValue;       // tnk_clc_tec x 0.000001, per degree
  std::int32_t referenceChart = 0;              // tnk_ref_chart: always the reference chart
  std::uint32_t referenceDensityMeter = 0;      // dty_addr of the reference meter, 0 = none
  std::int32_t tankMode = 0;                    // tnk_mode bits
};

}  // namespace zem::tanks
