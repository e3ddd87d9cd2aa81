#include "supervisor/WatchdogService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/com/HResult.h"
#include "platform/os/Clock.h"
#include "supervisor/tests/BoundLog.h"

namespace {

using namespace zem::supervisor;
using zem::supervisor::test::LogCapture;
using zem::supervisor::test::Logged;
using zem::supervisor::test::TextsWith;

struct ServiceFixture : ::testing::Test {
  zem::os::ManualClock clock;
  zem::os::ScopedClockSource scoped{clock};
  SupervisorStatus status;

  // Runs fn on a thread of its own, moving the clock on by a second whenever the code
  // waits, until fn returns; how many seconds passed.
  int RunWithClock(const std::function<void()>& fn) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      fn();
      done = true;
    });
    int seconds = 0;
    while (!done) {
      if (clock.Sleepers() > 0) {
        clock.AdvanceMs(1000);
        ++seconds;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    worker.join();
    return seconds;
  }
};

TEST_F(ServiceFixture, ClientListRules) {
  WdtClientList list;
  LogCapture log;
  EXPECT_TRUE(list.Add(0x00617070, 120000));
  EXPECT_FALSE(list.Add(0x00617070, 120000));  // a renewal: replaced, not logged
  std::size_t added = 0;
  for (const auto& r : log.Take()) added += r.priority == 6 && r.text.find("New WDT client") == 0 ? 1 : 0;
  EXPECT_EQ(added, 1u);

  // Pinging every 60 s keeps it; silence expires it about 120 s after the last ping.
  for (int i = 0; i < 5; ++i) {
    clock.AdvanceMs(60000);
    list.Ping(0x00617070);
    EXPECT_FALSE(list.FindExpired());
  }
  clock.AdvanceMs(119999);
  EXPECT_FALSE(list.FindExpired());
  clock.AdvanceMs(1);
  EXPECT_EQ(list.FindExpired(), 0x00617070u);

  // Suspend, then a ping: the record is erased at the next scan all the same.
  EXPECT_TRUE(list.Remove(0x00617070));
  EXPECT_FALSE(list.Remove(0x1234));
  list.Ping(0x00617070);
  EXPECT_EQ(list.LiveCount(), 0u);
  EXPECT_FALSE(list.FindExpired());
  EXPECT_TRUE(Logged(log.Take(), "WDT client: 617070 removed.", 6));
  list.Ping(0x00617070);  // unknown cookie: nothing
  EXPECT_EQ(list.LiveCount(), 0u);

  // Only the first expired record is reported per scan, in list order.
  list.Add(1, 100);
  list.Add(2, 50);
  list.Add(3, 1000);
  clock.AdvanceMs(200);
  EXPECT_EQ(list.FindExpired(), 1u);
  list.Remove(1);
  EXPECT_EQ(list.FindExpired(), 2u);
  const std::string group = "RESTART";
  list.Add(4, 10, &group);
  EXPECT_TRUE(Logged(log.Take(), "New WDT client: 4 with timeout 10 ms and group RESTART.", 6));
  EXPECT_EQ(list.Group(4), "RESTART");
}

// A host killed without suspending its client leaves the record behind; the new host's
// registration under the same cookie gives the record its own deadline, so the ended
// one's never expires.
TEST_F(ServiceFixture, ANewClientUnderTheSameCookieSupersedesTheEndedOnesTimeOut) {
  WdtClientList list;
  list.Add(0x00617070, 10000);
  clock.AdvanceMs(9000);  // the first host pinged last here and ended
  EXPECT_FALSE(list.Add(0x00617070, 10000));
  clock.AdvanceMs(9999);
  EXPECT_FALSE(list.FindExpired());
  EXPECT_EQ(list.LiveCount(), 1u);
  clock.AdvanceMs(1);
  EXPECT_EQ(list.FindExpired(), 0x00617070u);
}

class FakeRunner : public GroupRunner {
 public:
  enum Mode { kEnds, kHangs, kFailsToEnd };
  explicit FakeRunner(Mode mode) : mode_(mode) {}
  int Run(const std::string& group, const std::atomic<bool>& stop) override {
    runs.push_back(group);
    if (mode_ == kHangs) {
      while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      stoppedByRequest = true;
    }
    ended = true;
    return mode_ == kFailsToEnd ? kCannotEndProcess : 0;
  }
  void ClearBusy() override { busyCleared = true; }
  std::vector<std::string> runs;
  std::atomic<bool> ended{false};
  std::atomic<bool> stoppedByRequest{false};
  bool busyCleared = false;

