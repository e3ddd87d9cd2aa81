#include "platform/os/Clock.h"

#include <time.h>

#include <atomic>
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
  std::int64_t LocalOffset(std::uint64_t utcFileTime) override {
    if (utcFileTime < kFileTimeUnixEpoch) return 0;
    time_t secs = static_cast<time_t>((utcFileTime - kFileTimeUnixEpoch) / kClockUnitsPerSecond);
    tm local{};
    tzset();
    if (!localtime_r(&secs, &local)) return 0;
    return static_cast<std::int64_t>(local.tm_gmtoff) * kClockUnitsPerSecond;
  }
  std::uint64_t Monotonic() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * kClockUnitsPerSecond + static_cast<std::uint64_t>(ts.tv_nsec / 100);
  }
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
