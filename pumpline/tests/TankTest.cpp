// Tanks: the pump state machine, the off flag from the configured signals and
// maintenance, the configuration read through the tank inventory and its cache, and the
// reference counts that release a tank with its last segment.
#include <cmath>

#include "pumpline/tests/VornTestSupport.h"

namespace zem::vorn::test {
namespace {

using TankTest = PumpLineTest;

// Input 3 has no effect in state 1. In state 2, two 3s count two running segments: the first 2
// after them leaves one running and the state at 3, the second gives 2. Input 1 drops from 3
// straight to 1. Twelve inputs make seven events, since one is fired only when the state changes.
TEST_F(TankTest, PumpStateMachine) {
  struct Step {
    int input, state;
  };
  // Two segments of one tank running: the tank stays pumping until both stopped.
  const Step steps[] = {{3, 1}, {2, 2}, {2, 2}, {3, 3}, {3, 3}, {2, 3}, {2, 2},
                        {3, 3}, {1, 1}, {1, 1}, {2, 2}, {1, 1}};
  CVORNTank* t = owner_.Tank(5);
  for (const Step& s : steps) EXPECT_EQ(t->OnTank(s.input), s.state) << "input " << s.input;
  EXPECT_EQ(owner_.TakeEvents(), (std::vector<std::string>{"OnTank 5 2", "OnTank 5 3", "OnTank 5 2", "OnTank 5 3",
                                                           "OnTank 5 1", "OnTank 5 2", "OnTank 5 1"}));
}

TEST_F(TankTest, TwoRunningSegmentsKeepTheTankPumping) {
  CVORNTank* t = owner_.Tank(5);
  auto* a = new CVORNSegment(owner_, t, kLimA, 0);
  auto* b = new CVORNSegment(owner_, t, kLimA, 1);
  a->AddRef();
  b->AddRef();
  a->SetMode(kSelect);
  b->SetMode(kSelect);
  EXPECT_EQ(t->PumpState(), 2);
  SetLim(kLimA, 0x8);
  a->OnData(LimMessage(kLimA, 1));
  b->OnData(LimMessage(kLimA, 1));
  // Segment a is told again that it runs. That must not count as another start, or the two stops
  // below would leave one run over and the state at 3.
  SetLim(kLimA, 0xC);
  a->OnData(LimMessage(kLimA, 1));
  b->OnData(LimMessage(kLimA, 1));
  EXPECT_EQ(t->PumpState(), 3);
  SetLim(kLimA, 0x4);
  a->OnData(LimMessage(kLimA, 1));
  b->OnData(LimMessage(kLimA, 1));
  EXPECT_EQ(t->PumpState(), 3);
  SetLim(kLimA, 0);
  a->OnData(LimMessage(kLimA, 1));
  b->OnData(LimMessage(kLimA, 1));
  EXPECT_EQ(t->PumpState(), 2);
  a->Release();
  b->Release();
}

// A status bit counts only if its signal is configured: 16 for 0x1, 20 for 0x8000, 21 for 0x800 or
// 0x40000. So {16, 21} leaves the tank on at 0x8000. The maintenance bits 0x200000 and 0x400000
// need no signal.
TEST_F(TankTest, OffOnlyForConfiguredSignalsAndAlwaysForMaintenance) {
  zem::test::LogCollector log;
  struct Case {
    std::set<std::uint32_t> signals;
    std::uint32_t dataStatus;
    bool off;
    const char* why;
  } cases[] = {
      {{}, 0x1, false, nullptr},
      {{16}, 0x1, true, "tank 3 off due to probe down"},
      {{20}, 0x8000, true, "tank 3 off due to probe low-low product"},
      {{16, 21}, 0x8000, false, nullptr},
      {{21}, 0x800, true, "tank 3 off due to probe high-high water"},
      {{21}, 0x40000, true, "tank 3 off due to probe high-high water"},
      {{}, 0x200000, true, "tank 3 off due to maintenance"},
      {{}, 0x400000, true, "tank 3 off due to maintenance"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.dataStatus);
    owner_.offSignals = c.signals;
    CVORNTank t(owner_, 3);
    SetTank(TankRecord(3, 150, 2, c.dataStatus));
    t.OnData(TankMessage(3));
    EXPECT_EQ(t.Off(), c.off);
    if (c.why) {
      EXPECT_TRUE(log.WaitFor(c.why));
    }
    // Back to normal: the protection ends.
    SetTank(TankRecord(3));
    t.OnData(TankMessage(3));
    EXPECT_FALSE(t.Off());
  }
  EXPECT_EQ(log.PriorityOf("tank 3 off due to maintenance"), LOG_PRI_WARNING);
  // Six of the eight rows turn the tank off, and each of those logs one revocation.
  EXPECT_TRUE(log.WaitFor("tank 3 revokes STP protection", std::chrono::seconds(5), 6));
}

TEST_F(TankTest, MaintenanceOnATankAlreadyOffChangesNothing) {
  zem::test::LogCollector log;
  owner_.offSignals = {16};
  CVORNTank t(owner_, 3);
  SetTank(TankRecord(3, 150, 2, 0x1));
  t.OnData(TankMessage(3));
  ASSERT_TRUE(t.Off());
  // The probe-down bit is gone from this record and maintenance replaces it in the same message,
  // so the tank stays off and no new reason is logged; DataStatus still follows the record.
  SetTank(TankRecord(3, 150, 2, 0x200000));
  t.OnData(TankMessage(3));
  t.OnData(TankMessage(3));
  EXPECT_TRUE(t.Off());
  EXPECT_EQ(t.DataStatus(), 0x200000u);
  SetTank(TankRecord(3));
  t.OnData(TankMessage(3));
  // The revocation is logged last, so once it has arrived the counts can show that no maintenance
  // line came before it.
  ASSERT_TRUE(log.WaitFor("tank 3 revokes STP protection"));
  EXPECT_EQ(log.Count("tank 3 off due to maintenance"), 0);
  EXPECT_EQ(log.Count("tank 3 off due to probe down"), 1);
}

TEST_F(TankTest, DataOnlyFromItsOwnMessagesAndTheStatusBits) {
  CVORNTank t(owner_, 3);
  SetTank(TankRecord(4, 99, 9, 0x1));
  t.OnData(TankMessage(4));
  EXPECT_TRUE(std::isnan(t.ProductLevel()));
  EXPECT_EQ(t.DataStatus(), 0u);
  SetTank(TankRecord(3, 120, 4));
  // Bit 0x1 takes over the product level and volume (120 * 50 = 6000), bit 0x2 the water. After
  // the second message the product is still 120 although the record says 110.
  t.OnData(TankMessage(3, 0x1));
  EXPECT_EQ(t.ProductLevel(), 120);
  EXPECT_EQ(t.GrossTankVolume(), 6000);
  EXPECT_TRUE(std::isnan(t.WaterLevel()));
  SetTank(TankRecord(3, 110, 5));
  t.OnData(TankMessage(3, 0x2));
  EXPECT_EQ(t.ProductLevel(), 120);
  EXPECT_EQ(t.WaterLevel(), 5);
  EXPECT_EQ(t.WaterVolume(), 250);
}

TEST_F(TankTest, ConfigurationIsReadOnceUntilTheCacheIsReset) {
  CVORNTank t(owner_, 3);
  // Failed reads give NaN or -1 and are not kept: the same getters return real values once the
  // record exists, with no ResetCache between.
  EXPECT_TRUE(std::isnan(t.MaxCapacity()));  // no such tank yet
  EXPECT_EQ(t.IsReconciliated(), -1);
  EXPECT_TRUE(std::isnan(t.LevelAtVolume(1000)));
  zem::test::FakeTank rec = TankRecord(3);
  rec.maxVolume = 20000;
  rec.usePumpData = 1;
  rec.levelPerLitre = 0.01;
  SetTank(rec);
  const int reads = tankFake_->TankReads();
  EXPECT_EQ(t.MaxCapacity(), 20000);
  EXPECT_EQ(t.IsReconciliated(), 1);
  rec.maxVolume = 30000;
  rec.usePumpData = 0;
  SetTank(rec);
  EXPECT_EQ(t.MaxCapacity(), 20000);
  EXPECT_EQ(t.IsReconciliated(), 1);
  // One read for each of the two cached values; the second pair of calls added none. LevelAtVolume
  // is called after this check because its own read would raise the count.
  EXPECT_EQ(tankFake_->TankReads(), reads + 2);
  EXPECT_DOUBLE_EQ(t.LevelAtVolume(1000), 10.0);  // read each time
  t.ResetCache();
  EXPECT_EQ(t.MaxCapacity(), 30000);
  EXPECT_EQ(t.IsReconciliated(), 0);
  owner_.tanks = nullptr;
  EXPECT_TRUE(std::isnan(t.LevelAtVolume(1000)));
}

TEST_F(TankTest, TheLastSegmentReleasesItsTank) {
  CVORNTank* t = owner_.Tank(8);
  auto* a = new CVORNSegment(owner_, t, kLimA, 0);
  auto* b = new CVORNSegment(owner_, t, kLimA, 1);
  a->AddRef();
  b->AddRef();
  EXPECT_EQ(t->RefCount(), 2u);
  a->Release();
  EXPECT_EQ(owner_.tankTable.count(8), 1u);
  // The last reference goes here, so t must not be used afterwards; the checks look only at the
  // owner's records.
  b->Release();
  EXPECT_EQ(owner_.tankTable.count(8), 0u);
  EXPECT_EQ(owner_.releasedTanks, (std::vector<std::int32_t>{8}));
}

// A Release that finds no reference left (one Release too many) aborts, naming the class.
TEST(CountDeathTest, AReleasePastZeroOfATankOrASegmentAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // other tests of the program leave threads
  TestOwner owner;
  // EXPECT_DEATH runs its statement in a child process, so the tank made there never enters this
  // process's owner. A new tank or segment has no references, so its first Release already goes
  // past zero.
  EXPECT_DEATH(owner.Tank(6)->Release(), "Release past zero on an object of class zem::vorn::CVORNTank ");
  EXPECT_DEATH(
      {
        auto* segment = new CVORNSegment(owner, owner.Tank(6), kLimA, 0);
        segment->Release();
      },
      "Release past zero on an object of class zem::vorn::CVORNSegment ");
}

}  // namespace
}  // namespace zem::vorn::test
