/*
 * Keeps a half-open window of ticks in plain 32-bit arithmetic; equal ends leave no tick inside.
 */
#include "common/StrictTickDeadline.h"

#include "platform/os/Tick.h"

namespace zem {

std::uint32_t StrictTickDeadline::Start(std::uint32_t periodMs) { return StartAt(zem::os::GetTickCount(), periodMs); }

std::uint32_t StrictTickDeadline::StartAt(std::uint32_t now, std::uint32_t periodMs) {
  start = now;
  end = now + periodMs;
  return end;
}

bool StrictTickDeadline::Expired() const { return ExpiredAt(zem::os::GetTickCount()); }

bool StrictTickDeadline::ExpiredAt(std::uint32_t now) const {
  if (end >= start) return now >= end || now < start;
  // Start 0xFFFFFFF0 with period 0x20 ends at 0x10: tick 0x0F is still inside, 0x10 is expired.
  return now >= end && now < start;  // the end wrapped past zero
}

}  // namespace zem
