/*
 * Stores the channel states reported by the unit and announces them as host events, and passes a
 * client's switch request back to the unit. The state is stored before the event fires, so a
 * handler that reads the device sees the new value.
 */
#include "probenet/IoDevices.h"

#include <new>

#include "common/PNetDataStatus.h"
#include "common/interfaces/Pnethub.h"

namespace zem::pnet {

void CPNetInput::ProcessReading(std::uint32_t value) {
  const auto now = static_cast<std::int32_t>(value);
  const std::int32_t before = state_.exchange(now);
  // Only the change from on to off sets the flag. It is no counter: 1, 0, 1, 0 between two reads
  // still yields a single 1.
  if (before != 0 && now == 0) toggled_.exchange(1);
  if (IPNetDeviceHost* host = Host())
    host->FireEvent(DISPID_PNET_ONDATAINPUT, static_cast<std::int32_t>(PNetID()), now != 0 ? PNET_INPUT_ON : PNET_INPUT_OFF);
}

void CPNetOutput::ProcessReading(std::uint32_t value) {
  const auto now = static_cast<std::int32_t>(value);
  state_ = now;
  if (IPNetDeviceHost* host = Host()) host->FireEvent(DISPID_PNET_ONDATAOUTPUT, static_cast<std::int32_t>(PNetID()), now);
}

HRESULT CPNetOutput::Switch(bool on) {
  // Held while SetOutput takes the unit's own lock, so the order is unitLock_ first, unit lock
  // second. The unit must therefore never call DetachUnit with its lock held.
  std::lock_guard<std::mutex> guard(unitLock_);
  if (!unit_) return E_FAIL;
  return unit_->SetOutput(static_cast<int>(PointOf(PNetID())), on);
}

void CPNetOutput::DetachUnit() {
  std::lock_guard<std::mutex> guard(unitLock_);
  unit_ = nullptr;
}

CPNetDeviceNode* MakeInputDevice(const DeviceRequest&) { return new (std::nothrow) CPNetInput(); }

CPNetDeviceNode* MakeOutputDevice(const DeviceRequest& request) {
  // The cast yields null for a unit without IChannelOutputs; the device is still made, and Switch
  // then returns E_FAIL.
  return new (std::nothrow) CPNetOutput(dynamic_cast<IChannelOutputs*>(request.unit));
}

}  // namespace zem::pnet
