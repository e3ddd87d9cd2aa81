#include "platform/os/Tick.h"

#include <gtest/gtest.h>

#include <thread>

TEST(Tick, AdvancesInMilliseconds) {
  std::uint32_t a = zem::os::GetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::uint32_t b = zem::os::GetTickCount();
  EXPECT_GE(static_cast<std::uint32_t>(b - a), 15u);
  EXPECT_LT(static_cast<std::uint32_t>(b - a), 2000u);
}
