// CTank so far: what the manager's spine needs of a tank. Its identity and addresses,
// the pending-flag word that the sinks fill and the worker takes (under the tank's data
// lock, which guards nothing else), the line activity of the line leak detection, the
// new-minute mark of the minute rotation and the running mark of its state file.
//
// Everything but the pending flags is read and written with the manager's tank-list lock
// held. The tank set-up fills the rest.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "platform/time/ZemTime.h"

namespace zem::tanks {

// Density-meter slots: four further meters, then the reference meter.
inline constexpr int kDensityMeterSlots = 4;
inline constexpr int kReferenceMeterSlot = 4;
// An unused meter address.
inline constexpr std::uint32_t kNoMeter = 0;

class CTank {
 public:
  CTank(std::int32_t id, std::uint32_t probeAddress) : id_(id), probeAddress_(probeAddress) {}
  CTank(const CTank&) = delete;
  CTank& operator=(const CTank&) = delete;

  std::int32_t Id() const { return id_; }
  std::uint32_t ProbeAddress() const { return probeAddress_; }
  // Slot 0..3: further meters; kReferenceMeterSlot: the reference meter.
  std::uint32_t MeterAddress(int slot) const { return meters_[static_cast<std::size_t>(slot)]; }
  void SetMeterAddress(int slot, std::uint32_t address) { meters_[static_cast<std::size_t>(slot)] = address; }
  // The meter slot with this address (further meters first, then the reference), or -1.
  int MeterSlotOf(std::uint32_t address) const;

  // The sinks' side and the worker's side of the pending-flag word.
  void SetPendingFlags(std::uint32_t flags);
  std::uint32_t TakePendingFlags();

  bool LldActivity() const { return lldActivity_; }
  CZemTime LldActivityStart() const { return lldActivityStart_; }
  // Active: flag set and its start is now (the continuous clock); idle: flag cleared,
  // the start kept.
  void SetLldActivity(bool active);
  void ClearLldActivity() { lldActivity_ = false; }

  bool NewMinute() const { return newMinute_; }
  void SetNewMinute(bool on) { newMinute_ = on; }

  std::uint8_t RunningMark() const { return runningMark_; }
  void SetRunningMark(std::uint8_t mark) { runningMark_ = mark; }

 private:
  const std::int32_t id_;
  const std::uint32_t probeAddress_;
  std::array<std::uint32_t, kDensityMeterSlots + 1> meters_{};
  std::mutex dataLock_;
  std::uint32_t pending_ = 0;
  bool lldActivity_ = false;
  CZemTime lldActivityStart_;
  bool newMinute_ = false;
  std::uint8_t runningMark_ = 0;
};

}  // namespace zem::tanks
