/*
 * Exercises the thread that reloads the hardware watchdog on a manual clock, so that its
 * one-second waits and the ten-second limit on closing take almost no real time. A test waits
 * until the thread sleeps on that clock and then moves the time on; a port-write callback or a
 * fake driver tells it that a reload took place. The stop call waits on the same clock, so it runs
 * on a helper thread while the test keeps advancing. The use count of the shared watchdog object
 * shows when the detached thread has let go of it.
 */
#include "supervisor/WdtThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/os/Clock.h"
#include "supervisor/HardwareWatchdog.h"
#include "supervisor/tests/BoundLog.h"
#include "supervisor/tests/RecordingPortIo.h"

namespace {

using namespace zem::supervisor;
using zem::supervisor::test::LogCapture;
using zem::supervisor::test::Logged;
using zem::supervisor::test::RecordingPortIo;
using zem::supervisor::test::TextsWith;

struct PingThreadFixture : ::testing::Test {
  zem::os::ManualClock clock;
  zem::os::ScopedClockSource scoped{clock};
  RecordingPortIo io;
  std::shared_ptr<CWdtSelector> wdt = std::make_shared<CWdtSelector>(CWdtSelector::kSch3114, std::make_unique<Sch3114Driver>(io));

  // Lets the thread run one pass that takes `ms` in all.
  void Pass(std::uint32_t ms) {
    // The thread must already be asleep: time moved on before its wait begins would not count
    // towards that wait.
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.AdvanceMs(ms);
  }
  // Polls in real time for at most 5 s (1000 times 5 ms) and returns without failing, so a missing
  // reload only shows in the later checks.
  void WaitForPings(std::size_t n) {
    for (int i = 0; i < 1000; ++i) {
      if (pings.load() >= n) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // The detached thread holds the watchdog until it has ended.
  void TearDown() override {
    for (int i = 0; i < 2000 && wdt.use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(wdt.use_count(), 1);
  }
  std::atomic<std::size_t> pings{0};
};

TEST_F(PingThreadFixture, ReloadsEverySecondAndWarnsAboutSlowPasses) {
  std::atomic<int> reloadMs{0};
  io.onWrite = [&](std::uint16_t port, std::uint8_t) {
    if (port != 0x866) return;
    // Moving the clock inside the register write makes the reload itself seem slow: 4000 here
    // after a sleep of 1000 gives a pass of exactly 5000 ms.
    clock.AdvanceMs(reloadMs.load());
    ++pings;
  };
  LogCapture log;
  WdtThread thread(wdt);
  ASSERT_EQ(thread.StartWdtThread(), 1);
  EXPECT_EQ(thread.StartWdtThread(), 0);
  Pass(1000);
  WaitForPings(1);
  Pass(6000);  // a pass of 6 s
  WaitForPings(2);
  reloadMs = 4000;  // a reload of 4 s in a pass of 5 s (not above 5 s)
  Pass(1000);
  WaitForPings(3);
  reloadMs = 0;
  ASSERT_TRUE(clock.WaitForSleepers(1));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    thread.StopWdtThread();
    stopped = true;
  });
  // Two sleepers mean that the stop call has reached its own wait beside the reloading thread.
  ASSERT_TRUE(clock.WaitForSleepers(2));
  while (!stopped) {
    if (clock.Sleepers() > 0) clock.AdvanceMs(500);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  stopper.join();
  const auto records = log.Take();
  EXPECT_TRUE(Logged(records, "WDT thread created.", 6));
  EXPECT_TRUE(Logged(records, "WDT thread is existing", 3));
  EXPECT_EQ(TextsWith(records, "WDT Thread Warning").size(), 1u);
  EXPECT_EQ(TextsWith(records, "WDT Thread ping executing Warning").size(), 1u);
  EXPECT_TRUE(Logged(records, "WDT thread is closing.", 6));
  EXPECT_TRUE(Logged(records, "WDT thread closed.", 6));
  EXPECT_FALSE(thread.Exists());
}

// A driver whose first reload hangs until the test lets it go; later ones return at once.
class HangingDriver final : public WdtDriver {
 public:
  void Start(std::uint8_t, bool) override {}
  void Ping() override {
    // The count is raised before the block, so the test can see that the thread is inside the
    // reload.
    if (calls.fetch_add(1) != 0) return;
    std::unique_lock lock(gate);
    opened.wait(lock, [&] { return open; });
  }
  void Stop() override {}
  int IsPresent() override { return 1; }
  void Open() {
    {
      std::lock_guard lock(gate);
      open = true;
    }
    opened.notify_all();
  }
  std::atomic<int> calls{0};

 private:
  std::mutex gate;
  std::condition_variable opened;
  bool open = false;
};

TEST_F(PingThreadFixture, AThreadThatDoesNotEndIsGivenUpNotKilled) {
  auto driver = std::make_unique<HangingDriver>();
  HangingDriver* hanging = driver.get();
  wdt = std::make_shared<CWdtSelector>(CWdtSelector::kSch3114, std::move(driver));
  LogCapture log;
  {
    WdtThread thread(wdt);
    ASSERT_EQ(thread.StartWdtThread(), 1);
    Pass(1000);
    while (hanging->calls.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
      thread.StopWdtThread();
      stopped = true;
    });
    // Ten seconds of waiting, then the pause after giving up.
    while (!stopped) {
      if (clock.Sleepers() > 0) clock.AdvanceMs(500);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stopper.join();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(thread.Exists());
    // Must come before TearDown, which waits for the thread to drop its reference to the watchdog.
    hanging->Open();  // the given-up thread now ends by itself
  }
  const auto records = log.Take();
  EXPECT_TRUE(Logged(records, "Can't close WdtThread within 10 sec", 3));
  EXPECT_TRUE(Logged(records, "WDT thread terminated.", 6));
  EXPECT_FALSE(Logged(records, "WDT thread closed."));
}

}  // namespace
