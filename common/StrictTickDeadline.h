// Millisecond deadline on the platform tick count, in the probe network's form.
//
// Unlike TickDeadline (which never expires for period 0 and tolerates a tick read a
// little before the start), this one is strict: a cleared deadline and one started with
// period 0 are expired at once, and any tick outside [start, end) counts as expired,
// taking an end that wrapped past zero into account. The pump line control and the
// relay outputs use it unchanged.
#pragma once

#include <cstdint>

namespace zem {

struct StrictTickDeadline {
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  // start = now; end = now + period (wrapping); returns end.
  std::uint32_t Start(std::uint32_t periodMs);
  std::uint32_t StartAt(std::uint32_t now, std::uint32_t periodMs);
  bool Expired() const;
  bool ExpiredAt(std::uint32_t now) const;
  // start = end = 0: expired.
  void Clear() { start = end = 0; }
  // Milliseconds until the end (0 once expired).
  std::uint32_t RemainingAt(std::uint32_t now) const { return ExpiredAt(now) ? 0 : end - now; }
};

}  // namespace zem
