// The time library: CZemTime, the time pair of GetClassZEMTime and the continuous clock.
//
// Three clocks, and how they relate (decided once for the whole system):
//
//  * Wall clock: UTC as a FILETIME (100 ns units since 1601-01-01). It may be set
//    forwards and backwards at any moment.
//  * User time: the local wall-clock time in FILETIME form (UTC plus the zone offset in
//    force). The user part of GetClassZEMTime. DATE columns, event user times and
//    calendar fields (days, hours, shift ends) use it.
//  * Continuous time: 100 ns units, never runs back and does not jump when the wall
//    clock is set. The system part of GetClassZEMTime and the value of
//    GetClassContinueTime, so the two can be subtracted from each other. `_ct` columns,
//    durations and delays use it.
//
// The continuous time follows the base that the supervisor keeps in the time files
// "\Disk\ZEM\Init\zemtime.tim" / "zemtime.tim2" (see TimeFile.h):
//     continuous = UTC wall clock - ullTimeToStartSystem + ullSystemTime + ullTimeCorrection
// Without a usable file (no supervisor has initialised it) it is the UTC time elapsed
// since 1999-01-01 00:00:00, which is what a freshly initialised file gives too.
//
// That formula is evaluated once per process, when the clock is first read; from then
// on the value advances with the monotonic clock (like the supervisor's tick-based
// base). So setting the wall clock moves the user time but never the continuous time.
// The time files are looked at again at most once a second of monotonic time; when
// they changed (the supervisor set the clock or corrected drift) the process takes the
// new base only if that moves the continuous time forwards. The value handed out is
// also kept as a high-water mark, so no read is ever earlier than the one before.
//
// Time comes from the one clock seam of the platform (platform/os/Clock.h): tests install
// a ManualClock and advance it.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/os/Clock.h"

// A time value in 100 ns units. Constructed without a value it holds 0.
class CZemTime {
 public:
  constexpr CZemTime() = default;
  constexpr CZemTime(std::uint64_t value) : value_(value) {}  // NOLINT: implicit by design
  constexpr CZemTime(const CZemTime&) = default;
  constexpr CZemTime& operator=(const CZemTime&) = default;
  constexpr CZemTime& operator=(std::uint64_t value) {
    value_ = value;
    return *this;
  }

  // Explicit, so that comparisons and arithmetic never become ambiguous with the
  // built-in integer operators.
  constexpr explicit operator std::uint64_t() const { return value_; }
  constexpr std::uint64_t Value() const { return value_; }

  friend constexpr bool operator==(CZemTime a, CZemTime b) { return a.value_ == b.value_; }
  friend constexpr bool operator!=(CZemTime a, CZemTime b) { return a.value_ != b.value_; }
  friend constexpr bool operator<(CZemTime a, CZemTime b) { return a.value_ < b.value_; }
  friend constexpr bool operator<=(CZemTime a, CZemTime b) { return a.value_ <= b.value_; }
  friend constexpr bool operator>(CZemTime a, CZemTime b) { return a.value_ > b.value_; }
  friend constexpr bool operator>=(CZemTime a, CZemTime b) { return a.value_ >= b.value_; }

  // Adding and subtracting a number of 100 ns units (wrapping like the 64-bit value).
  constexpr CZemTime operator+(std::int64_t units) const {
    return CZemTime(value_ + static_cast<std::uint64_t>(units));
  }
  constexpr CZemTime operator-(std::int64_t units) const {
    return CZemTime(value_ - static_cast<std::uint64_t>(units));
  }
  constexpr CZemTime& operator+=(std::int64_t units) {
    value_ += static_cast<std::uint64_t>(units);
    return *this;
  }
  constexpr CZemTime& operator-=(std::int64_t units) {
    value_ -= static_cast<std::uint64_t>(units);
    return *this;
  }

 private:
  std::uint64_t value_ = 0;
};

// One instant as a pair: system part (continuous time) and user part (local wall-clock
// time as a FILETIME). 16 bytes, system first, as state files store it.
struct ZEMTIME_CZEMTIME {
  CZemTime system;
  CZemTime user;

  constexpr ZEMTIME_CZEMTIME() = default;
  constexpr ZEMTIME_CZEMTIME(std::uint64_t systemTime, std::uint64_t userTime)
      : system(systemTime), user(userTime) {}
  constexpr ZEMTIME_CZEMTIME(const ZEMTIME_CZEMTIME&) = default;
  constexpr ZEMTIME_CZEMTIME& operator=(const ZEMTIME_CZEMTIME&) = default;
};
static_assert(sizeof(ZEMTIME_CZEMTIME) == 16 && std::is_trivially_copyable_v<ZEMTIME_CZEMTIME>,
              "stored byte for byte in state files");

inline constexpr std::int64_t kZemTimeUnitsPerSecond = 10'000'000;
inline constexpr std::int64_t kZemTimeUnitsPerMs = 10'000;

// Fills the pair with the current time.
void GetClassZEMTime(ZEMTIME_CZEMTIME* out);
ZEMTIME_CZEMTIME GetClassZEMTime();
// The current continuous time.
void GetClassContinueTime(CZemTime* out);
CZemTime GetClassContinueTime();

// Whole seconds from b to a, truncated towards zero, negative when a is earlier;
// saturated to the 32-bit range.
std::int32_t DurationSec(CZemTime a, CZemTime b);
// The magnitude of DurationSec(a, b), saturated to 32 bits.
std::uint32_t DurationAbsSec(CZemTime a, CZemTime b);

// Exported by name for the host, which looks it up at start and stops on a negative
// result. Fixes the process's continuous-time base. Results: 0 (S_OK) the base comes
// from the supervisor's time files; 1 (S_FALSE) no time file or an initialisation
// request yet, so the wall clock since 1999 is used; 0x80040101 the time files exist
// but neither copy is usable (the supervisor could not initialise the time).
extern "C" std::int32_t GetZemInitialTime();

namespace zem::time {

using zem::os::kFileTime1999;
using zem::os::kFileTimeUnixEpoch;

// The clock seam, by the names the time library's users know.
using zem::os::ClockSource;
using zem::os::ManualClock;
using zem::os::ScopedClockSource;
using zem::os::SetClockSource;
using zem::os::SystemClock;

// Where the current continuous-time base came from.
enum class BaseOrigin { kTimeFile, kWallClockSince1999, kTimeFileUnusable };
BaseOrigin CurrentBaseOrigin();

}  // namespace zem::time
