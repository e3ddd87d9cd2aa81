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
// Tests inject time with zem::time::SetClockSource (see ManualClock below).
#pragma once

#include <cstdint>
#include <mutex>
#include <type_traits>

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

// FILETIME of 1999-01-01 00:00:00 UTC and of the Unix epoch.
inline constexpr std::uint64_t kFileTime1999 = 125596224000000000ULL;
inline constexpr std::uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;

// Where the library reads time from. Every call may come from any thread.
class ClockSource {
 public:
  virtual ~ClockSource() = default;
  // UTC wall clock as a FILETIME.
  virtual std::uint64_t UtcFileTime() = 0;
  // Local time minus UTC at the given UTC instant, in 100 ns units.
  virtual std::int64_t LocalOffset(std::uint64_t utcFileTime) = 0;
  // A monotonic count in 100 ns units (arbitrary origin, never decreases).
  virtual std::uint64_t Monotonic() = 0;
};

// The real clocks: CLOCK_REALTIME, the process's time zone, CLOCK_MONOTONIC.
ClockSource& SystemClock();

// Installs a source (nullptr: the system clocks) and forgets the continuous-time base,
// so the next read starts afresh from the new source. For tests.
void SetClockSource(ClockSource* source);

// Where the current continuous-time base came from.
enum class BaseOrigin { kTimeFile, kWallClockSince1999, kTimeFileUnusable };
BaseOrigin CurrentBaseOrigin();

// A clock for tests: wall clock, zone offset and monotonic count set by hand.
class ManualClock : public ClockSource {
 public:
  explicit ManualClock(std::uint64_t utcFileTime = kFileTime1999 + 20 * 365LL * 864000000000LL,
                       std::int64_t localOffset = 0)
      : utc_(utcFileTime), offset_(localOffset) {}

  std::uint64_t UtcFileTime() override {
    std::lock_guard lock(mutex_);
    return utc_;
  }
  std::int64_t LocalOffset(std::uint64_t) override {
    std::lock_guard lock(mutex_);
    return offset_;
  }
  std::uint64_t Monotonic() override {
    std::lock_guard lock(mutex_);
    return mono_;
  }

  // Sets the wall clock only (what a person setting the clock does).
  void SetUtc(std::uint64_t utcFileTime) {
    std::lock_guard lock(mutex_);
    utc_ = utcFileTime;
  }
  void SetLocalOffset(std::int64_t units) {
    std::lock_guard lock(mutex_);
    offset_ = units;
  }
  // Lets time pass: both the wall clock and the monotonic count move on.
  void Advance(std::int64_t units) {
    std::lock_guard lock(mutex_);
    utc_ += static_cast<std::uint64_t>(units);
    mono_ += static_cast<std::uint64_t>(units);
  }

 private:
  std::mutex mutex_;
  std::uint64_t utc_;
  std::int64_t offset_;
  std::uint64_t mono_ = 1'000'000'000;
};

// Installs a source for the life of the object and restores the system clocks after.
class ScopedClockSource {
 public:
  explicit ScopedClockSource(ClockSource& source) { SetClockSource(&source); }
  ~ScopedClockSource() { SetClockSource(nullptr); }
  ScopedClockSource(const ScopedClockSource&) = delete;
  ScopedClockSource& operator=(const ScopedClockSource&) = delete;
};

}  // namespace zem::time
