/*
 * Keeps one tank's latest readings, decides whether the tank is off and tracks whether its pumps
 * run. Segments feed it: OnData copies inventory messages and derives the off flag, while OnTank
 * moves the pump state and tells the owner of changes. Configuration values are fetched from the
 * owner's tank manager on demand, two of them being cached until ResetCache.
 */
#include "pumpline/VornTank.h"

#include <cmath>
#include <limits>
#include <typeinfo>

#include "common/NaN.h"
#include "common/interfaces/TankUnit.h"
#include "platform/com/ComPtr.h"
#include "platform/log/Log.h"

namespace zem::vorn {
namespace {
// Alarm signals that may take a tank off.
constexpr std::uint32_t kSignalTankDown = 16;
constexpr std::uint32_t kSignalProductLowLow = 20;
constexpr std::uint32_t kSignalWaterHighHigh = 21;
}  // namespace

// Readings start as NaN, so before the first message the tank counts as unknown and not as empty.
CVORNTank::CVORNTank(IVornOwner& owner, std::int32_t id)
    : owner_(owner),
      id_(id),
      maxCapacity_(kNaN),
      productLevel_(kNaN),
      grossVolume_(kNaN),
      waterLevel_(kNaN),
      waterVolume_(kNaN) {}

void CVORNTank::Release() {
  if (refs_.Release(typeid(*this)) != 0) return;
  // The owner is told while the object still exists, since it receives the pointer; nothing may
  // touch the tank after the delete.
  owner_.TankReleased(this);
  delete this;
}

int CVORNTank::OnTank(int input) {
  const int before = pumpState_.load();
  int state = before;
  switch (input) {
    case kTankDeselected:
    case kTankSelected:
      // With two pumps counted, the first stop lowers runningCount_ to 1 and the state stays 3;
      // the second brings it to 0 and the state takes the input, 1 or 2.
      if (before == 3) {
        if (runningCount_ > 0) --runningCount_;
        if (runningCount_ == 0) state = input;
      } else {
        state = input;
      }
      break;
    case kTankPumpOn:
      // A pump start is ignored while the tank is not selected, so it is not counted either.
      if (before != 1) {
        ++runningCount_;
        state = 3;
      }
      break;
    default:
      break;
  }
  if (state != before) {
    // Stored before the event fires, so a receiver that reads PumpState sees the new state.
    pumpState_.store(state);
    debugMessage(kZoneEvents, "VORNTank::OnTank(%d, %d)", id_, state);
    owner_.FireOnTank(id_, state);
  }
  return state;
}

void CVORNTank::OnData(const VornMessage& m) {
  if (m.MessageType() != VornMessage::kTank || static_cast<std::int32_t>(m.Id()) != id_) return;
  debugMessage(kZoneData, "VORNTank[%d]::OnData 0x%x remote state: 0x%x L: %.2f/%.2f %.2f/%.2f", id_, m.Status(),
               m.DataStatus(), m.ProductLevel(), m.GrossTankVolume(), m.WaterLevel(), m.WaterVolume());
  // Readings whose status bit is missing keep their last value; the data status below is replaced
  // by every message for this tank.
  if (m.Status() & TANK_DATA_PRODUCT) {
    productLevel_ = m.ProductLevel();
    grossVolume_ = m.GrossTankVolume();
  }
  if (m.Status() & TANK_DATA_WATER) {
    waterLevel_ = m.WaterLevel();
    waterVolume_ = m.WaterVolume();
  }
  const std::uint32_t ds = m.DataStatus();
  dataStatus_.store(ds);

  const bool wasOff = Off();
  bool off = false;
  auto condition = [&](bool holds, const char* why) {
    if (!holds) return;
    off = true;
    // Logged on the change to off only, so further messages, or the same one passed on by another
    // segment, do not repeat the warning.
    if (!wasOff) logMessage(LOG_PRI_WARNING, "tank %u off due to %s", static_cast<unsigned>(id_), why);
  };
  condition((ds & TANK_STATUS_PROBE_DOWN) && owner_.IsOffSignal(kSignalTankDown), "probe down");
  condition((ds & TANK_STATUS_WATER_HIGH_HIGH) && owner_.IsOffSignal(kSignalWaterHighHigh), "probe high-high water");
  condition((ds & TANK_STATUS_PRODUCT_LOW_LOW) && owner_.IsOffSignal(kSignalProductLowLow), "probe low-low product");
  const bool maintenance = (ds & TANK_STATUS_ACTIVITY_HOLD) != 0;
  condition(maintenance, "maintenance");

  if (maintenance && wasOff) return;
  if (off != wasOff) {
    off_.store(off ? 1 : 0);
    if (!off) logMessage(LOG_PRI_INFO, "tank %u revokes STP protection", static_cast<unsigned>(id_));
  }
}

double CVORNTank::MaxCapacity() {
  // NaN marks a value not read yet. A failed read leaves it in place, so the next call tries
  // again.
  if (std::isnan(maxCapacity_.load())) {
    ITankManager* tanks = owner_.TankManager();
    com::ComPtr<ITank> tank;
    if (tanks && SUCCEEDED(tanks->get_TankByIdVB(id_, tank.put())) && tank) {
      double v = kNaN;
      if (SUCCEEDED(tank->get_ConfMaxVolume(&v))) maxCapacity_.store(v);
    }
  }
  const double v = maxCapacity_.load();
  debugMessage(kZonePolicy, "CVORNTank[%d]::MaxCapacity() %.f", id_, v);
  return v;
}

double CVORNTank::LevelAtVolume(double volume) {
  ITankManager* tanks = owner_.TankManager();
  com::ComPtr<ITank> tank;
  if (!tanks || FAILED(tanks->get_TankByIdVB(id_, tank.put())) || !tank) return kNaN;
  double level = kNaN;
  // Not cached: each call asks the inventory, and a failure discards whatever was written to
  // level.
  if (FAILED(tank->Volume2Level(volume, &level))) level = kNaN;
  debugMessage(kZonePolicy, "CVORNTank[%d]::LevelAtVolume(%f) %f", id_, volume, level);
  return level;
}

int CVORNTank::IsReconciliated() {
  // Stays -1 in the trace when the cached answer is used or no tank was obtained.
  std::int32_t raw = -1;
  if (usesPumpData_.load() < 0) {
    ITankManager* tanks = owner_.TankManager();
    com::ComPtr<ITank> tank;
    if (tanks && SUCCEEDED(tanks->get_TankByIdVB(id_, tank.put())) && tank &&
        SUCCEEDED(tank->get_ConfUsePumpData(&raw)))
      usesPumpData_.store(raw != 0 ? 1 : 0);
  }
  const int v = usesPumpData_.load();
  debugMessage(kZonePolicy, "CVORNTank[%d]::IsReconciliated() %d (%d)", id_, v, raw);
  return v;
}

void CVORNTank::ResetCache() {
  maxCapacity_.store(kNaN);
  usesPumpData_.store(-1);
}

}  // namespace zem::vorn
