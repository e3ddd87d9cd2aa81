// The worker's cycle on the fake clock: one acting second however often the worker
// wakes, the per-tank steps in order, the minute rotation, the queued peer events, and
// the events fired after the tank-list lock is released. One case runs the real worker.
#include <future>

#include "platform/os/Clock.h"
#include "tanks/tests/TankTestSupport.h"

namespace zem::tanks::test {
namespace {

class TankManagerCycleTest : public TankFixture {
 protected:
  void SetUp() override {
    TankFixture::SetUp();
    source_ = std::make_unique<zem::os::ScopedClockSource>(clock_);
  }
  void TearDown() override {
    TankFixture::TearDown();
    source_.reset();
  }
  // An initialised manager (the worker not running): the test runs the passes itself.
  CTankManager& Initialised(std::vector<TankRow> rows) {
    CTankManager& m = Manager(std::move(rows));
    EXPECT_EQ(m.Start(CMD_INIT), S_OK);
    calls_->Take();
    events_->Take();
    return m;
  }
  static std::vector<TankRow> Tanks(int n) {
    std::vector<TankRow> rows;
    for (int i = 1; i <= n; ++i) rows.push_back({i, 0x100u * static_cast<std::uint32_t>(i)});
    return rows;
  }
  void NextSecond() { clock_.AdvanceMs(1000); }

