/*
 * Turns LIM and tank messages into the state of one pump output and sends relay and enable
 * commands back to the unit. OnData passes a message to a LIM or a tank handler, which updates the
 * stored flags and returns a change word for the caller. SetMode, STPOn and SetEnable reach the
 * unit through SetLIMState, which looks it up via the owner's host. Changes of the running state
 * drive the tank's pump state and time the runs that LeastWorked compares.
 */
#include "pumpline/VornSegment.h"

#include <cmath>
#include <limits>

#include "common/interfaces/Pnethub.h"
#include "common/interfaces/TankUnit.h"
#include "common/PNetDataStatus.h"
#include "platform/com/ComPtr.h"
#include "platform/log/Log.h"
#include "platform/os/Tick.h"

namespace zem::vorn {
namespace {
constexpr std::uint32_t kMsPerMinute = 60000;
constexpr std::uint32_t kMinutesPerQuarter = 15;
// Bits of DataStatus that forbid pumping: probe down, water high-high, product low-low,
// maintenance.
constexpr std::uint32_t kUnusableStatus = 0x6C8801;
// Product closer to the water than this (cm, one inch) is not pumped.
constexpr double kMinProductAboveWater = 2.54;

const char* CommandName(int command) {
  static const char* const names[] = {"P0", "P1", "E0", "E1"};
  return command >= 0 && command <= 3 ? names[command] : "?";
}
}  // namespace

// The tank must not be null: its reference is taken here and given back in the destructor. next_
// starts as a ring of one, so LeastWorked on an unlinked segment has nothing to walk.
CVORNSegment::CVORNSegment(IVornOwner& owner, CVORNTank* tank, std::int32_t limAddress, std::uint32_t limLine)
    : owner_(owner), next_(this), tank_(tank), limAddress_(limAddress), limLine_(limLine) {
  tank_->AddRef();
}

CVORNSegment::~CVORNSegment() { tank_->Release(); }

void CVORNSegment::MarkStale() {
  ConfigItem::MarkStale();
  SetMode(kDeselect);
}

HRESULT CVORNSegment::SetLIMState(int command) {
  HRESULT hr = E_FAIL;
  IPNetHost* host = owner_.PNetHost();
  com::ComPtr<ILMPeripherial> lim;
  if (host && SUCCEEDED(host->get_LMPeripherial(limAddress_, lim.put())) && lim) {
    switch (command) {
      case kRelayOff: hr = lim->put_RelayState(limLine_, 0); break;
      case kRelayOn: hr = lim->put_RelayState(limLine_, 1); break;
      case kEnableOff: hr = lim->put_EnableBit(limLine_, 0); break;
      case kEnableOn: hr = lim->put_EnableBit(limLine_, 1); break;
      default: hr = E_INVALIDARG; break;
    }
  }
  debugMessage(kZoneLim, "VORNSegment[%x:%d]::SetLIMState(%s): 0x%x", static_cast<unsigned>(limAddress_),
               static_cast<int>(limLine_), CommandName(command), static_cast<unsigned>(hr));
  return hr;
}

HRESULT CVORNSegment::STPOn(int on) {
  const HRESULT hr = SetLIMState(on ? kRelayOn : kRelayOff);
  debugMessage(kZoneLim, "CVORNSegment(%x:%u)::STPOn(%d): 0x%x", static_cast<unsigned>(limAddress_), limLine_, on,
               static_cast<unsigned>(hr));
  // Set without waiting for the LIM's report, so a SetMode(kDeselect) right after still switches
  // the relay off; the next state message overwrites it.
  if (SUCCEEDED(hr)) energized_.store(on ? 1 : 0);
  return hr;
}

int CVORNSegment::SetMode(int mode) {
  // exchange returns the old flag, so the enable bit is cleared only on a change from enabled to
  // deselected. Selecting sends nothing to the unit here; SetEnable or a LIM message of status 0
  // sets the bit.
  const int wasEnabled = enabled_.exchange(mode != kDeselect ? 1 : 0);
  if (Energized() && mode == kDeselect) SetLIMState(kRelayOff);
  if (wasEnabled && !Enabled()) SetLIMState(kEnableOff);
  int input = kTankSelected;
  if (!Enabled()) input = kTankDeselected;
  else if (tank_->PumpState() == 3) input = kTankPumpOn;
  return tank_->OnTank(input);
}

void CVORNSegment::SetEnable(int disable) {
  // The flag is stored even while the unit is lost. The command is then held back, and OnDataLIM
  // sends it from this flag when status 0 arrives.
  enabled_.store(disable ? 0 : 1);
  if (!(Errors() & kErrorLost)) SetLIMState(disable ? kEnableOff : kEnableOn);
}

HRESULT CVORNSegment::ApplyEnable(CVORNSegment* segment, int inhibit) {
  if (!segment) return E_FAIL;
  segment->SetEnable(inhibit || segment->Tank()->Off() ? 1 : 0);
  return S_OK;
}

std::uint32_t CVORNSegment::OnData(const VornMessage& m) {
  switch (m.MessageType()) {
    case VornMessage::kLim: return OnDataLIM(m);
    case VornMessage::kTank: return OnDataTank(m);
    default: return 0;
  }
}

std::uint32_t CVORNSegment::OnDataLIM(const VornMessage& m) {
  if (static_cast<std::int32_t>(m.Id()) != limAddress_) return 0;
  const std::uint32_t status = m.Status();
  if (status & pnet::PNET_LIM_LOST) {
    errors_ |= kErrorLost;
    limState_.store(kLimUnknown);
    return kErrorReport;
  }
  if (status == 0) {
    errors_ &= ~static_cast<std::uint32_t>(kErrorLost);
    SetLIMState(Enabled() ? kEnableOn : kEnableOff);
    return 0;
  }
  std::uint32_t change = 0;
  if (status & pnet::PNET_LIM_STATE) {
    // Output 0 has the highest bit of each group of four: for limLine_ 2 the energized bit is 0x8
    // >> 2 = 0x2 and the nozzle bit 0x800 >> 2 = 0x200.
    const bool energized = (m.StateRegister() & (0x8u >> limLine_)) != 0;
    const bool nozzle = (m.StateRegister() & (0x800u >> limLine_)) != 0;
    int state;
    if (!Enabled()) {
      state = kLimIdle;
      if (nozzle) state = kLimDemand;
      if (energized) state = kLimRunning;
    } else {
      state = energized || nozzle ? kLimRunning : kLimIdleEnabled;
    }
    if (nozzle != Nozzle()) change |= kChanged;
    nozzle_.store(nozzle ? 1 : 0);
    energized_.store(energized ? 1 : 0);
    const int before = limState_.load();
    // Repeated reports of the same state stop here, so they neither count a running pump twice in
    // the tank nor restart runStart_.
    if (state != before) {
      const std::uint32_t now = GetTickCount();
      if (state == kLimRunning) {
        tank_->OnTank(kTankPumpOn);
        runStart_ = now;
      } else if (before == kLimRunning) {
        tank_->OnTank(kTankSelected);
        // The unsigned difference stays right across a wrap of the tick counter. Each run is cut
        // to whole minutes: 150000 ms adds 2.
        workingMinutes_ += (now - runStart_) / kMsPerMinute;
        debugMessage(kZoneLine, "VORNSegment[%x:%d]::OnDataLIM TWT %lu ", static_cast<unsigned>(limAddress_),
                     static_cast<int>(limLine_), static_cast<unsigned long>(workingMinutes_));
      }
      limState_.store(state);
      change |= kChanged;
    }
    debugMessage(kZoneLine, "VORNSegment[%x:%d]::OnDataLIM E/N/P: %d:%d:%d", static_cast<unsigned>(limAddress_),
                 static_cast<int>(limLine_), enabled_.load(), nozzle_.load(), energized_.load());
  }
  if (status & pnet::PNET_LIM_ERROR) {
    std::uint32_t bits = 0;
    if (m.ErrorRegister() & (0x8u >> limLine_)) bits |= kErrorStpOn;
    if (m.ErrorRegister() & (0x80u >> limLine_)) bits |= kErrorStpOff;
    // Both relay error bits are rebuilt and the lost bit is cleared, while the tank bits stay. For
    // limLine_ 1 a register of 0x44 sets both, as 0x8 >> 1 = 0x4 and 0x80 >> 1 = 0x40.
    errors_.store((Errors() & ~static_cast<std::uint32_t>(kErrorStpOn | kErrorStpOff | kErrorLost)) | bits);
    debugMessage(kZoneLine, "VORNSegment[%x:%d]::OnDataLIM Err %x", static_cast<unsigned>(limAddress_),
                 static_cast<int>(limLine_), Errors());
    return change | kErrorReport;
  }
  return change;
}

std::uint32_t CVORNSegment::OnDataTank(const VornMessage& m) {
  tank_->OnData(m);
  // Compared with this segment's own copy, because another segment sharing the tank may have
  // passed it the same message first; the change must still be reported here.
  if (tank_->Off() == tankOff_) return 0;
  tankOff_ = tank_->Off();
  std::uint32_t e = Errors() & ~static_cast<std::uint32_t>(kErrorTankOff | kErrorMaintenance);
  if (tankOff_) e |= kErrorTankOff;
  if (tank_->DataStatus() & TANK_STATUS_ACTIVITY_HOLD) e |= kErrorMaintenance;
  errors_.store(e);
  return kApplyEnable | kErrorReport;
}

std::uint32_t CVORNSegment::TotalWorkingTime() const {
  std::uint32_t minutes = workingMinutes_;
  if (LimState() == kLimRunning) minutes += (GetTickCount() - runStart_) / kMsPerMinute;
  // Cutting to quarters makes close times equal, so 31 and 44 minutes both give 2.
  const std::uint32_t quarters = minutes / kMinutesPerQuarter;
  debugMessage(kZonePolicy, "CVORNSegment[%x:%d]::TotalWorkingTime %lu", static_cast<unsigned>(limAddress_),
               static_cast<int>(limLine_), static_cast<unsigned long>(quarters));
  return quarters;
}

bool CVORNSegment::IsUnusable() const {
  if (Errors() & (kErrorLost | kErrorStpOn)) return true;
  if (tank_->DataStatus() & kUnusableStatus) return true;
  const double product = tank_->ProductLevel(), water = tank_->WaterLevel();
  // An unknown level does not block the pump. With product at 10.0 and water at 8.0 the gap of 2.0
  // is under 2.54, and the tank is refused.
  if (std::isnan(product) || std::isnan(water)) return false;
  if (product - water < kMinProductAboveWater) {
    logMessage(LOG_PRI_WARNING, "tank %u product close water", static_cast<unsigned>(tank_->Id()));
    return true;
  }
  return false;
}

CVORNSegment* CVORNSegment::LeastWorked(CVORNSegment* segment) {
  if (!segment) return nullptr;
  if (segment->Errors() & kErrorStpOff) return segment;
  CVORNSegment* best = segment;
  // A start segment that is lost or has error 0x01 gets the largest time, so an error-free one
  // beats it; with none in the ring, the start segment is still returned.
  std::uint32_t bestTime = (segment->Errors() & (kErrorLost | kErrorStpOn)) ? std::numeric_limits<std::uint32_t>::max()
                                                                             : segment->TotalWorkingTime();
  for (CVORNSegment* m = segment->Next(); m && m != segment; m = m->Next()) {
    if (m->Errors() != 0) continue;
    const std::uint32_t t = m->TotalWorkingTime();
    if (t < bestTime) {
      best = m;
      bestTime = t;
    }
  }
  return best;
}

}  // namespace zem::vorn
