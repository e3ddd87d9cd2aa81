// The power check of the supervisor thread: external power, battery and the UPS through
// the board library, with glitch filters and counters counted in passes (one a second);
// the battery-charging wait at start; the UPS power-down time. Results of every call:
// 1 power and battery good (or battery low while running), 2 start without battery,
// 3 give up, 4 battery low at start (charge it), 5 no battery, 6 all well or still within
// a tolerance. The status values (external power, UPS) are set here; "WM_POWER_NOTIFY"
// goes out with lParam 1 on battery, 0 power restored, 3 no battery, 2 battery back.
// Runs on the supervisor thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/board/Board.h"
#include "platform/os/WindowMessages.h"
#include "supervisor/InitDescription.h"
#include "supervisor/ResetSource.h"
#include "supervisor/WatchdogService.h"

namespace zem::supervisor {

enum PowerResult : int {
  kPowerGood = 1,
  kPowerStartWithoutBattery = 2,
  kPowerGiveUp = 3,
  kPowerChargeBattery = 4,
  kPowerNoBattery = 5,
  kPowerAllWell = 6,
};

inline constexpr std::uint32_t kNoBatteryMv = 5600;      // below: no battery
inline constexpr std::uint32_t kDischargedMv = 6400;     // at or below, on battery: discharged
inline constexpr std::uint32_t kLowBatteryMvSch3114 = 7600;
inline constexpr std::uint32_t kLowBatteryMvW83627 = 7100;
inline constexpr std::uint16_t kUpsTolerancePasses = 8;
inline constexpr std::uint32_t kOnBatteryPowerDownSeconds = 30;

class PowerSupervision final : public PowerDownTimer {
 public:
  struct Options {
    std::function<void(LPARAM)> notify;               // the "WM_POWER_NOTIFY" broadcast; none: not sent
    std::function<void(std::uint32_t ms)> pause;      // none: zem::os::SleepMs
  };
  PowerSupervision(SupervisorStatus& status, Options options);
  ~PowerSupervision() override;
  PowerSupervision(const PowerSupervision&) = delete;
  PowerSupervision& operator=(const PowerSupervision&) = delete;

  // The first GLOBAL section: timings, LCD brightness, START_WITHOUT_UPS; loads the
  // power-fail and no-battery counters.
  void Configure(const GlobalSection& global);
  void SetLowBatteryThreshold(std::uint32_t millivolts) { lowBatteryMv_ = millivolts; }

  int CommFail(bool startWithoutUps, bool running);
  int PowerCheck(bool startWithoutUps, bool running);
  int ChargeBattery(bool startWithoutUps);
  int SetPowerDownTime(std::uint32_t seconds, bool startWithoutUps);
  // The charge counter for the wait at start: 2 x ON_BATTERY_SYSTEM_DOWN_DELAY (s) +
  // WORK_ON_BATTERY_TIME + 360 + NOPOWER_GLITCH_TIME, as an unsigned 16-bit value.
  std::uint16_t ChargePasses() const;
  void StartCharging() { chargeCounter_ = ChargePasses(); }
  // PowerDownTimer, for the watchdog service's long groups.
  void SetPowerDownTime(int seconds) override;
  void CloseBoard();

  bool StartsWithoutUps() const { return startWithoutUps_; }
  std::uint16_t chargeCounter() const { return chargeCounter_; }
  std::uint16_t powerFailCounter() const { return powerFail_; }
  std::uint16_t noBatteryCounter() const { return noBattery_; }
  std::uint32_t lastBatteryMv() const { return lastVoltage_; }

 private:
  std::uint16_t PowerFailFull() const;
  std::uint16_t NoBatteryFull() const;
  void Notify(LPARAM lParam);

  SupervisorStatus& status_;
  Options options_;
  zem::board::BoardHandle board_ = zem::board::kNoBoard;
  bool driverErrorNotice_ = true;
  std::uint16_t upsTolerance_ = kUpsTolerancePasses;
  std::uint16_t powerFail_ = 5;
  std::uint16_t noBattery_ = 10;
  std::uint16_t chargeCounter_ = 360;
  std::uint32_t voltageLogTick_ = 0;
  std::uint32_t lastVoltage_ = 0;
  std::uint32_t lowBatteryMv_ = kLowBatteryMvSch3114;
  std::int32_t lcdBrightness_ = 100;
  bool startWithoutUps_ = false;
  GlobalSection timings_;
};

}  // namespace zem::supervisor
