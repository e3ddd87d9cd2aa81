#include "platform/log/TimeStamp.h"

#include <cstdint>
#include <cstdio>

#include "platform/os/Clock.h"

namespace zem::log {

namespace {

std::string Format(const std::tm& local) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s %2d %02d:%02d:%02d ", kMonths[local.tm_mon], local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec);
  return buf;
}

}  // namespace

std::string TimeStamp(std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  return Format(local);
}

std::string LocalTimeStamp() {
  if (!zem::os::UsingSystemClock()) {
    // A test's clock: its wall clock and zone offset, whatever the process's zone.
    zem::os::ClockSource& clock = zem::os::CurrentClock();
    const std::uint64_t utc = clock.UtcFileTime();
    const std::int64_t local = static_cast<std::int64_t>(utc - zem::os::kFileTimeUnixEpoch) + clock.LocalOffset(utc);
    const std::time_t seconds = static_cast<std::time_t>(local / zem::os::kClockUnitsPerSecond);
    std::tm fields{};
    ::gmtime_r(&seconds, &fields);
    return Format(fields);
  }
  // One conversion per second and thread: a busy log asks many times a second.
  thread_local std::time_t cachedAt = -1;
  thread_local std::string cached;
  const std::time_t now = std::time(nullptr);
  if (now != cachedAt) {
    cached = TimeStamp(now);
    cachedAt = now;
  }
  return cached;
}

}  // namespace zem::log
