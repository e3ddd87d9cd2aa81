// The module-wide settings of the tank inventory (tb_tnkmodule, tb_leakdetectex and the
// end-of-day row of tb_shifts), with their defaults. Temperatures in degrees Celsius,
// delays in minutes; no value is the quiet NaN.
#pragma once

#include <cstdint>

#include "tanks/TankSetup.h"

namespace zem::tanks {

// One timed leak test record of tb_leakdetectex.
struct LeakTestSettings {
  std::int32_t type = 0;                  // ldp_type: 1 tank, 2 volumetric
  std::int32_t rate = 0;                  // ldp_rate
  double threshold = 0.0;                 // ldp_threshold
  std::uint32_t deliveryDelay = 0;        // ldp_delay_ondelivery
  std::uint32_t activityDelay = 0;        // ldp_delay_onactivity
  std::uint32_t powerFailureDelay = 0;    // ldp_delay_onpoweroff
  std::uint32_t probeFailureDelay = 0;    // ldp_delay_onprobeoff
};

inline constexpr LeakTestSettings kDefaultTankLeakTest{1, 2, 0.37854118, 480, 30, 30, 30};
inline constexpr LeakTestSettings kDefaultVolumetricLeakTest{2, 1, 0.200626836, 720, 30, 30, 30};

struct TankUnitSettings {
  double minTemperature = -60.0;          // tmd_temp_minlimit
  double maxTemperature = 75.0;           // tmd_temp_maxlimit
  double maxTemperatureDifference = 5.0;  // tmd_temp_maxdiff
  std::int32_t referenceTemperature = 0;  // tmd_temp_ref: 1 selects 20 degrees bases
  std::uint8_t badReadingLimit = 5;       // tmd_probe_badlimit, low byte
  std::int16_t historyToUse = 5;          // tmd_dbf_history, 10 and more stored as 9
  double activityRate = 0.5;              // tmd_dbf_activityrate
  std::int16_t debounceOn = 10;           // tmd_dbf_onthreshold
  std::int16_t debounceOnWeight = 3;      // tmd_dbf_onweight
  std::int16_t debounceOff = 3;           // tmd_dbf_offthreshold
  std::int16_t debounceOffWeight = 1;     // tmd_dbf_offweight
  double measuredDensityTolerance = kNoValue;  // tmd_dens_maxdiff, published only
  LeakTestSettings tankLeakTest = kDefaultTankLeakTest;
  LeakTestSettings volumetricLeakTest = kDefaultVolumetricLeakTest;
  std::int16_t endOfDay = 0;              // minutes after midnight, 0..1439
  std::int32_t staticLeakTestClearAlarm = 0;  // never loaded
};

}  // namespace zem::tanks
