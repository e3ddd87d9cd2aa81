/*
 * Checks that the tick count advances with time slept and follows the monotonic clock in
 * milliseconds.
 */
#include "platform/os/Tick.h"

#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>
#include <thread>

TEST(Tick, AdvancesInMilliseconds) {
  std::uint32_t a = zem::os::GetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::uint32_t b = zem::os::GetTickCount();
  // The unsigned difference holds across a 32-bit wrap: from 0xFFFFFFF8 to 0x0000000C it is 20.
  EXPECT_GE(static_cast<std::uint32_t>(b - a), 15u);
  EXPECT_LT(static_cast<std::uint32_t>(b - a), 2000u);
}

TEST(Tick, IsSharedByProcessesWithoutAStartSetting) {
  // Milliseconds of the monotonic clock: what another process reads at the same moment.
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // Cut to 32 bits like the tick count, so both wrap together.
  auto boot = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000);
  if (std::getenv("ZEM_TICK_START") != nullptr) GTEST_SKIP() << "count started by ZEM_TICK_START";
  EXPECT_LT(static_cast<std::uint32_t>(zem::os::GetTickCount() - boot), 1000u);
}
