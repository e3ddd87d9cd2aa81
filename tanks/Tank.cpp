#include "tanks/Tank.h"

namespace zem::tanks {

int CTank::MeterSlotOf(std::uint32_t address) const {
  if (address == kNoMeter) return -1;  // unused slots hold it
  for (int slot = 0; slot <= kReferenceMeterSlot; ++slot)
    if (meters_[static_cast<std::size_t>(slot)] == address) return slot;
  return -1;
}

void CTank::SetPendingFlags(std::uint32_t flags) {
  std::lock_guard lock(dataLock_);
  pending_ |= flags;
}

std::uint32_t CTank::TakePendingFlags() {
  std::lock_guard lock(dataLock_);
  const std::uint32_t flags = pending_;
  pending_ = 0;
  return flags;
}

void CTank::SetLldActivity(bool active) {
  lldActivity_ = active;
  if (active) lldActivityStart_ = GetClassContinueTime();
}

}  // namespace zem::tanks
