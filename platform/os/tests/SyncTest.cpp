/*
 * Exercises events and named mutexes with polls, short timed waits, threads and child processes.
 * The event tests pin down manual and auto reset, the choice made by a wait on several events, and
 * the life of a named event. The mutex tests each set up a TempRoot first, then check creation,
 * recursion, time-outs and abandoned locks. Child processes report each step as a line of text,
 * and reading that line before going on is what keeps the two sides in order.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/os/Event.h"
#include "platform/os/NamedMutex.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace {

using namespace zem::os;
using zem::test::ChildProcess;
using zem::test::SelfChild;
using namespace std::chrono_literals;

TEST(Event, ManualAndAutoResetStates) {
  // The first argument selects manual reset, the second the initial state.
  Event manual(true, false);
  Event autoReset(false, true);
  EXPECT_EQ(manual.Wait(0), WAIT_TIMEOUT);
  manual.Set();
  EXPECT_EQ(manual.Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(manual.Wait(0), WAIT_OBJECT_0);  // stays signalled
  manual.Reset();
  EXPECT_EQ(manual.Wait(10), WAIT_TIMEOUT);

  EXPECT_EQ(autoReset.Wait(0), WAIT_OBJECT_0);  // initially signalled, consumed
  EXPECT_EQ(autoReset.Wait(0), WAIT_TIMEOUT);
  autoReset.Set();
  autoReset.Set();  // no count: still one release
  // IsSet looks without consuming, so the wait after it still succeeds.
  EXPECT_TRUE(autoReset.IsSet());
  EXPECT_EQ(autoReset.Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(autoReset.Wait(0), WAIT_TIMEOUT);
}

TEST(Event, WaitAnyReturnsLowestSignalledAndConsumesOnlyThatOne) {
  Event a(false), b(false), c(true);
  EXPECT_EQ(WaitForAnyEvent({&a, &b, &c}, 0), WAIT_TIMEOUT);
  b.Set();
  c.Set();
  // b and c are both signalled and the lower index wins. Only b is consumed, so the same call a
  // few lines down gives index 2.
  EXPECT_EQ(WaitForAnyEvent({&a, &b, &c}, 0), WAIT_OBJECT_0 + 1);
  EXPECT_FALSE(b.IsSet());
  EXPECT_TRUE(c.IsSet());
  EXPECT_EQ(WaitForAnyEvent({&a, &b, &c}, 0), WAIT_OBJECT_0 + 2);
  EXPECT_TRUE(c.IsSet());  // manual reset stays
  // An empty list or a null entry is an error, distinct from a time-out even with a zero wait.
  EXPECT_EQ(WaitForAnyEvent({}, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForAnyEvent({&a, nullptr}, 0), WAIT_FAILED);
}

TEST(Event, WaitAnyWakesOnSetFromAnotherThreadAndTimesOut) {
  Event stop(true), wake(false);
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForAnyEvent({&stop, &wake}, 60), WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 55ms);

  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    wake.Set();
  });
  // stop is never set, so only index 1 can end this wait; a missed Set would hang the test here.
  EXPECT_EQ(WaitForAnyEvent({&stop, &wake}, INFINITE), WAIT_OBJECT_0 + 1);
  setter.join();
  EXPECT_FALSE(wake.IsSet());
}

TEST(Event, AutoResetReleasesOneWaiterPerSet) {
  Event e(false);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (e.Wait(2000) == WAIT_OBJECT_0) ++released;
    });
  // Gives the waiters time to block. A Set that came earlier would stay signalled for the first to
  // arrive.
  std::this_thread::sleep_for(30ms);
  e.Set();
  // Leaves time for a wrongly released second waiter to be counted before the check.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(released.load(), 1);
  e.Set();
  e.Set();  // may coalesce with the one before when no waiter took it yet
  // Polls for up to 500 ms (50 times 10 ms). Two merged Sets release just one more waiter, so 2 is
  // the most that can be relied on.
  for (int i = 0; i < 50 && released.load() < 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(released.load(), 2);
  // Let the remaining waiter go, then collect all.
  while (released.load() < 3) {
    e.Set();
    std::this_thread::sleep_for(5ms);
  }
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 3);
}

TEST(Event, NamedEventsAnswerAlreadyExistsWhileHeld) {
  // Starts as true so that the check proves the call wrote false.
  bool existed = true;
  auto first = CreateNamedEvent("PRINTING_CANCEL_OBJECT_NAME", true, false, &existed);
  EXPECT_FALSE(existed);
  // Asks for auto reset, but the existing event is returned unchanged, so it is still manual
  // reset.
  auto second = CreateNamedEvent("PRINTING_CANCEL_OBJECT_NAME", false, false, &existed);
  EXPECT_TRUE(existed);
  EXPECT_EQ(first, second);
  second->Set();
  EXPECT_EQ(first->Wait(0), WAIT_OBJECT_0);
  EXPECT_TRUE(first->IsManualReset());
  auto other = CreateNamedEvent("printing_cancel_object_name", true, false, &existed);
  EXPECT_FALSE(existed);  // names are case-sensitive
  // Dropping both references frees the name. The event created next starts unsignalled although
  // the earlier one had been set.
  first.reset();
  second.reset();
  auto fresh = CreateNamedEvent("PRINTING_CANCEL_OBJECT_NAME", true, false, &existed);
  EXPECT_FALSE(existed);
  EXPECT_FALSE(fresh->IsSet());
}

TEST(NamedMutex, AlreadyExistsWhileAnyHolderKeepsItOpen) {
  zem::test::TempRoot root;
  bool existed = true;
  auto a = NamedMutex::Create("REPORT_UNIT_INSTANCE_MUTEX", false, &existed);
  ASSERT_TRUE(a);
  EXPECT_FALSE(existed);
  auto b = NamedMutex::Create("REPORT_UNIT_INSTANCE_MUTEX", false, &existed);
  ASSERT_TRUE(b);
  EXPECT_TRUE(existed);
  // Separators and dots in a name do not keep the mutex from being created.
  auto other = NamedMutex::Create("Local\\Other/..\\name", false, &existed);
  ASSERT_TRUE(other);
  EXPECT_FALSE(existed);
  a.reset();
  // The temporary closes again at the end of the statement, so it does not keep the name alive for
  // the next check.
  EXPECT_TRUE(NamedMutex("REPORT_UNIT_INSTANCE_MUTEX").AlreadyExisted());  // b still holds it
  b.reset();
  EXPECT_FALSE(NamedMutex("REPORT_UNIT_INSTANCE_MUTEX").AlreadyExisted());
  EXPECT_FALSE(NamedMutex::Create(""));
}

TEST(NamedMutex, ThreadsContendRecurseAndRecoverFromADeadOwner) {
  zem::test::TempRoot root;
  NamedMutex m("DbLock", true);  // created and owned at once
  ASSERT_FALSE(m.AlreadyExisted());
  // The owner now holds it twice, once from the constructor and once from this wait, so two
  // releases succeed below and the third fails.
  EXPECT_EQ(m.Wait(0), MutexWait::Acquired);  // recursive for the owner
  std::thread other([] {
    NamedMutex mine("DbLock", true);  // exists: initialOwner ignored
    EXPECT_TRUE(mine.AlreadyExisted());
    EXPECT_EQ(mine.Wait(30), MutexWait::Timeout);
    EXPECT_FALSE(mine.Release());  // not the owner
  });
  other.join();
  EXPECT_TRUE(m.Release());
  EXPECT_TRUE(m.Release());
  EXPECT_FALSE(m.Release());

  // A thread that ends while owning it leaves it abandoned for the next waiter.
  NamedMutex holder("DbLock");
  // holder outlives the thread, so it is the thread's end and not a closed object that abandons
  // the lock. m sees it because both use the same name.
  std::thread dying([&] { EXPECT_EQ(holder.Wait(1000), MutexWait::Acquired); });
  dying.join();
  // An abandoned result still grants ownership. With the recursive wait after it that makes two
  // holds, hence two releases.
  EXPECT_EQ(m.Wait(1000), MutexWait::Abandoned);
  EXPECT_EQ(m.Wait(0), MutexWait::Acquired);  // consistent again, still recursive
  EXPECT_TRUE(m.Release());
  EXPECT_TRUE(m.Release());
}

TEST(NamedMutex, ContendedByTwoProcessesAndRecoveredAfterTheHolderIsKilled) {
  zem::test::TempRoot root;
  NamedMutex mine("ZOV_STATE_MUTEX");
  ASSERT_FALSE(mine.AlreadyExisted());

  // Handed over cleanly between processes.
  ChildProcess polite = SelfChild({"mutex-hold", "ZOV_STATE_MUTEX"});
  // Once this line arrives the child holds the mutex; without it the timed wait could win the
  // race.
  ASSERT_EQ(polite.ReadLine(), "existed 0");  // 0: Acquired
  EXPECT_EQ(mine.Wait(50), MutexWait::Timeout);
  polite.WriteLine("release");
  ASSERT_EQ(polite.ReadLine(), "released");
  EXPECT_EQ(mine.Wait(2000), MutexWait::Acquired);
  EXPECT_TRUE(mine.Release());

  // Killed while holding it: the next wait owns it and is told so.
  ChildProcess victim = SelfChild({"mutex-hold", "ZOV_STATE_MUTEX"});
  ASSERT_EQ(victim.ReadLine(), "existed 0");
  EXPECT_EQ(mine.Wait(50), MutexWait::Timeout);
  // A waiter already blocked is woken by the holder's death.
  DWORD code = WAIT_FAILED;
  std::thread waiter([&] {
    code = mine.WaitCode(3000);
    // Ownership belongs to this thread, so it must release before ending, or the main thread's
    // next wait would report Abandoned again.
    if (code == WAIT_ABANDONED_0) mine.Release();
  });
  // Lets the waiter block first, so that the kill has to wake it.
  std::this_thread::sleep_for(30ms);
  victim.Kill();
  waiter.join();
  EXPECT_EQ(code, WAIT_ABANDONED_0);
  EXPECT_EQ(mine.Wait(0), MutexWait::Acquired);
  EXPECT_TRUE(mine.Release());
  EXPECT_EQ(mine.Wait(0), MutexWait::Acquired);
  EXPECT_TRUE(mine.Release());
}

TEST(NamedMutex, FirstOpenerAfterAllHoldersDiedCreatesItAnew) {
  zem::test::TempRoot root;
  {
    ChildProcess victim = SelfChild({"mutex-hold", "INSTANCE"});
    // The child says "created" because it is the first opener here, and the kill then removes the
    // only one.
    ASSERT_EQ(victim.ReadLine(), "created 0");
    victim.Kill();
  }
  // Nobody holds it open any more: a new object, neither existing nor abandoned.
  NamedMutex again("INSTANCE");
  EXPECT_FALSE(again.AlreadyExisted());
  EXPECT_EQ(again.Wait(0), MutexWait::Acquired);
  EXPECT_TRUE(again.Release());
}

TEST(Event, ManyThreadsSetAndWaitWithoutLosingAWake) {
  // Each producer hands one item at a time to its consumer over an auto-reset pair.
  constexpr int kPairs = 4, kItems = 300;
  std::vector<std::thread> threads;
  std::atomic<int> received{0};
  std::vector<std::unique_ptr<Event>> ready, taken;
  // The events are all in place before a thread starts, since the threads use the vectors by
  // reference and a later push_back could move their storage.
  for (int i = 0; i < kPairs; ++i) {
    ready.push_back(std::make_unique<Event>(false));
    taken.push_back(std::make_unique<Event>(false));
  }
  for (int i = 0; i < kPairs; ++i) {
    threads.emplace_back([&, i] {
      for (int n = 0; n < kItems; ++n) {
        ready[i]->Set();
        // Waiting for the answer keeps one item in flight, so two Sets cannot merge. A lost wake
        // times out after 2 s and leaves the total below 1200.
        if (taken[i]->Wait(2000) != WAIT_OBJECT_0) return;
      }
    });
    threads.emplace_back([&, i] {
      Event never(true);
      for (int n = 0; n < kItems; ++n) {
        if (WaitForAnyEvent({&never, ready[i].get()}, 2000) != WAIT_OBJECT_0 + 1) return;
        ++received;
        taken[i]->Set();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(received.load(), kPairs * kItems);
}

}  // namespace