  // 2019-01-01 00:00:00, the first second of a minute.
  zem::os::ManualClock clock_{zem::os::kFileTime1999 + 20 * 365LL * 864000000000LL};
  std::unique_ptr<zem::os::ScopedClockSource> source_;
};

TEST_F(TankManagerCycleTest, OneActingSecondWithItsStepsInOrder) {
  CTankManager& m = Initialised(Tanks(2));
  hooks_->expiredData = {2};
  hooks_->densityDue = {1};
  m.OnTimeoutPass();
  m.OnTimeoutPass();
  m.OnSignalPass();
  EXPECT_EQ(calls_->Take(),
            (std::vector<std::string>{
                "CheckPeriodEnds",
                // tank 2, then tank 1
                "Inventory 2", "DataDeadline 2", "ProcessProbeData 2 0x48000007", "Density 2", "Thresholds 2",
                "Group 2", "SaveIfDue 2",
                "Inventory 1", "DataDeadline 1", "Density 1", "Thresholds 1", "Group 1", "SaveIfDue 1",
                "MinuteStep 2",
                "PublishData 2", "PublishData 1",
                // the later passes of the same second publish only
                "PublishData 2", "PublishData 1", "PublishData 2", "PublishData 1"}));
  EXPECT_EQ(events_->Take(), (std::vector<std::string>{"NewData 2 0x8", "NewData 1 0x8", "NewData 2 0x8"}));

  NextSecond();
  hooks_->expiredData.clear();
  hooks_->densityDue.clear();
  m.OnTimeoutPass();
  EXPECT_EQ(calls_->Starting("CheckPeriodEnds").size(), 1u);
  EXPECT_EQ(calls_->Starting("MinuteStep"), std::vector<std::string>{"MinuteStep 1"});
  EXPECT_EQ(events_->Take(), std::vector<std::string>{"NewData 1 0x8"});
}

TEST_F(TankManagerCycleTest, NineTanksMinuteWorkInNineActingSecondsLastFirst) {
  CTankManager& m = Initialised(Tanks(9));
  for (int second = 0; second < 9; ++second) {
    m.OnTimeoutPass();
    m.OnSignalPass();  // a wake-up in the same second acts no more
    NextSecond();
  }
  EXPECT_EQ(calls_->Starting("MinuteStep"),
            (std::vector<std::string>{"MinuteStep 9", "MinuteStep 8", "MinuteStep 7", "MinuteStep 6", "MinuteStep 5",
                                      "MinuteStep 4", "MinuteStep 3", "MinuteStep 2", "MinuteStep 1"}));
  EXPECT_EQ(calls_->Starting("CheckPeriodEnds").size(), 9u);
  calls_->Take();
  m.OnTimeoutPass();  // second 9: every tank's minute is done
  EXPECT_TRUE(calls_->Starting("MinuteStep").empty());
  for (int second = 10; second < 60; ++second) {
    NextSecond();
    m.OnTimeoutPass();
  }
  EXPECT_TRUE(calls_->Starting("MinuteStep").empty());
  NextSecond();  // the next minute starts with the tank below the last one served
  m.OnTimeoutPass();
  EXPECT_EQ(calls_->Starting("MinuteStep"), std::vector<std::string>{"MinuteStep 9"});
}

TEST_F(TankManagerCycleTest, PendingFlagsAreProcessedLastTankFirstAndAnAbandonedTankStopsAlone) {
  CTankManager& m = Initialised(Tanks(3));
  m.OnTimeoutPass();  // the acting second of now
  calls_->Take();
  events_->Take();
  hooks_->abandonProbe = {2};
  ASSERT_EQ(m.onDataProbe(0x100, 0x80000005), S_OK);
  ASSERT_EQ(m.onDataProbe(0x200, 0x1), S_OK);
  ASSERT_EQ(m.onSalesData(3), S_OK);
  ASSERT_EQ(m.onSalesStatus(3), S_OK);
  m.OnSignalPass();
  EXPECT_EQ(calls_->Take(),
            (std::vector<std::string>{"ProcessProbeData 3 0x30", "PublishData 3", "ProcessProbeData 2 0x1",
                                      "ProcessProbeData 1 0x80000005", "PublishData 1", "PublishData 3",
                                      "PublishData 2", "PublishData 1"}));
  EXPECT_EQ(events_->Take(), (std::vector<std::string>{"NewData 3 0x30", "NewData 1 0x80000005"}));
  ASSERT_TRUE(log_->WaitFor("TNKU: chance of exception hr=x80004005, {00020400-0000-0000-C000-000000000046}"));
  // The flags were taken: a pass without new input processes nothing.
  m.OnSignalPass();
  EXPECT_TRUE(calls_->Starting("ProcessProbeData").empty());
}

TEST_F(TankManagerCycleTest, EventsOfAPassAreFiredAfterTheTankListLockIsReleased) {
  CTankManager& m = Initialised(Tanks(2));
  std::vector<bool> reachable;
  sink_->onEvent = [&] {
    // A subscriber elsewhere reads the tank inventory from its handler.
    auto other = std::async(std::launch::async, [&] { CTankManager::TankListLock lock(m); });
    reachable.push_back(other.wait_for(std::chrono::seconds(5)) == std::future_status::ready);
  };
  m.onDataProbe(0x100, 0x1);
  m.onDataProbe(0x200, 0x2);
  m.OnSignalPass();
  EXPECT_EQ(events_->Take(), (std::vector<std::string>{"NewData 2 0x8", "NewData 2 0x2", "NewData 1 0x1"}));
  EXPECT_EQ(reachable, std::vector<bool>(3, true));
  sink_->onEvent = nullptr;
}

TEST_F(TankManagerCycleTest, QueuedEventsRunBeforeThePassAndTheLoopLineHasItsThreshold) {
  CTankManager& m = Initialised(Tanks(2));
  m.OnTimeoutPass();
  calls_->Take();
  for (int i = 0; i < 10; ++i) m.onLLDActivityState(1, 1);
  m.OnSignalPass();
  {
    CTankManager::TankListLock lock(m);
    EXPECT_TRUE(m.TankAt(0).LldActivity());
    EXPECT_EQ(m.TankAt(0).LldActivityStart(), GetClassContinueTime());
  }
  SyncLog();
  EXPECT_EQ(log_->Count("LoopEvent queue size 10"), 0);
  for (int i = 0; i < 10; ++i) m.onLLDActivityState(1, 1);
  m.onLLDActivityState(1, 0);
  m.OnSignalPass();
  ASSERT_TRUE(log_->WaitFor("LoopEvent queue size 11"));
  EXPECT_EQ(log_->PriorityOf("LoopEvent queue size 11"), LOG_PRI_NOTICE);
  CTankManager::TankListLock lock(m);
  EXPECT_FALSE(m.TankAt(0).LldActivity());
  EXPECT_EQ(m.Queue().Count(), 0u);
}

TEST_F(TankManagerCycleTest, OnlyEndedLeakTestReportsOfTanksAreQueued) {
  CTankManager& m = Initialised(Tanks(2));
  struct Case {
    std::int32_t type, sourceType, sourceId, state;
    bool queued;
  } cases[] = {
      {24, 1, 2, 2, true}, {25, 1, 2, 2, false}, {24, 2, 2, 2, false}, {24, 1, 2, 1, false}, {24, 1, 2, 0, false},
      {24, 1, 9, 2, true},  // queued; no tank 9 to act on
  };
  for (const Case& c : cases) {
    const std::size_t before = m.Queue().Count();
    EXPECT_EQ(m.onAlarmChange(c.type, c.sourceType, c.sourceId, 3, c.state), S_OK);
    EXPECT_EQ(m.Queue().Count(), before + (c.queued ? 1 : 0)) << c.type << "/" << c.sourceType << "/" << c.state;
  }
  m.OnSignalPass();
  EXPECT_EQ(calls_->Starting("ReadLatest"), std::vector<std::string>{"ReadLatestPassedStatisticalTest 2"});
  EXPECT_EQ(calls_->Starting("EndLeakAlarm"), std::vector<std::string>{"EndLeakAlarmAfterReport 2"});
  EXPECT_EQ(m.ProcessLeakReportEventEnd(24, 1, 9, 0, 2), E_FAIL);
  EXPECT_EQ(m.ProcessLldActivity(9, 1), E_FAIL);
}

// The real worker on the real clock: its 500 ms time-outs make the acting seconds, and
// it logs under its own channel.
class TankWorkerTest : public TankFixture {};

TEST_F(TankWorkerTest, TheRealWorkerActsEverySecondAndLogsAsZemTnk) {
  CTankManager& m = Manager({{1, 0x100}});
  ASSERT_EQ(m.Start(CMD_INIT), S_OK);
  ASSERT_EQ(m.Start(CMD_START), S_OK);
  EXPECT_NE(m.WorkerThreadId(), 0u);
  EXPECT_TRUE(zem::test::WaitUntil([&] { return calls_->Starting("CheckPeriodEnds").size() >= 3; },
                                   std::chrono::seconds(20)));
  hooks_->abandonProbe = {1};
  ASSERT_EQ(m.onDataProbe(0x100, 0x4), S_OK);
  zem::test::LogLine line;
  ASSERT_TRUE(log_->WaitForPrefix("TNKU: chance of exception hr=x80004005", &line));
  EXPECT_EQ(line.identity, "zem/tnk");
  EXPECT_EQ(line.priority, LOG_PRI_WARNING);
  // The worker went on after the abandoned tank.
  ASSERT_EQ(m.onDataProbe(0x100, 0x1), S_OK);
  EXPECT_TRUE(zem::test::WaitUntil([&] { return calls_->Has("ProcessProbeData 1 0x1"); }));
  ASSERT_EQ(m.Stop(CMD_STOP), S_OK);
  EXPECT_EQ(m.WorkerThreadId(), 0u);
}

}  // namespace
}  // namespace zem::tanks::test
