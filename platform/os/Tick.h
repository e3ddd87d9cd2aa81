// The 32-bit millisecond tick count, wrapping every ~49.7 days.
//
// Counts from an arbitrary start on the monotonic clock. ZEM_TICK_START (decimal or
// 0x hex, read once at process start) sets the count at start, so tests can start it
// just before the wrap.
#pragma once

#include <cstdint>

namespace zem::os {

std::uint32_t GetTickCount();

}  // namespace zem::os

// The platform name, for code that reads like the rest of the console.
inline std::uint32_t GetTickCount() { return zem::os::GetTickCount(); }
