// The two deadline forms side by side: the supervisor's TickDeadline (period 0 never
// expires, a tick read just before the start is tolerated) and the probe network's
// StrictTickDeadline (cleared or period 0 is expired, no tolerance), and the tanks'
// WindowTickDeadline (period 0 never expires, 1 ms is due at once, no tolerance).
#include <gtest/gtest.h>

#include "common/StrictTickDeadline.h"
#include "common/TickDeadline.h"

namespace {

constexpr std::uint32_t kWrap = 0;  // the tick just after 0xFFFFFFFF

TEST(DeadlineForms, OneTableForBoth) {
  struct Case {
    const char* what;
    std::uint32_t start, period, now;
    bool supervisorExpired, strictExpired, windowExpired;
  } cases[] = {
      {"inside", 1000, 500, 1200, false, false, false},
      {"at the end", 1000, 500, 1500, true, true, true},
      {"after the end", 1000, 500, 9000, true, true, true},
      {"period 0 at the start", 1000, 0, 1000, false, true, false},
      {"period 0 later", 1000, 0, 5000, false, true, false},
      {"period 1 at the start", 1000, 1, 1000, false, false, true},
      {"period 1 a millisecond later", 1000, 1, 1001, true, true, true},
      {"tick read 10 ms before the start", 1000, 500, 990, false, true, true},
      // Start(1000) 256 ms before the wrap: the end lies 744 ms after it.
      {"16 ms before the wrap", 0xFFFFFF00u, 1000, 0xFFFFFFF0u, false, false, false},
      {"256 ms after the wrap", 0xFFFFFF00u, 1000, kWrap + 256, false, false, false},
      {"744 ms after the wrap", 0xFFFFFF00u, 1000, kWrap + 744, true, true, true},
      {"wrapped, far later", 0xFFFFFF00u, 1000, 0x70000000u, true, true, true},
      // 0x200 ms from 0xFFFFFF00: not yet at 0x50, expired from 0x100 on.
      {"0x200 ms, at 0x50", 0xFFFFFF00u, 0x200, 0x50, false, false, false},
      {"0x200 ms, at 0x100", 0xFFFFFF00u, 0x200, 0x100, true, true, true},
  };
  for (const Case& c : cases) {
    zem::TickDeadline supervisor;
    supervisor.StartAt(c.start, c.period);
    zem::StrictTickDeadline strict;
    EXPECT_EQ(strict.StartAt(c.start, c.period), c.start + c.period) << c.what;
    EXPECT_EQ(supervisor.ExpiredAt(c.now), c.supervisorExpired) << c.what;
    EXPECT_EQ(strict.ExpiredAt(c.now), c.strictExpired) << c.what;
    zem::WindowTickDeadline window;
    window.StartAt(c.start, c.period);
    EXPECT_EQ(window.ExpiredAt(c.now), c.windowExpired) << c.what;
  }
}

TEST(DeadlineForms, ClearedStrictDeadlineIsExpiredAndHasNothingLeft) {
  zem::StrictTickDeadline d;
  d.StartAt(100, 1000);
  EXPECT_EQ(d.RemainingAt(600), 500u);
  d.Clear();
  EXPECT_EQ(d.start, 0u);
  EXPECT_EQ(d.end, 0u);
  for (std::uint32_t now : {0u, 1u, 600u, 0xFFFFFFFFu}) {
    EXPECT_TRUE(d.ExpiredAt(now)) << now;
    EXPECT_EQ(d.RemainingAt(now), 0u) << now;
  }
  EXPECT_TRUE(zem::StrictTickDeadline{}.Expired());
}

}  // namespace
