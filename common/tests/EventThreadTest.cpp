/*
 * Drives an event-driven worker thread through a subclass that appends the name of each hook to a
 * list. The test thread sets events or moves a manual clock, waits until the list shows that the
 * worker has got far enough, then compares hooks, run states and log lines. A new "before" entry
 * is the usual handshake: the worker has finished its last round and is about to wait again.
 * Holding the worker inside one hook lets a stop or a pause overlap it at a known point.
 */
#include "common/EventThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "platform/os/Clock.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCollector.h"
#include "tests/support/TempRoot.h"

namespace {

using namespace std::chrono_literals;
using zem::CEventThread;
using zem::EventThreadOptions;
using zem::os::Event;

// Records every hook; a hook named in hold_ waits there until the test lets it go.
class EventRecorder : public CEventThread {
 public:
  explicit EventRecorder(EventThreadOptions options = EventThreadOptions::Engine()) : CEventThread(options) {}
  // Release goes first, because a worker held in Add could not end and the stop would wait for it.
  // The stop belongs here and not in the base: by the time the base destructor runs, the mutex and
  // the list that the hooks use are gone.
  ~EventRecorder() override {
    Release();
    StopWorker();
  }

  std::vector<std::string> Hooks() {
    std::lock_guard lock(mutex_);
    return hooks_;
  }
  // Counts in a copy, since Hooks takes the mutex itself; calling this with mutex_ held would
  // deadlock.
  int Count(const std::string& hook) {
    const auto h = Hooks();
    return static_cast<int>(std::count(h.begin(), h.end(), hook));
  }
  // Counts from the recorder's construction, not from the last call, so n keeps growing over
  // restarts. False means that 5 seconds passed without the nth entry.
  bool WaitCount(const std::string& hook, int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return std::count(hooks_.begin(), hooks_.end(), hook) >= n; });
  }
  // The named hook waits, once entered, until Release.
  void Hold(const std::string& hook) {
    // Takes effect when the hook next reaches Add, so it has to be set before the event that
    // triggers the hook.
    std::lock_guard lock(mutex_);
    hold_ = hook;
  }
  bool WaitHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return held_; });
  }
  // Only clears the name; the worker resets held_ itself once it wakes, so held_ may stay true for
  // a moment after this returns.
  void Release() {
    std::lock_guard lock(mutex_);
    hold_.clear();
    changed_.notify_all();
  }
  // The result of OnStart: 0 lets the worker run, 1 refuses the start. It has no lock, so the
  // tests change it only while no worker is running.
  int refuse = 0;
  HRESULT selfStop = S_OK;
  bool stopSelfInData = false;

 protected:
  int OnStart() override {
    Add("start");
    return refuse;
  }
  void BeforeWait() override { Add("before"); }
  void AfterWait() override { Add("after"); }
  void OnExit() override { Add("exit"); }
  void OnData() override {
    // Stops before recording "data", so a test that has seen the entry can read selfStop: the
    // mutex in Add orders the write before the read.
    if (stopSelfInData) selfStop = StopWorker();
    Add("data");
  }
  void OnTimeout() override { Add("timeout"); }
  void OnExtraEvent() override { Add("extra"); }

 private:
  // Runs on the worker's thread. The entry is made before the hold is looked at, so a held hook
  // already counts as called.
  void Add(const std::string& hook) {
    std::unique_lock lock(mutex_);
    hooks_.push_back(hook);
    changed_.notify_all();
    if (hold_ == hook) {
      held_ = true;
      changed_.notify_all();
      // The wait gives up the mutex, so the test can still read the list and call Release while
      // the worker is held.
      changed_.wait(lock, [&] { return hold_ != hook; });
      held_ = false;
    }
  }
  // Guards hooks_, hold_ and held_, which the worker and the test thread share.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> hooks_;
  std::string hold_;
  bool held_ = false;
};

class EventThreadTest : public ::testing::Test {
 protected:
  zem::test::TempRoot root_;
  zem::test::LogCollector log_;
};

