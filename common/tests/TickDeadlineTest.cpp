#include "common/TickDeadline.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/os/Tick.h"
#include "platform/time/ZemTime.h"
#include "tests/support/ChildProcess.h"


namespace {

using zem::MsDeadline;
using zem::TickDeadline;

TEST(TickDeadline, ExpiryAroundTheWrap) {
  struct Case {
    std::uint32_t start, period, now;
    bool expired;
  } cases[] = {
      {1000, 0, 1000, false},             // period 0: never
      {1000, 0, 0x80000000u, false},
      {1000, 1, 1000, false},              // 1 ms: expires one millisecond later
      {1000, 1, 1001, true},
      {1000, 500, 1499, false},
      {1000, 500, 1500, true},
      {1000, 500, 999, false},             // up to 65535 ms before start: not expired
      {1000, 500, 1000u - 0xFFFFu, false},
      {1000, 500, 1000u - 0x10001u, true}, // further back: outside the window
      {0xFFFFFF00u, 0x200, 0xFFFFFFF0u, false},
      {0xFFFFFF00u, 0x200, 0x00000050u, false},
      {0xFFFFFF00u, 0x200, 0x000000FFu, false},
      {0xFFFFFF00u, 0x200, 0x00000100u, true},
      {0xFFFFFF00u, 0x200, 0x7FFFFFFFu, true},
      {0xFFFFFF00u, 0x200, 0xFFFEFF00u, true},   // until the counter nears the start again
      {0xFFFFFF00u, 0x200, 0xFFFF0000u, false},  // within 65535 ms before it
  };
  for (const Case& c : cases) {
    TickDeadline d;
    d.StartAt(c.start, c.period);
    EXPECT_EQ(d.ExpiredAt(c.now), c.expired) << std::hex << c.start << "+" << c.period << " at " << c.now;
  }
}

TEST(TickDeadline, PeriodIsCutAndRemainingCounts) {
  TickDeadline d;
  d.StartAt(0x10, 0xFFFFFFFFu);
  EXPECT_EQ(d.end - d.start, TickDeadline::kMaxPeriod);
  d.StartAt(0xFFFFFF00u, 0x200);
  EXPECT_EQ(d.end, 0x100u);
  EXPECT_EQ(d.RemainingAt(0xFFFFFF00u), 0x200u);  // a fresh deadline has its whole period left
  EXPECT_EQ(d.RemainingAt(0x00000000u), 0x100u);
  EXPECT_EQ(d.RemainingAt(0x00000100u), 0u);
  EXPECT_EQ(d.RemainingAt(0xFFFFFE00u), 0x200u);  // a read just before start counts as 0 elapsed
  d.StartAt(5, 0);
  EXPECT_EQ(d.RemainingAt(5), 0u);
}

TEST(MsDeadline, ZeroStopsOneFiresAtOnce) {
  struct Case {
    std::uint32_t start, ms, now;
    bool expired;
  } cases[] = {
      {100, 0, 100, false},   {100, 0, 0xFFFFFFFFu, false}, {100, 1, 100, true},
      {100, 10, 109, false},  {100, 10, 110, true},         {100, 10, 99, true},
      {0xFFFFFFF0u, 0x20, 0xFFFFFFFFu, false}, {0xFFFFFFF0u, 0x20, 0x0F, false},
      {0xFFFFFFF0u, 0x20, 0x10, true},
  };
  for (const Case& c : cases) {
    MsDeadline d;
    d.StartAt(c.start, c.ms);
    EXPECT_EQ(d.Length(), c.ms);
    EXPECT_EQ(d.ExpiredAt(c.now), c.expired) << std::hex << c.start << "+" << c.ms << " at " << c.now;
  }
}

TEST(MsDeadline, RunsOnTheContinuousClock) {
  zem::time::ManualClock clock;
  zem::time::ScopedClockSource scope(clock);
  MsDeadline d;
  d.Start(2000);
  EXPECT_EQ(d.start, static_cast<std::uint32_t>(GetClassZEMTime().system.Value() / 10000));
  clock.SetUtc(clock.UtcFileTime() - 3600LL * kZemTimeUnitsPerSecond);  // wall clock set back
  clock.Advance(1999 * kZemTimeUnitsPerMs);
  EXPECT_FALSE(d.Expired());
  clock.Advance(kZemTimeUnitsPerMs);
  EXPECT_TRUE(d.Expired());
}

TEST(TickDeadline, RunsOnTheTestClockAcrossTheWrap) {
  zem::os::ManualClock clock;
  zem::os::ScopedClockSource scope(clock);
  clock.SetTickCount(0xFFFFFFC0u);
  TickDeadline d;
  d.Start(0x80);
  EXPECT_EQ(d.start, 0xFFFFFFC0u);
  clock.AdvanceMs(0x7F);
  EXPECT_FALSE(d.Expired());
  EXPECT_EQ(d.Remaining(), 1u);
  clock.AdvanceMs(1);
  EXPECT_TRUE(d.Expired());
  EXPECT_EQ(d.Remaining(), 0u);
}

// Real ticks across the wrap: a child process whose tick count starts just before it.
TEST(TickDeadline, RealTicksAcrossTheWrap) {
  zem::test::ChildProcess child = zem::test::SelfChild({"tick-deadline"}, {"ZEM_TICK_START=0xFFFFFFC0"});
  EXPECT_EQ(child.Wait(std::chrono::seconds(30)), 0);
}

}  // namespace

// The child: the tick starts at 0xFFFFFFC0, 64 ms before the wrap. A deadline of 0x80 ms
// ends at 0x40. Exit 0 when it behaves, else the number of the failed check.
int TickDeadlineChild() {
  std::uint32_t t0 = zem::os::GetTickCount();
  if (t0 < 0xFFFFFF00u) return 1;  // the start setting was not applied
  TickDeadline d;
  d.Start(0x80);
  if (d.end != d.start + 0x80) return 2;
  bool sawWrappedRunning = false;
  for (int i = 0; i < 3000; ++i) {
    std::uint32_t now = zem::os::GetTickCount();
    bool inWindow = now >= d.start || now < d.end;
    if (d.ExpiredAt(now) == inWindow) return 3;
    if (now < 0x80000000u && inWindow) sawWrappedRunning = true;
    if (now < 0x80000000u && !inWindow) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!sawWrappedRunning) return 4;  // never sampled between the wrap and the end
  if (!d.Expired()) return 5;
  return 0;
}
