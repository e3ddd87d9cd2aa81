// The watchdog client of a probe network line (common/WatchdogClient.h): each line
// registers with its own cookie.
#pragma once

#include <cstdint>

#include "common/WatchdogClient.h"

namespace zem::pnet {

inline constexpr std::uint32_t kPNetWatchdogCookieBase = 0x504E4530;  // "PNE0"

constexpr std::uint32_t LineWatchdogCookie(int lineNumber) {
  return kPNetWatchdogCookieBase + static_cast<std::uint32_t>(lineNumber);
}

}  // namespace zem::pnet
