// The 32-bit millisecond tick count, wrapping every ~49.7 days.
//
// Milliseconds since boot (the monotonic clock), the same in every process.
// ZEM_TICK_START (decimal or 0x hex, read once at process start) makes this process's
// count start at that value instead, so tests can start it just before the wrap.
// With a test clock installed (platform/os/Clock.h) it is that clock's monotonic count.
#pragma once

#include <cstdint>

namespace zem::os {

std::uint32_t GetTickCount();

}  // namespace zem::os

// The platform name, for code that reads like the rest of the console.
inline std::uint32_t GetTickCount() { return zem::os::GetTickCount(); }
