// Millisecond deadlines that survive the wrap of a 32-bit clock.
//
// TickDeadline runs on the platform tick count (GetTickCount, wraps after 2^32 ms);
// MsDeadline on the time library's clock (the system part of GetClassZEMTime in ms,
// low 32 bits). Both are two words, {start, end}, and can be stored in state files.
// The *At forms take the clock reading from the caller.
#pragma once

#include <cstdint>

namespace zem {

struct TickDeadline {
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  // Periods above this are cut to it, so a tick that reads up to 65535 ms before the
  // start (a clock read a little earlier by another thread) is never taken for expiry.
  static constexpr std::uint32_t kMaxPeriod = 0xFFFF0000u;

  // start = now; end = start + min(period, kMaxPeriod), wrapping. A period of 0 never
  // expires.
  void Start(std::uint32_t periodMs);
  void StartAt(std::uint32_t now, std::uint32_t periodMs);
  bool Expired() const;
  bool ExpiredAt(std::uint32_t now) const;
  // Milliseconds left (0 once expired).
  std::uint32_t Remaining() const;
  std::uint32_t RemainingAt(std::uint32_t now) const;
};

// The tank inventory's tick deadline: MsDeadline's rule on the tick count. 0 ms never
// expires (a stopped deadline), 1 ms is expired at the first test (the tanks' "due now"),
// any other period expires exactly when the tick lies outside [start, end) modulo 2^32.
// No period cut and no tolerance of a tick read before the start: TickDeadline keeps
// those for its own callers.
struct WindowTickDeadline {
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  void Start(std::uint32_t ms);
  void StartAt(std::uint32_t now, std::uint32_t ms);
  bool Expired() const;
  bool ExpiredAt(std::uint32_t now) const;
};

struct MsDeadline {
  std::uint32_t start = 0;
  std::uint32_t end = 0;

  // The clock of MsDeadline: GetClassZEMTime's system part / 10000, low 32 bits.
  static std::uint32_t Now();

  // start = now; end = start + ms, wrapping. 0 ms: never expires (a stopped timer);
  // 1 ms: expired at the first test.
  void Start(std::uint32_t ms);
  void StartAt(std::uint32_t now, std::uint32_t ms);
  bool Expired() const;
  bool ExpiredAt(std::uint32_t now) const;
  std::uint32_t Length() const { return end - start; }
};

}  // namespace zem