TEST_F(EventThreadTest, HooksRunInOrderAndTheLinesAreLogged) {
  Event data;
  EventRecorder worker;
  EXPECT_EQ(worker.SetDataEvent(&data), nullptr);
  ASSERT_EQ(worker.StartWorker(), S_OK);
  ASSERT_EQ(worker.StartWorker(), S_OK);  // running: no second thread
  ASSERT_TRUE(worker.WaitCount("before", 1));
  data.Set();
  // The second "before" proves that the data round is complete; a stop sent earlier could cut the
  // expected list short.
  ASSERT_TRUE(worker.WaitCount("before", 2));
  EXPECT_EQ(worker.StopWorker(), S_OK);
  // The data wake gives "data", "after"; the stop wake gives "after" without a hook of its own,
  // then "exit".
  EXPECT_EQ(worker.Hooks(), (std::vector<std::string>{"start", "before", "data", "after", "before", "after", "exit"}));
  EXPECT_EQ(worker.RunState(), 0);
  ASSERT_TRUE(log_.WaitFor("shutting down"));
  // With no time-out set the line shows 4294967295, which is INFINITE (0xFFFFFFFF) printed as
  // unsigned.
  EXPECT_EQ(log_.Texts(), (std::vector<std::string>{"getting up [4294967295]", "shutting down"}));
  EXPECT_EQ(log_.PriorityOf("getting up [4294967295]"), LOG_PRI_INFO);
  EXPECT_EQ(log_.PriorityOf("shutting down"), LOG_PRI_INFO);
  EXPECT_EQ(worker.StopWorker(), S_OK);  // no thread: nothing waited for
  // The setter hands back the event it replaces: nullptr at the first call above, &data here.
  EXPECT_EQ(worker.SetDataEvent(nullptr), &data);
}

TEST_F(EventThreadTest, ARefusedStartEndsTheThreadAsEachUserNeedsIt) {
  const struct {
    const char* user;
    EventThreadOptions options;
    bool exitRuns;
    std::vector<std::string> lines;
  } cases[] = {
      {"engine", EventThreadOptions::Engine(), true, {"shutting down"}},
      {"log server", EventThreadOptions::Quiet(), false, {}},
      {"pump line", EventThreadOptions::Reporting(), false, {"inititialization failed"}},
  };
  for (const auto& c : cases) {
    log_.Clear();
    EventRecorder worker(c.options);
    worker.refuse = 1;
    // A refusal is not reported to the caller: StartWorker still returns S_OK, and only the hooks
    // and the log tell the cases apart.
    ASSERT_EQ(worker.StartWorker(), S_OK) << c.user;
    ASSERT_EQ(worker.StopWorker(), S_OK) << c.user;
    EXPECT_EQ(worker.Count("before"), 0) << c.user;
    EXPECT_EQ(worker.Count("exit"), c.exitRuns ? 1 : 0) << c.user;
    // A marker record, so that every line of the case has arrived.
    logMessage(LOG_PRI_INFO, "end of case");
    ASSERT_TRUE(log_.WaitFor("end of case"));
    auto lines = log_.Texts();
    lines.pop_back();
    EXPECT_EQ(lines, c.lines) << c.user;
    if (!c.lines.empty() && c.lines[0] == "inititialization failed") {
      EXPECT_EQ(log_.PriorityOf("inititialization failed"), LOG_PRI_ERR);
    }
    // A refused thread is started afresh by the next StartWorker.
    worker.refuse = 0;
    ASSERT_EQ(worker.StartWorker(), S_OK) << c.user;
    ASSERT_TRUE(worker.WaitCount("before", 1)) << c.user;
    // The list is kept over the restart, so the refused start and the good one make 2.
    EXPECT_EQ(worker.Count("start"), 2) << c.user;
    EXPECT_EQ(worker.StopWorker(), S_OK);
    logMessage(LOG_PRI_INFO, "next case");  // the restart's lines have all arrived
    ASSERT_TRUE(log_.WaitFor("next case"));
  }
  log_.Clear();
  EventRecorder pumpLine(EventThreadOptions::Reporting());
  ASSERT_EQ(pumpLine.StartWorker(), S_OK);
  ASSERT_TRUE(log_.WaitFor("getting up"));
}

