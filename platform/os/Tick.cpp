#include "platform/os/Tick.h"

#include "platform/os/Clock.h"

#include <chrono>
#include <cstdlib>

namespace zem::os {
namespace {

// The count runs on the monotonic clock, which starts at boot: every process of the
// console reads the same tick (milliseconds since boot), so a deadline kept in a
// state file survives a process restart. ZEM_TICK_START instead makes this process's
// count start at the given value (tests near the wrap).
struct TickBase {
  std::chrono::steady_clock::time_point origin{};  // the clock's own epoch: boot
  std::uint32_t offset = 0;
  TickBase() {
    if (const char* env = std::getenv("ZEM_TICK_START")) {
      origin = std::chrono::steady_clock::now();
      offset = static_cast<std::uint32_t>(std::strtoull(env, nullptr, 0));
    }
  }
};

const TickBase& Base() {
  static const TickBase base;
  return base;
}

}  // namespace

std::uint32_t GetTickCount() {
  if (!UsingSystemClock()) return static_cast<std::uint32_t>(CurrentClock().Monotonic() / kClockUnitsPerMs);
  const TickBase& base = Base();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - base.origin).count();
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms) + base.offset);
}

}  // namespace zem::os
