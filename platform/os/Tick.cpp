#include "platform/os/Tick.h"

#include <chrono>
#include <cstdlib>

namespace zem::os {
namespace {

struct TickBase {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::uint32_t offset = 0;
  TickBase() {
    if (const char* env = std::getenv("ZEM_TICK_START")) {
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
  const TickBase& base = Base();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - base.start).count();
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms) + base.offset);
}

}  // namespace zem::os
