#include "common/WorkerThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zem::CWorkerThread;
using zem::os::Event;

// Records the hooks it runs; OnSignal can be held until the test lets it go.
class Recorder : public CWorkerThread {
 public:
  using CWorkerThread::CWorkerThread;
  ~Recorder() override { Stop(INFINITE); }

  std::vector<std::string> Log() {
    std::lock_guard lock(mutex_);
    return log_;
  }
  // Waits until the log has n entries or a second has passed.
  bool WaitFor(std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 2s, [&] { return log_.size() >= n; });
  }
  void HoldSignals(bool hold) {
    std::lock_guard lock(mutex_);
    hold_ = hold;
    changed_.notify_all();
  }
  bool InSignal() {
    std::lock_guard lock(mutex_);
    return inSignal_;
  }

 protected:
  void OnStart() override { Add("start"); }
  void OnSignal() override {
    std::unique_lock lock(mutex_);
    inSignal_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !hold_; });
    inSignal_ = false;
    log_.push_back("signal");
    changed_.notify_all();
  }
  void OnTimeout() override { Add("timeout"); }
  void OnExit() override { Add("exit"); }

 private:
  void Add(const char* what) {
    std::lock_guard lock(mutex_);
    log_.push_back(what);
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> log_;
  bool hold_ = false;
  bool inSignal_ = false;
};

TEST(CWorkerThread, HookOrderAndLifeCycle) {
  Event wake(false, false);
  Recorder w(&wake, INFINITE);
  EXPECT_EQ(w.Pause(), -1);  // not running
  EXPECT_EQ(w.Resume(), -1);
  ASSERT_EQ(w.Start(), 0);
  EXPECT_EQ(w.Start(), -1);  // already running: nothing changes
  wake.Set();
  ASSERT_TRUE(w.WaitFor(2));
  wake.Set();
  ASSERT_TRUE(w.WaitFor(3));
  EXPECT_EQ(w.Stop(INFINITE), 0);
  EXPECT_EQ(w.Log(), (std::vector<std::string>{"start", "signal", "signal", "exit"}));
  EXPECT_EQ(w.Pause(), -1);

  // Started again after a stop: a fresh run with its own start and exit.
  ASSERT_EQ(w.Start(), 0);
  ASSERT_TRUE(w.WaitFor(5));
  w.Stop(INFINITE);
  EXPECT_EQ(w.Log().back(), "exit");
  EXPECT_EQ(w.Log().size(), 6u);
}

TEST(CWorkerThread, PeriodTimesOutWithAndWithoutWakeEvent) {
  for (bool withWake : {false, true}) {
    Event wake(false, false);
    Recorder w(withWake ? &wake : nullptr, 5);
    ASSERT_EQ(w.Start(), 0);
    ASSERT_TRUE(w.WaitFor(3));  // start and at least two time-outs
    w.Stop(INFINITE);
    auto log = w.Log();
    EXPECT_EQ(log.front(), "start");
    EXPECT_EQ(log.back(), "exit");
    for (std::size_t i = 1; i + 1 < log.size(); ++i) EXPECT_EQ(log[i], "timeout");
  }
}

TEST(CWorkerThread, PauseWaitsForTheRunningHookAndKeepsTheWake) {
  Event wake(false, false);
  Recorder w(&wake, INFINITE);
  ASSERT_EQ(w.Start(), 0);
  ASSERT_TRUE(w.WaitFor(1));
  w.HoldSignals(true);
  wake.Set();
  while (!w.InSignal()) std::this_thread::yield();

  std::atomic<bool> paused{false};
  std::thread pauser([&] {
    EXPECT_EQ(w.Pause(), 0);
    paused = true;
  });
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(paused);  // the hook is still running
  w.HoldSignals(false);
  pauser.join();
  EXPECT_TRUE(paused);
  EXPECT_EQ(w.Log(), (std::vector<std::string>{"start", "signal"}));

  // A wake while parked is not handled, and not lost.
  wake.Set();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(w.Log().size(), 2u);
  EXPECT_EQ(w.Resume(), 0);
  ASSERT_TRUE(w.WaitFor(3));
  EXPECT_EQ(w.Log()[2], "signal");

  // Stop works from parked too.
  EXPECT_EQ(w.Pause(), 0);
  EXPECT_EQ(w.Stop(INFINITE), 0);
  EXPECT_EQ(w.Log().back(), "exit");
}

TEST(CWorkerThread, StopWithTimeOutGivesUpABlockedThread) {
  Event wake(false, false);
  Recorder w(&wake, INFINITE);
  ASSERT_EQ(w.Start(), 0);
  w.HoldSignals(true);
  wake.Set();
  while (!w.InSignal()) std::this_thread::yield();
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(w.Stop(50), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 45ms);
  // A new run starts while the old thread is still blocked; the old one still ends
  // when its hook returns, the new one keeps running.
  ASSERT_EQ(w.Start(), 0);
  w.HoldSignals(false);
  ASSERT_TRUE(w.WaitFor(4));  // start, signal, exit of the old run; start of the new
  auto log = w.Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "exit"), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "start"), 2);
  w.Stop(INFINITE);
  EXPECT_EQ(w.Log().back(), "exit");
}

TEST(InvalidDouble, IsTheQuietNaNPattern) {
  double v = zem::InvalidDouble();
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  EXPECT_EQ(bits, 0xFFF8000000000000ULL);
  EXPECT_TRUE(zem::IsInvalidDouble(v));
  EXPECT_TRUE(zem::IsInvalidDouble(std::nan("")));
  EXPECT_FALSE(zem::IsInvalidDouble(0.0));
}

}  // namespace
