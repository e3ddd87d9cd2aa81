/*
 * Implements three deadlines as a pair of 32-bit clock readings whose differences stay right
 * across the wrap. They share the window test; TickDeadline adds a tolerance for early ticks,
 * while the other two share the rule for windows of length 0 and 1.
 */
#include "common/TickDeadline.h"

#include <algorithm>

#include "platform/os/Tick.h"
#include "platform/time/ZemTime.h"

namespace zem {
namespace {

// True when now lies outside the half-open window [start, end) taken modulo 2^32.
bool OutsideWindow(std::uint32_t now, std::uint32_t start, std::uint32_t end) {
  // The window runs through zero, so the expired ticks are the single stretch from end up to
  // start.
  if (end < start) return end <= now && now < start;
  return now >= end || now < start;
}

// The rule of MsDeadline and WindowTickDeadline.
bool WindowExpired(std::uint32_t now, std::uint32_t start, std::uint32_t end) {
  if (end == start) return false;
  if (end == start + 1) return true;
  return OutsideWindow(now, start, end);
}

}  // namespace

void TickDeadline::Start(std::uint32_t periodMs) { StartAt(zem::os::GetTickCount(), periodMs); }

void TickDeadline::StartAt(std::uint32_t now, std::uint32_t periodMs) {
  start = now;
  end = start + std::min(periodMs, kMaxPeriod);
}

bool TickDeadline::Expired() const { return ExpiredAt(zem::os::GetTickCount()); }

bool TickDeadline::ExpiredAt(std::uint32_t now) const {
  if (end == start) return false;
  // An early tick gives a huge difference: start 1000 and now 990 give 0xFFFFFFF6, above
  // kMaxPeriod, so the deadline still runs.
  if (static_cast<std::uint32_t>(now - start) > kMaxPeriod) return false;
  return OutsideWindow(now, start, end);
}

std::uint32_t TickDeadline::Remaining() const { return RemainingAt(zem::os::GetTickCount()); }

std::uint32_t TickDeadline::RemainingAt(std::uint32_t now) const {
  std::uint32_t elapsed = now - start;
  // An early tick counts as no time elapsed, so the whole period is left.
  if (elapsed > kMaxPeriod) elapsed = 0;
  std::uint32_t period = end - start;
  // A period of 0 also gives 0 here although ExpiredAt stays false, so 0 left does not by itself
  // mean expired.
  return period > elapsed ? period - elapsed : 0;
}

std::uint32_t MsDeadline::Now() {
  // The division comes before the cut to 32 bits, so the result wraps at 2^32 ms like a tick
  // count.
  return static_cast<std::uint32_t>(GetClassZEMTime().system.Value() / kZemTimeUnitsPerMs);
}

void MsDeadline::Start(std::uint32_t ms) { StartAt(Now(), ms); }

void MsDeadline::StartAt(std::uint32_t now, std::uint32_t ms) {
  start = now;
  end = start + ms;
}

bool MsDeadline::Expired() const { return ExpiredAt(Now()); }

bool MsDeadline::ExpiredAt(std::uint32_t now) const { return WindowExpired(now, start, end); }

void WindowTickDeadline::Start(std::uint32_t ms) { StartAt(zem::os::GetTickCount(), ms); }

void WindowTickDeadline::StartAt(std::uint32_t now, std::uint32_t ms) {
  start = now;
  end = start + ms;
}

bool WindowTickDeadline::Expired() const { return ExpiredAt(zem::os::GetTickCount()); }

bool WindowTickDeadline::ExpiredAt(std::uint32_t now) const { return WindowExpired(now, start, end); }

}  // namespace zem
