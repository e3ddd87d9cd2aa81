// The one seam for time: every clock of the platform reads from the installed source.
//
//  * GetTickCount (platform/os/Tick.h): the source's monotonic count in milliseconds, low
//    32 bits. With the system source it is the boot-based monotonic clock instead (and
//    ZEM_TICK_START applies), so that every process reads the same tick.
//  * The time library (platform/time/ZemTime.h): wall clock, zone offset and the
//    continuous time, which follows the monotonic count.
//
// A delay of the code under test is SleepMs (below), which sleeps on the installed source.
//
// A test installs a ManualClock (ScopedClockSource) and lets time pass with Advance:
// delays, deadlines and daily rules run without sleeping (WaitForSleepers tells when the
// code under test has reached its delay). Every reading in the process
// comes from the source from then on; installing another one restarts the continuous
// time from it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <set>

namespace zem::os {

// Units of the clocks: 100 ns (a FILETIME's).
inline constexpr std::int64_t kClockUnitsPerSecond = 10'000'000;
inline constexpr std::int64_t kClockUnitsPerMs = 10'000;
// FILETIME of 1999-01-01 00:00:00 UTC and of the Unix epoch.
inline constexpr std::uint64_t kFileTime1999 = 125596224000000000ULL;
inline constexpr std::uint64_t kFileTimeUnixEpoch = 116444736000000000ULL;

// Where the platform reads time from. Every call may come from any thread.
class ClockSource {
 public:
  virtual ~ClockSource() = default;
  // UTC wall clock as a FILETIME.
  virtual std::uint64_t UtcFileTime() = 0;
  // Local time minus UTC at the given UTC instant, in 100 ns units.
  virtual std::int64_t LocalOffset(std::uint64_t utcFileTime) = 0;
  // A monotonic count in 100 ns units (arbitrary origin, never decreases).
  virtual std::uint64_t Monotonic() = 0;
  // Returns once the monotonic count has moved on by units. This one sleeps in real time.
  virtual void Sleep(std::uint64_t units);
};

// A delay of ms milliseconds on the source in force (the system's: a real sleep).
void SleepMs(std::uint32_t ms);

// The real clocks: CLOCK_REALTIME, the process's time zone, CLOCK_MONOTONIC.
ClockSource& SystemClock();

// Installs a source (nullptr: the system clocks). For tests.
void SetClockSource(ClockSource* source);
// The source in force, and whether it is the system's.
ClockSource& CurrentClock();
bool UsingSystemClock();
// Counts the installations, so that readers holding state derived from a source (the
// continuous-time base) know when to start afresh.
std::uint64_t ClockGeneration();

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
  // Puts the tick count at the value (e.g. just before the 32-bit wrap). Moves the
  // monotonic count, so call it before the code under test first reads the time.
  void SetTickCount(std::uint32_t ms) {
    {
      std::lock_guard lock(mutex_);
      mono_ = static_cast<std::uint64_t>(ms) * kClockUnitsPerMs;
    }
    changed_.notify_all();
  }
  // Lets time pass: both the wall clock and the monotonic count move on, and the
  // sleepers whose delay has passed return.
  void Advance(std::int64_t units) {
    {
      std::lock_guard lock(mutex_);
      utc_ += static_cast<std::uint64_t>(units);
      mono_ += static_cast<std::uint64_t>(units);
    }
    changed_.notify_all();
  }
  void AdvanceMs(std::int64_t ms) { Advance(ms * kClockUnitsPerMs); }

  // Blocks until Advance has moved the monotonic count on by units.
  void Sleep(std::uint64_t units) override {
    std::unique_lock lock(mutex_);
    const std::uint64_t until = mono_ + units;
    const auto entry = untils_.insert(until);
    changed_.notify_all();
    changed_.wait(lock, [&] { return mono_ >= until; });
    untils_.erase(entry);
    changed_.notify_all();
  }
  // Threads sleeping on this clock now: those whose delay has not passed. A thread that
  // an Advance has woken no longer counts, even before it runs, so that a test stepping
  // the clock waits for it to begin its next delay.
  std::size_t Sleepers() {
    std::lock_guard lock(mutex_);
    return SleepersLocked();
  }
  // Waits in real time (at most timeout) until exactly n threads sleep on this clock, so
  // that a test advances only once the code under test has begun its delay.
  bool WaitForSleepers(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return SleepersLocked() == n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t SleepersLocked() const {
    return static_cast<std::size_t>(std::distance(untils_.upper_bound(mono_), untils_.end()));
  }
  std::multiset<std::uint64_t> untils_;  // the end of each sleeper's delay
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

}  // namespace zem::os
