#include "supervisor/PowerSupervision.h"

#include "platform/log/Log.h"
#include "platform/os/Clock.h"
#include "platform/os/Tick.h"
#include "supervisor/SupervisorLog.h"

namespace zem::supervisor {

namespace {
constexpr std::uint32_t kOpenSettleMs = 2000;
constexpr std::uint32_t kVoltageLogMs = 5000;
}  // namespace

PowerSupervision::PowerSupervision(SupervisorStatus& status, Options options)
    : status_(status), options_(std::move(options)) {
  if (!options_.pause) options_.pause = [](std::uint32_t ms) { zem::os::SleepMs(ms); };
}

PowerSupervision::~PowerSupervision() { CloseBoard(); }

void PowerSupervision::Configure(const GlobalSection& global) {
  timings_ = global;
  lcdBrightness_ = global.lcdBrightness;
  startWithoutUps_ = global.StartsWithoutUps();
  powerFail_ = PowerFailFull();
  noBattery_ = NoBatteryFull();
}

std::uint16_t PowerSupervision::PowerFailFull() const {
  return static_cast<std::uint16_t>(timings_.noPowerGlitchTime + timings_.workOnBatteryTime);
}

std::uint16_t PowerSupervision::NoBatteryFull() const {
  return static_cast<std::uint16_t>(timings_.noBatteryGlitchTime + timings_.workWithNoBatteryTime);
}

std::uint16_t PowerSupervision::ChargePasses() const {
  return static_cast<std::uint16_t>(2 * timings_.onBatterySystemDownDelay + timings_.workOnBatteryTime + 360 +
                                    timings_.noPowerGlitchTime);
}

void PowerSupervision::Notify(LPARAM lParam) {
  if (options_.notify) options_.notify(lParam);
}

void PowerSupervision::CloseBoard() {
  if (board_ == zem::board::kNoBoard) return;
  BoardClose(board_);
  board_ = zem::board::kNoBoard;
}

int PowerSupervision::CommFail(bool startWithoutUps, bool running) {
  if (startWithoutUps) return running ? kPowerAllWell : kPowerStartWithoutBattery;
  if (upsTolerance_ == 0) return kPowerGiveUp;
  --upsTolerance_;
  return kPowerAllWell;
}

int PowerSupervision::PowerCheck(bool startWithoutUps, bool running) {
  const bool s = startWithoutUps;
  const bool r = running;
  if (board_ == zem::board::kNoBoard) {
    board_ = BoardOpen();
    if (board_ == zem::board::kNoBoard) {
      if (driverErrorNotice_) {
        driverErrorNotice_ = false;
        Log(LOG_PRI_ERR, "Tavboard.dll driver error.");
        voltageLogTick_ = 0;
      }
      return CommFail(s, r);
    }
    options_.pause(kOpenSettleMs);
    // The handle stays open when the LCD refuses: the open is not repeated.
    if (LcdSetPower(board_, 1) != 0 || LcdSetBacklight(board_, 1) != 0 ||
        LcdSetBrightness(board_, static_cast<std::uint32_t>(lcdBrightness_)) != 0)
      return CommFail(s, r);
  }
  std::uint32_t state = 0;
  if (UpsGetState(board_, &state) != 0) return CommFail(s, r);
  const std::uint16_t workOnBattery = static_cast<std::uint16_t>(timings_.workOnBatteryTime);
  if (state == 2) {
    status_.externalPower.Set(EXT_PWR_BROKEN);
    upsTolerance_ = kUpsTolerancePasses;
    if (powerFail_ == PowerFailFull()) voltageLogTick_ = GetTickCount();
    if (!r) return kPowerGiveUp;
    SetPowerDownTime(kOnBatteryPowerDownSeconds, s);
    if (GetTickCount() - voltageLogTick_ > kVoltageLogMs) {
      voltageLogTick_ = GetTickCount();
      if (UpsGetBatteryVoltage(board_, &lastVoltage_) != 0) return CommFail(s, r);
      Log(LOG_PRI_INFO, "Battery voltage: %d mV", static_cast<int>(lastVoltage_));
    }
    if (powerFail_ == workOnBattery) {
      Log(LOG_PRI_WARNING, "System is working on battery");
      Notify(1);
      --powerFail_;
      return kPowerAllWell;
    }
    if (powerFail_ != 0 && lastVoltage_ > kDischargedMv) {
      --powerFail_;
      return kPowerAllWell;
    }
    if (lastVoltage_ < kDischargedMv)
      Log(LOG_PRI_WARNING, "Battery is discharged (%d mV). System will be closed.", static_cast<int>(lastVoltage_));
    return kPowerGiveUp;
  }
  if (powerFail_ < workOnBattery) {
    Log(LOG_PRI_NOTICE, "power restored.");
    if (r) Notify(0);
  }
  powerFail_ = PowerFailFull();
  if (state != 1) return CommFail(s, r);
  status_.externalPower.Set(EXT_PWR_OK);
  upsTolerance_ = kUpsTolerancePasses;
  if (UpsGetBatteryVoltage(board_, &lastVoltage_) != 0) return CommFail(s, r);
  const std::uint16_t workWithNoBattery = static_cast<std::uint16_t>(timings_.workWithNoBatteryTime);
  if (lastVoltage_ < kNoBatteryMv) {
    status_.upsStatus.Set(UPS_NO_BATTERY);
    if (s) return r ? kPowerAllWell : kPowerStartWithoutBattery;
    if (!r) return kPowerNoBattery;
    if (noBattery_ == NoBatteryFull()) {
      --noBattery_;
      return kPowerAllWell;
    }
    if (noBattery_ == workWithNoBattery) {
      Log(LOG_PRI_WARNING, "No battery");
      Notify(3);
      --noBattery_;
      return kPowerAllWell;
    }
    if (noBattery_ != 0) {
      --noBattery_;
      return kPowerAllWell;
    }
    return kPowerNoBattery;
  }
  if (lastVoltage_ < lowBatteryMv_) {
    status_.upsStatus.Set(1);
    if (r) return kPowerGood;
    Log(LOG_PRI_INFO, "Battery voltage: %d mV", static_cast<int>(lastVoltage_));
    return kPowerChargeBattery;
  }
  if (!r) return kPowerGood;
  status_.upsStatus.Set(UPS_BATTERY_OK);
  if (noBattery_ < workWithNoBattery) {
    Log(LOG_PRI_INFO, "Battery detected.");
    Notify(2);
  }
  noBattery_ = NoBatteryFull();
  return kPowerAllWell;
}

int PowerSupervision::ChargeBattery(bool startWithoutUps) {
  if (board_ == zem::board::kNoBoard) return startWithoutUps ? kPowerStartWithoutBattery : kPowerGiveUp;
  std::uint32_t state = 0;
  if (UpsGetState(board_, &state) == 0 && state == 1 && UpsGetBatteryVoltage(board_, &lastVoltage_) == 0 &&
      lastVoltage_ >= kNoBatteryMv) {
    if (chargeCounter_ == 0) {
      chargeCounter_ = ChargePasses();
      return kPowerGood;
    }
    --chargeCounter_;
    return kPowerAllWell;
  }
  return kPowerGiveUp;
}

int PowerSupervision::SetPowerDownTime(std::uint32_t seconds, bool startWithoutUps) {
  if (board_ == zem::board::kNoBoard || UpsSetPowerDownTime(board_, seconds) != 0)
    return startWithoutUps ? kPowerAllWell : kPowerGiveUp;
  return kPowerAllWell;
}

void PowerSupervision::SetPowerDownTime(int seconds) {
  SetPowerDownTime(static_cast<std::uint32_t>(seconds), startWithoutUps_);
}

}  // namespace zem::supervisor
