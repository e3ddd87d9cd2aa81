// The event queue at its bound: the newest record of each tank and kind is kept.
#include "tanks/TankEventQueue.h"

#include <gtest/gtest.h>

#include <map>

namespace zem::tanks {
namespace {

TEST(TankEventQueue, AtTheBoundTheNewestRecordPerTankAndKindIsKept) {
  CTankEventQueue q;
  for (int i = 0; i < 150; ++i) EXPECT_FALSE(q.Push(TankManagerEvent::LldActivity(1, 1)).atBound);
  for (int i = 0; i < 50; ++i) q.Push(TankManagerEvent::LldActivity(2, 1));
  auto last = q.Push(TankManagerEvent::AlarmChange(24, 1, 2, 0, 2));
  EXPECT_FALSE(last.atBound);
  EXPECT_EQ(last.count, CTankEventQueue::kMaxWaiting);

  struct Case {
    TankManagerEvent event;
    bool kept;
  } cases[] = {
      {TankManagerEvent::LldActivity(1, 0), true},            // replaces tank 1's oldest
      {TankManagerEvent::LldActivity(3, 1), false},           // nothing of tank 3 waits
      {TankManagerEvent::AlarmChange(24, 1, 2, 5, 2), true},  // tank 2's alarm change
      {TankManagerEvent::AlarmChange(24, 1, 1, 0, 2), false},  // no alarm change of tank 1 waits
  };
  for (const Case& c : cases) {
    const auto r = q.Push(c.event);
    EXPECT_TRUE(r.atBound);
    EXPECT_EQ(r.kept, c.kept);
    EXPECT_EQ(r.count, CTankEventQueue::kMaxWaiting);
  }
  // In order, the last records are the replacing ones; tank 1's activity ends idle.
  std::map<std::pair<int, int>, TankManagerEvent> latest;
  TankManagerEvent e;
  int n = 0;
  while (q.Pop(&e)) {
    latest[{e.Kind(), e.TankId()}] = e;
    ++n;
  }
  EXPECT_EQ(n, 201);
  EXPECT_EQ((latest[{kEventLldActivity, 1}].w[2]), 0);
  EXPECT_EQ((latest[{kEventLldActivity, 2}].w[2]), 1);
  EXPECT_EQ((latest[{kEventAlarmChange, 2}].w[4]), 5);
  EXPECT_EQ(latest.count({kEventLldActivity, 3}), 0u);
  EXPECT_FALSE(q.Pop(&e));
}

}  // namespace
}  // namespace zem::tanks
