/*
 * Keeps the down request, the status values and the typed characters in atomics, so threads share
 * them without a lock. Writers store a value before raising its changed flag, and Take clears the
 * flag before reading, so a change in between is reported again rather than lost.
 */
#include "supervisor/ResetSource.h"

namespace zem::supervisor {

std::uint32_t ResetSourceFlagFor(std::int32_t code) {
  switch (code) {
    case kDownMessage:
    case kDownByClose:
    case kDownColdStart:
    case kDownRestore:
    case kPowerOffByUser:
      return RESET_SOURCE_USER;
    case kDownForUpdate:
    case kStopMessage:
      return RESET_SOURCE_UPDATE;
    case kDownArchive:
      return RESET_SOURCE_COPY_DB;
    case kRestartByPos:
    case kPowerOffByPos:
      return RESET_SOURCE_POS;
    case kDiskFailure:
      return RESET_SOURCE_DISK_FAILURE;
    case kWatchdogTimeout:
      return RESET_SOURCE_WDT;
    case kPowerFailTimeout:
      return RESET_SOURCE_POWER;
    case kUpsCommError:
      return RESET_SOURCE_UPS_ERR;
    case kBatteryError:
      return RESET_SOURCE_BATTERY;
    default:
      return RESET_SOURCE_UNKNOW;
  }
}

void StatusValue::Force(std::uint32_t value) {
  value_.store(value);
  changed_.store(true);
}

void StatusValue::Set(std::uint32_t value) {
  if (value_.exchange(value) != value) changed_.store(true);
}

std::uint32_t StatusValue::Take() {
  changed_.store(false);
  return value_.load();
}

void KeyboardRing::Clear() {
  for (auto& b : bytes_) b.store(0);
  index_.store(0);
}

void KeyboardRing::Put(std::uint8_t c) {
  const unsigned i = index_.load();
  bytes_[i].store(c);
  // The byte is stored before the index moves on; after slot 31 the index returns to 0.
  index_.store((i + 1) % 32);
}

std::array<std::uint8_t, 32> KeyboardRing::Bytes() const {
  std::array<std::uint8_t, 32> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = bytes_[i].load();
  return out;
}

SupervisorStatus::SupervisorStatus() {
  resetSource.Force(0);
  externalPower.Force(0);
  upsStatus.Force(0);
}

void SupervisorStatus::SetResetSource(std::int32_t code) {
  std::int32_t current = resetSourceCode_.load();
  // A failed exchange reloads current, so a disk failure set by another thread meanwhile ends the
  // loop and is kept.
  while (current != kDiskFailure && !resetSourceCode_.compare_exchange_weak(current, code)) {
  }
}

}  // namespace zem::supervisor
