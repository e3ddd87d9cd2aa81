#include "platform/log/TimeStamp.h"

#include <cstdio>

namespace zem::log {

std::string TimeStamp(std::time_t when) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm local{};
  ::localtime_r(&when, &local);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s %2d %02d:%02d:%02d ", kMonths[local.tm_mon], local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec);
  return buf;
}

std::string LocalTimeStamp() {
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
