#include "platform/os/Clock.h"

#include <time.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace zem::os {
namespace {

class RealClock final : public ClockSource {
 public:
  std::uint64_t UtcFileTime() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Before 1970 cannot be represented by the arithmetic below; such a clock is broken.
    if (ts.tv_sec < 0) return kFileTimeUnixEpoch;
    return kFileTimeUnixEpoch + static_cast<std::uint64_t>(ts.tv_sec) * kClockUnitsPerSecond +
           static_cast<std::uint64_t>(ts.tv_nsec / 100);
  }
  // The zone is looked up again (tzset reads the zone file when it changed) unless the
  // same second was asked for within the last second: a zone change shows within a
  // second, and many readings a second cost one lookup.
  std::int64_t LocalOffset(std::uint64_t utcFileTime) override {
    if (utcFileTime < kFileTimeUnixEpoch) return 0;
    time_t secs = static_cast<time_t>((utcFileTime - kFileTimeUnixEpoch) / kClockUnitsPerSecond);
    const std::uint64_t now = Monotonic();
    {
      std::lock_guard lock(cacheLock_);
      if (cached_ && cachedSecond_ == secs && now - cachedAt_ < static_cast<std::uint64_t>(kClockUnitsPerSecond))
        return cachedOffset_;
    }
    tm local{};
    tzset();
    if (!localtime_r(&secs, &local)) return 0;
    const std::int64_t offset = static_cast<std::int64_t>(local.tm_gmtoff) * kClockUnitsPerSecond;
    std::lock_guard lock(cacheLock_);
    cached_ = true;
    cachedSecond_ = secs;
    cachedAt_ = now;
    cachedOffset_ = offset;
    return offset;
  }
  std::uint64_t Monotonic() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * kClockUnitsPerSecond + static_cast<std::uint64_t>(ts.tv_nsec / 100);
  }

 private:
  std::mutex cacheLock_;
  bool cached_ = false;
  time_t cachedSecond_ = 0;
  std::uint64_t cachedAt_ = 0;  // monotonic
  std::int64_t cachedOffset_ = 0;
};

std::atomic<ClockSource*> g_source{nullptr};
std::atomic<std::uint64_t> g_generation{0};

}  // namespace

ClockSource& SystemClock() {
  static RealClock clock;
  return clock;
}

void SetClockSource(ClockSource* source) {
  g_source.store(source);
  g_generation.fetch_add(1);
}

ClockSource& CurrentClock() {
  ClockSource* source = g_source.load();
  return source ? *source : SystemClock();
}

void ClockSource::Sleep(std::uint64_t units) {
  std::this_thread::sleep_for(std::chrono::microseconds(units / 10));
}

void SleepMs(std::uint32_t ms) {
  CurrentClock().Sleep(static_cast<std::uint64_t>(ms) * kClockUnitsPerMs);
}

bool UsingSystemClock() { return g_source.load() == nullptr; }

std::uint64_t ClockGeneration() { return g_generation.load(); }

}  // namespace zem::os