 private:
  Mode mode_;
};

class CountingPower : public PowerDownTimer {
 public:
  void SetPowerDownTime(int seconds) override {
    last = seconds;
    ++calls;
  }
  int last = 0;
  int calls = 0;
};

TEST_F(ServiceFixture, GroupExecuteResults) {
  LogCapture log;
  {
    WatchdogService service(status, {});
    EXPECT_EQ(service.WdtGroupExecute(nullptr), 1);
    EXPECT_EQ(service.WdtGroupExecute("G"), 2);  // no runner: no thread for it
    const auto records = log.Take();
    EXPECT_TRUE(Logged(records, "Wrong parameter for WdtGroupExecute(NULL) error.", 0));
    EXPECT_TRUE(Logged(records, "Can not create thread for execute group G", 0));
    EXPECT_EQ(status.ResetSourceCode(), kWatchdogTimeout);
  }
  const auto execute = [&](FakeRunner& runner, CountingPower& power, SupervisorStatus& into) {
    WatchdogService service(into, {.runner = &runner, .power = &power, .groupExists = {}, .stopWaitMs = 10000});
    int result = -1;
    RunWithClock([&] { result = service.WdtGroupExecute("G"); });
    return result;
  };
  {
    SupervisorStatus fresh;
    FakeRunner runner(FakeRunner::kEnds);
    CountingPower power;
    EXPECT_EQ(execute(runner, power, fresh), 0);
    EXPECT_EQ(runner.runs, std::vector<std::string>{"G"});
    EXPECT_EQ(fresh.ResetSourceCode(), 0);
  }
  {
    FakeRunner runner(FakeRunner::kFailsToEnd);
    CountingPower power;
    EXPECT_EQ(execute(runner, power, status), 5);
    EXPECT_TRUE(Logged(log.Take(), "Can not terminate process in group G", 0));
  }
  {
    FakeRunner runner(FakeRunner::kHangs);
    CountingPower power;
    EXPECT_EQ(execute(runner, power, status), 4);
    EXPECT_TRUE(Logged(log.Take(), "Execute group G thread timeout", 0));
    EXPECT_TRUE(runner.stoppedByRequest);  // asked to stop, not killed
    EXPECT_TRUE(runner.busyCleared);
    EXPECT_EQ(power.calls, 7);  // every 16 of the 120 waits
    EXPECT_EQ(power.last, 25);
  }
}

TEST_F(ServiceFixture, ExpiryHandlingOfBothLists) {
  FakeRunner runner(FakeRunner::kEnds);
  WatchdogService service(status, {.runner = &runner,
                                   .power = nullptr,
                                   .groupExists = [](const std::string& name) { return name == "RESTART"; },
                                   .stopWaitMs = 10000});
  EXPECT_EQ(service.ProcWdtResume(7, 100, nullptr), E_POINTER);
  EXPECT_EQ(service.ProcWdtResume(7, 100, "restart"), E_INVALIDARG);  // compared exactly
  EXPECT_EQ(service.groupList().LiveCount(), 0u);
  EXPECT_EQ(service.ProcWdtResume(7, 100, "RESTART"), S_OK);
  EXPECT_EQ(service.ProcWdtResume(7, 100, "RESTART"), S_FALSE);
  service.Resume(0x00617070, 5000);

  LogCapture log;
  clock.AdvanceMs(200);
  bool systemExpired = true;
  RunWithClock([&] { systemExpired = service.HandleExpiry(); });
  EXPECT_FALSE(systemExpired);
  EXPECT_EQ(runner.runs, std::vector<std::string>{"RESTART"});
  EXPECT_TRUE(Logged(log.Take(), "Watchdog timeout for client 7. Execute group RESTART", 0));
  EXPECT_EQ(service.groupList().LiveCount(), 0u);  // no longer watched
  EXPECT_EQ(status.ResetSourceCode(), 0);

  clock.AdvanceMs(4800);
  EXPECT_TRUE(service.HandleExpiry());
  EXPECT_TRUE(Logged(log.Take(), "Watchdog timeout for client 617070. System will be restart", 0));
  EXPECT_EQ(status.ResetSourceCode(), kWatchdogTimeout);
  EXPECT_EQ(runner.runs.size(), 1u);
}

}  // namespace