TEST_F(EventThreadTest, TheTimeOutRecursAndADataWakeRestartsIt) {
  zem::os::ManualClock clock;
  // Clock and scope are declared before the worker, so the worker ends first and never waits on a
  // clock that is gone.
  zem::os::ScopedClockSource scoped(clock);
  Event data;
  EventRecorder worker;
  worker.SetDataEvent(&data);
  worker.SetWaitTimeout(60000);
  ASSERT_EQ(worker.StartWorker(), S_OK);
  ASSERT_TRUE(log_.WaitFor("getting up [60000]"));
  ASSERT_TRUE(worker.WaitCount("before", 1));
  clock.AdvanceMs(59999);
  // Real time, to give a worker that wakes 1 ms too early the chance to show it.
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(worker.Count("timeout"), 0);
  clock.AdvanceMs(1);
  ASSERT_TRUE(worker.WaitCount("timeout", 1));
  ASSERT_TRUE(worker.WaitCount("before", 2));
  clock.AdvanceMs(60000);  // once every time-out
  ASSERT_TRUE(worker.WaitCount("timeout", 2));
  ASSERT_TRUE(worker.WaitCount("before", 3));
  // Half the time-out passes before the data. Counted from the last time-out, the next would be
  // due 30000 ms later; counted from the data wake, 60000 ms later.
  clock.AdvanceMs(30000);
  data.Set();
  ASSERT_TRUE(worker.WaitCount("data", 1));
  ASSERT_TRUE(worker.WaitCount("before", 4));
  clock.AdvanceMs(59999);  // 90 s after the last time-out, 60 s less 1 ms after the data
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(worker.Count("timeout"), 2);
  clock.AdvanceMs(1);
  ASSERT_TRUE(worker.WaitCount("timeout", 3));
  EXPECT_EQ(worker.StopWorker(), S_OK);
}

TEST_F(EventThreadTest, TheExtraEventHasItsOwnHookWithOrWithoutADataEvent) {
  Event data, extra;
  EventRecorder worker;
  worker.SetExtraEvent(&extra);
  ASSERT_EQ(worker.StartWorker(), S_OK);
  extra.Set();
  ASSERT_TRUE(worker.WaitCount("extra", 1)) << "without a data event";
  EXPECT_EQ(worker.StopWorker(), S_OK);
  worker.SetDataEvent(&data);
  // The extra event is not set again: it outlasts the stop, and the data event is added beside it.
  ASSERT_EQ(worker.StartWorker(), S_OK);
  extra.Set();
  ASSERT_TRUE(worker.WaitCount("extra", 2));
  data.Set();
  ASSERT_TRUE(worker.WaitCount("data", 1));
  EXPECT_EQ(worker.StopWorker(), S_OK);
  EXPECT_EQ(worker.SetExtraEvent(nullptr), &extra);
  EXPECT_EQ(worker.Count("extra"), 2);
  EXPECT_EQ(worker.Count("data"), 1);
}

TEST_F(EventThreadTest, WithoutADataEventOnlyTheStopAndTheTimeOutWake) {
  zem::os::ManualClock clock;
  zem::os::ScopedClockSource scoped(clock);
  EventRecorder worker;
  worker.SetWaitTimeout(100);
  ASSERT_EQ(worker.StartWorker(), S_OK);
  ASSERT_TRUE(worker.WaitCount("before", 1));
  clock.AdvanceMs(100);
  ASSERT_TRUE(worker.WaitCount("timeout", 1));
  EXPECT_EQ(worker.StopWorker(), S_OK);
  EXPECT_EQ(worker.Count("data"), 0);
}

TEST_F(EventThreadTest, AStopAskedForBeforeTheLoopRunsIsKept) {
  for (int i = 0; i < 50; ++i) {
    EventRecorder worker;
    worker.Hold("start");
    ASSERT_EQ(worker.StartWorker(), S_OK);
    ASSERT_TRUE(worker.WaitHeld());
    // StopWorker blocks until the thread ends, so it needs a thread of its own. The loop below
    // waits for run state 0, which shows that the stop was asked for while OnStart is still held.
    auto stopped = std::async(std::launch::async, [&] { return worker.StopWorker(); });
    while (worker.RunState() != 0) std::this_thread::yield();
    worker.Release();
    ASSERT_EQ(stopped.get(), S_OK);
    EXPECT_EQ(worker.Count("before"), 0);
    EXPECT_EQ(worker.Count("exit"), 1);
  }
  for (int i = 0; i < 100; ++i) {  // start and stop at once, never held up
    EventRecorder worker;
    ASSERT_EQ(worker.StartWorker(), S_OK);
    ASSERT_EQ(worker.StopWorker(), S_OK);
    // The stop may land before or after the first wait, so only "exit" is certain, and "before" is
    // not checked.
    EXPECT_EQ(worker.Count("exit"), 1);
  }
}

