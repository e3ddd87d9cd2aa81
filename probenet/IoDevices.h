// The channel devices of an input/output unit: CPNetInput and CPNetOutput, one per channel
// in the host's input and output maps. Each holds whole-word values that change
// atomically, so neither is copied when it changes; their client objects are the
// InputDevice and OutputDevice coclasses (NewObject). An output switches through the
// unit that made it (IChannelOutputs), which lets go of it before the unit goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "probenet/PNetDevice.h"

namespace zem::pnet {

// The unit side of an output: sets or clears the output of a channel and sends it
// (E_INVALIDARG for a channel that is no output, E_PENDING while the unit is lost).
class IChannelOutputs {
 public:
  virtual ~IChannelOutputs() = default;
  virtual HRESULT SetOutput(int channel, bool on) = 0;
};

// The state of a channel as the unit last reported it (0 off, other on).
class CPNetChannelDevice : public CPNetDeviceNode {
 public:
  std::int32_t State() const { return state_.load(); }
  // The state the unit knew when the device was made; no event.
  void Preset(std::int32_t state) { state_ = state; }

 protected:
  ~CPNetChannelDevice() override = default;
  std::atomic<std::int32_t> state_{0};
};

class CPNetInput final : public CPNetChannelDevice {
 public:
  // Stores the value; an active input that turns inactive sets the toggled flag; then
  // onDataInput with 0x11 (active) or 0x01.
  void ProcessReading(std::uint32_t value) override;
  // The toggled flag, cleared in the same exchange.
  std::int32_t TakeToggled() { return toggled_.exchange(0); }
  HRESULT NewObject(const IID& iid, void** out) override;

 protected:
  ~CPNetInput() override = default;

 private:
  std::atomic<std::int32_t> toggled_{0};
};

class CPNetOutput final : public CPNetChannelDevice {
 public:
  explicit CPNetOutput(IChannelOutputs* unit) : unit_(unit) {}
  // Stores the value the unit reported and fires onDataOutput with it.
  void ProcessReading(std::uint32_t value) override;
  // The unit's SetOutput for this output's channel; E_FAIL once the unit let go.
  HRESULT Switch(bool on);
  // From the unit before it goes: no switching through it any more.
  void DetachUnit();
  HRESULT NewObject(const IID& iid, void** out) override;

 protected:
  ~CPNetOutput() override = default;

 private:
  std::mutex unitLock_;  // held over Switch, so DetachUnit waits for a switch under way
  IChannelOutputs* unit_;
};

// The factories of the host's input and output maps (an output on a unit that has no
// outputs cannot switch).
CPNetDeviceNode* MakeInputDevice(const DeviceRequest& request);
CPNetDeviceNode* MakeOutputDevice(const DeviceRequest& request);

}  // namespace zem::pnet
