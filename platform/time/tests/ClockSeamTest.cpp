// The one clock seam: a ManualClock drives the tick count and the time library together.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/Clock.h"
#include "platform/os/Tick.h"
#include "platform/time/ZemTime.h"
#include "tests/support/TempRoot.h"

namespace {

using zem::os::ManualClock;
using zem::os::ScopedClockSource;

TEST(ClockSeam, TickAndContinuousTimeAdvanceWithTheTestClock) {
  ManualClock clock;
  ScopedClockSource scope(clock);
  clock.SetTickCount(5000);
  EXPECT_EQ(zem::os::GetTickCount(), 5000u);
  const CZemTime c0 = GetClassContinueTime();
  const ZEMTIME_CZEMTIME t0 = GetClassZEMTime();

  clock.AdvanceMs(86'400'000);  // a whole day, at once
  EXPECT_EQ(zem::os::GetTickCount(), 5000u + 86'400'000u);
  EXPECT_EQ(GetClassContinueTime().Value() - c0.Value(), 86'400ULL * kZemTimeUnitsPerSecond);
  const ZEMTIME_CZEMTIME t1 = GetClassZEMTime();
  EXPECT_EQ(t1.user.Value() - t0.user.Value(), 86'400ULL * kZemTimeUnitsPerSecond);

  // Without a step nothing moves: a reading is the same however long the test takes.
  EXPECT_EQ(zem::os::GetTickCount(), 5000u + 86'400'000u);
  EXPECT_EQ(GetClassContinueTime(), GetClassContinueTime());
}

TEST(ClockSeam, TheTickWrapsAt32Bits) {
  ManualClock clock;
  ScopedClockSource scope(clock);
  clock.SetTickCount(0xFFFFFFF0u);
  EXPECT_EQ(zem::os::GetTickCount(), 0xFFFFFFF0u);
  clock.AdvanceMs(0x20);
  EXPECT_EQ(zem::os::GetTickCount(), 0x10u);
}

TEST(ClockSeam, SettingTheWallClockMovesUserTimeOnly) {
  ManualClock clock;
  ScopedClockSource scope(clock);
  const ZEMTIME_CZEMTIME t0 = GetClassZEMTime();
  const std::uint32_t tick0 = zem::os::GetTickCount();
  clock.SetUtc(clock.UtcFileTime() - 3600LL * kZemTimeUnitsPerSecond);
  const ZEMTIME_CZEMTIME t1 = GetClassZEMTime();
  EXPECT_EQ(t0.user.Value() - t1.user.Value(), 3600ULL * kZemTimeUnitsPerSecond);
  EXPECT_EQ(t1.system, t0.system);
  EXPECT_EQ(zem::os::GetTickCount(), tick0);
}

// A delay of the code under test (SleepMs) ends when the test has let its time pass, and
// not before, however long the test takes.
TEST(ClockSeam, ADelayEndsWhenTheTestClockHasPassedIt) {
  ManualClock clock;
  ScopedClockSource scope(clock);
  clock.SetTickCount(1000);
  std::atomic<bool> done{false};
  std::atomic<std::uint32_t> endedAt{0};
  std::thread delayed([&] {
    zem::os::SleepMs(30'000);
    endedAt = zem::os::GetTickCount();
    done = true;
  });
  ASSERT_TRUE(clock.WaitForSleepers(1));
  clock.AdvanceMs(29'999);
  EXPECT_EQ(clock.Sleepers(), 1u);
  EXPECT_FALSE(done.load());
  clock.AdvanceMs(1);
  EXPECT_EQ(clock.Sleepers(), 0u);  // woken, whether or not it has run yet
  ASSERT_TRUE(clock.WaitForSleepers(0));
  delayed.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(endedAt.load(), 31'000u);
  // A delay of nothing returns at once.
  zem::os::SleepMs(0);
  EXPECT_EQ(clock.Sleepers(), 0u);
}

TEST(ClockSeam, AnotherSourceRestartsTheContinuousTime) {
  zem::test::TempRoot root;  // no time files: the continuous time counts from 1999
  ManualClock early(zem::os::kFileTime1999 + 1000 * kZemTimeUnitsPerSecond);
  ManualClock late(zem::os::kFileTime1999 + 5000 * kZemTimeUnitsPerSecond);
  {
    ScopedClockSource scope(late);
    EXPECT_EQ(GetClassContinueTime().Value(), 5000ULL * kZemTimeUnitsPerSecond);
  }
  {
    // A new source is a new start, not a continuation of the last one's high-water mark.
    ScopedClockSource scope(early);
    EXPECT_EQ(GetClassContinueTime().Value(), 1000ULL * kZemTimeUnitsPerSecond);
  }
  // The system clocks again: the tick follows the real monotonic clock.
  EXPECT_TRUE(zem::os::UsingSystemClock());
  EXPECT_NE(zem::os::GetTickCount(), static_cast<std::uint32_t>(early.Monotonic() / zem::os::kClockUnitsPerMs));
}

// The system clock's zone offset: exact on both sides of a daylight-saving change (asked
// second by second), and a change of the zone itself shows within a second.
TEST(ClockSeam, TheSystemZoneOffsetIsExactAtTransitionsAndFollowsAZoneChange) {
  const char* before = ::getenv("TZ");
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  constexpr std::int64_t hour = 3600 * zem::os::kClockUnitsPerSecond;
  // 2026-03-29 01:00:00 UTC: CET becomes CEST.
  const std::uint64_t change = zem::os::kFileTimeUnixEpoch + 1774746000ULL * zem::os::kClockUnitsPerSecond;
  auto& clock = zem::os::SystemClock();
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  for (int round = 0; round < 2; ++round) {  // the second round meets what the first kept
    EXPECT_EQ(clock.LocalOffset(change - zem::os::kClockUnitsPerSecond), hour);
    EXPECT_EQ(clock.LocalOffset(change), 2 * hour);
    EXPECT_EQ(clock.LocalOffset(change + zem::os::kClockUnitsPerSecond), 2 * hour);
  }
  ::setenv("TZ", "UTC0", 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(clock.LocalOffset(change + zem::os::kClockUnitsPerSecond), 0);
  EXPECT_EQ(clock.LocalOffset(change - zem::os::kClockUnitsPerSecond), 0);
  if (saved) ::setenv("TZ", saved->c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

// Threads asking for the seconds either side of a daylight-saving change at once each get
// their own second's offset, never the one another thread kept.
TEST(ClockSeam, TheSystemZoneOffsetIsExactUnderConcurrentReaders) {
  const char* before = ::getenv("TZ");
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  // A zone change shows within a second: an offset kept under the zone before (another
  // test's in this process) has run out by then.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  constexpr std::int64_t hour = 3600 * zem::os::kClockUnitsPerSecond;
  const std::uint64_t change = zem::os::kFileTimeUnixEpoch + 1774746000ULL * zem::os::kClockUnitsPerSecond;
  auto& clock = zem::os::SystemClock();
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&, t] {
      for (int i = 0; i < 20000; ++i) {
        const bool after = ((i + t) & 1) != 0;
        const std::uint64_t at = after ? change : change - zem::os::kClockUnitsPerSecond;
        if (clock.LocalOffset(at) != (after ? 2 : 1) * hour) ++wrong;
      }
    });
  for (auto& r : readers) r.join();
  EXPECT_EQ(wrong, 0);
  if (saved) ::setenv("TZ", saved->c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