TEST_F(EventThreadTest, PauseWaitsForTheHookInHandAndResumeGoesOn) {
  Event data;
  EventRecorder worker;
  EXPECT_EQ(worker.Pause(), E_FAIL);
  EXPECT_EQ(worker.Resume(), E_FAIL);
  worker.SetDataEvent(&data);
  ASSERT_EQ(worker.StartWorker(), S_OK);
  worker.Hold("data");
  data.Set();
  ASSERT_TRUE(worker.WaitHeld());
  // Pause returns only once the worker is parked, so with "data" held it must be called from
  // another thread.
  auto paused = std::async(std::launch::async, [&] { return worker.Pause(); });
  EXPECT_EQ(paused.wait_for(50ms), std::future_status::timeout);  // the hook in hand goes first
  worker.Release();
  ASSERT_EQ(paused.get(), S_OK);
  EXPECT_EQ(worker.RunState(), 2);
  const int hooks = static_cast<int>(worker.Hooks().size());
  // Set while the worker is parked: the event stays signalled and gives the second "data" after
  // Resume.
  data.Set();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(static_cast<int>(worker.Hooks().size()), hooks);  // parked: no hook runs
  EXPECT_EQ(worker.Pause(), S_OK);  // already parked
  EXPECT_EQ(worker.Resume(), S_OK);
  ASSERT_TRUE(worker.WaitCount("data", 2));  // the data that came while parked
  // Pause and resume in quick turns never lose the worker.
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(worker.Pause(), S_OK);
    ASSERT_EQ(worker.Resume(), S_OK);
  }
  ASSERT_EQ(worker.Pause(), S_OK);
  EXPECT_EQ(worker.StopWorker(), S_OK);  // a parked worker stops
  EXPECT_EQ(worker.Count("exit"), 1);
}

TEST_F(EventThreadTest, AnExpiringStopFailsAndALaterStopWaitsAgain) {
  Event data;
  EventRecorder worker;
  worker.SetDataEvent(&data);
  ASSERT_EQ(worker.StartWorker(), S_OK);
  worker.Hold("data");
  data.Set();
  ASSERT_TRUE(worker.WaitHeld());
  // The held hook outlasts the 20 ms, so the stop gives up while the thread lives on, and "exit"
  // has not run.
  EXPECT_EQ(worker.StopWorker(20), E_FAIL);
  EXPECT_EQ(worker.Count("exit"), 0);
  worker.Release();
  EXPECT_EQ(worker.StopWorker(INFINITE), S_OK);
  EXPECT_EQ(worker.Count("exit"), 1);
}

TEST_F(EventThreadTest, TheWorkerCannotStopItself) {
  Event data;
  EventRecorder worker;
  worker.stopSelfInData = true;
  worker.SetDataEvent(&data);
  ASSERT_EQ(worker.StartWorker(), S_OK);
  data.Set();
  ASSERT_TRUE(worker.WaitCount("data", 1));
  EXPECT_EQ(worker.selfStop, E_FAIL);
  // The failed stop leaves the run state at 1, so the worker goes on and the stop from outside
  // still works.
  EXPECT_EQ(worker.RunState(), 1);
  EXPECT_EQ(worker.StopWorker(), S_OK);
}

// Reads the nice value its own thread runs at.
class NiceProbe : public CEventThread {
 public:
  ~NiceProbe() override { StopWorker(); }
  // Gives 99, outside the nice range of -20 to 19, if the worker has not started within 5 seconds.
  int NiceOfWorker() {
    started_.Wait(5000);
    return nice_;
  }

 protected:
  int OnStart() override {
    // On Linux each thread has its own nice value, so the thread id asks for the worker's and not
    // the main thread's.
    nice_ = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    started_.Set();
    return 0;
  }

 private:
  std::atomic<int> nice_{99};
  Event started_{true, false};
};

TEST_F(EventThreadTest, ThePriorityIsTheWorkersAndARefusedRaiseStillStarts) {
  if (::geteuid() == 0) {
    NiceProbe high;
    ASSERT_EQ(high.StartWorker(zem::kThreadPriorityHighest), S_OK);
    EXPECT_EQ(high.NiceOfWorker(), -10);
  }
  // Another user may not raise it: the worker runs anyway, at the priority it inherited
  // (the test may run under nice); the idle priority is taken.
  EXPECT_EQ(zem::test::RunInChild([] {
              // Runs in a child, because giving up root cannot be undone. The group goes first:
              // after setuid the process may no longer change it. Each failing step returns its
              // own number, which the comparison with 0 then shows.
              if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 10;
              const int inherited = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
              NiceProbe high;
              if (high.StartWorker(zem::kThreadPriorityHighest) != S_OK) return 1;
              if (high.NiceOfWorker() != inherited) return 2;
              NiceProbe idle;
              if (idle.StartWorker(7) != S_OK) return 3;
              return idle.NiceOfWorker() == 19 ? 0 : 4;
            }),
            0);
}

}  // namespace
