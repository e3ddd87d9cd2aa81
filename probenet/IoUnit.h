// CPNetIoUnit: the input/output units I1 to I8, up to 16 channels of a digital input, a
// relay output or nothing. The layout comes from the status answer of an unconfigured
// unit (or the default 4 inputs and 12 outputs, or the state file after a restart); each
// channel of a kind gets its input or output device in the host. The unit is sent its
// layout ("I" and the kind digits) and its outputs ("C" and 0/1 per channel), and hands
// the states of its state answers ("S0") to the channel devices.
//
// Lock: lock_ guards the layout, the devices and the output and reported words, which
// the worker writes from answers and COM threads read or change (SetOutput). Commands
// are built under it and sent outside it; devices fire their events outside it.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "probenet/IoBaseUnit.h"
#include "probenet/IoDevices.h"

namespace zem::pnet {

inline constexpr int kIoChannels = 16;
inline constexpr std::uint8_t kChannelNone = 0;
inline constexpr std::uint8_t kChannelInput = 1;
inline constexpr std::uint8_t kChannelOutput = 2;

// "I" and the kind digits of the channels below count, separated by '/'.
std::string IoLayoutCommand(const std::array<std::uint8_t, kIoChannels>& kinds, int count);
// "C" and '1' or '0' per channel below count from the outputs word, separated by '/'.
std::string IoOutputCommand(std::uint32_t outputs, int count);

class CPNetIoUnit final : public CPNetIoBaseUnit, public IChannelOutputs {
 public:
  CPNetIoUnit(const char* address, CPNetInterface* line);

  void ProcessAnswer(const char* answer, std::size_t length) override;
  int ProcessStatusAnswer(const char* payload, std::size_t length) override;
  // The base, then no channel state is known any more.
  void PostEvent() override;
  // The layout command and, when it went out, the output command.
  HRESULT Configure() override;
  // Not stale: the state file (alarm id, kinds, outputs); stale: the alarm ends. Then the
  // channel devices go.
  void SaveState() override;
  // The base; a restored layout registers its channel devices at once.
  void LoadState() override;

  // S_OK for a channel below 16 of that kind, E_INVALIDARG otherwise.
  HRESULT CheckInput(int channel) const;
  HRESULT CheckOutput(int channel) const;
  // The output bit under the lock, then the output command (E_PENDING while lost: the
  // bit goes with the next output command).
  HRESULT SetOutput(int channel, bool on) override;
  int NumberOfInputs() const;
  int NumberOfOutputs() const;

  std::uint32_t Outputs() const;
  std::uint32_t Reported() const;
  int ChannelCount() const;
  std::array<std::uint8_t, kIoChannels> Kinds() const;

 protected:
  ~CPNetIoUnit() override;
  std::vector<std::uint8_t> StateBody() const override;
  void RestoreState(const std::vector<std::uint8_t>& body) override;

 private:
  // Takes a new layout: changed channels lose their device and the words restart at 0.
  void ApplyLayout(const std::array<std::uint8_t, kIoChannels>& kinds);
  void RegisterChannelDevices();
  void ReleaseChannelDevices();
  // Out of the host, the output cut from the unit, the unit's reference released.
  void DropChannelDevice(std::uint8_t kind, CPNetDeviceNode* device);
  void ProcessStateAnswer(const std::string& text);
  int CountOf(std::uint8_t kind) const;
  HRESULT SendOutputs();

  mutable std::mutex lock_;
  std::uint32_t outputs_ = 0;
  std::uint32_t reported_ = 0;
  int channelCount_ = kIoChannels;
  std::array<std::uint8_t, kIoChannels> kinds_{};
  std::array<CPNetDeviceNode*, kIoChannels> devices_{};
  bool devicesRegistered_ = false;
  bool restored_ = false;  // LoadState found a layout
};

}  // namespace zem::pnet
