// An output's requests and ticks on a relay stand-in and the test clock.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/os/Clock.h"
#include "siteio/OutputObjects.h"

namespace zem::siteio::test {
namespace {

// A relay that records the physical states written to it; writes fail while told to.
class RecordedOutput final : public COutput {
 public:
  // With positive false the output is inverted: a logical off reaches the relay as 1 and a logical
  // on as 0.
  explicit RecordedOutput(std::int32_t address = 9, bool positive = true) : COutput(address, address, true, positive) {}
  std::vector<std::int32_t> writes;
  std::int32_t relay = 0;
  int reads = 0;
  bool failWrites = false;

 protected:
  // A refused write leaves both writes and relay as they were, so a test can tell a failed attempt
  // from a switched relay.
  bool WritePhysical(std::int32_t state) override {
    if (failWrites) return false;
    writes.push_back(state);
    relay = state;
    return true;
  }
  // Reading works even while failWrites is set. The count lets a test prove that a tick went back
  // to the relay instead of relying on the state it last wrote.
  bool ReadPhysical(std::int32_t* state) override {
    ++reads;
    *state = relay;
    return true;
  }
};

class OutputObjects : public ::testing::Test {
 protected:
  zem::os::ManualClock clock_;
  // Declared after clock_ because its initializer takes that clock, and members are built in order
  // of declaration.
  zem::os::ScopedClockSource installed_{clock_};
};

// Requests 1 and 2 add and withdraw an on, 3 and 4 do the same for blink, and 5 clears both
// counts. For {2, 2, 1} the on count stays 0 twice and then becomes 1, so the state is 1; a count
// going negative would end at -1 and leave the output off.
TEST_F(OutputObjects, RequestsCountAndTheTickSwitchesTheRelay) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> requests;
    std::int32_t state;  // OutputState get
    std::int32_t relay;  // after one tick
  } cases[] = {
      {"nothing", {}, 2, 0},
      {"two on, one off", {1, 1, 2}, 1, 1},
      {"two on, two off", {1, 1, 2, 2}, 2, 0},
      {"off below zero stays zero", {2, 2, 1}, 1, 1},
      {"blink wins the state", {1, 3}, 3, 1},
      {"blink off", {3, 4}, 2, 0},
      {"reset withdraws all", {1, 1, 3, 5}, 2, 0},
      {"unknown request", {0, 6}, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a new output, since both the counts and the read on the first tick belong to
    // the object.
    RecordedOutput out;
    for (std::int32_t r : c.requests) out.Apply(r);
    EXPECT_EQ(out.StateValue(), c.state);
    out.Tick();
    EXPECT_EQ(out.reads, 1) << "the first tick reads the relay";
    EXPECT_EQ(out.relay, c.relay);
  }
  RecordedOutput out;
  out.Apply(1);
  out.Apply(1);
  out.Apply(2);
  out.Tick();
  EXPECT_EQ(out.relay, 1);
  // The count is 2 - 1 = 1 before this request and 0 after it, yet the relay holds 1 until the
  // next tick.
  out.Apply(2);
  EXPECT_EQ(out.relay, 1) << "switched by the tick, not by the request";
  out.Tick();
  EXPECT_EQ(out.relay, 0);
}

TEST_F(OutputObjects, CountsSaturate) {
  RecordedOutput out;
  // Ten requests beyond the cap: if they were counted, the kMaxRequestCount off requests below
  // would leave 10 instead of 0.
  for (int i = 0; i < kMaxRequestCount + 10; ++i) {
    out.Apply(1);
    out.Apply(3);
  }
  EXPECT_EQ(out.Counts().onCount, kMaxRequestCount);
  EXPECT_EQ(out.Counts().blinkCount, kMaxRequestCount);
  EXPECT_FALSE(out.Apply(1)) << "no change at the top";
  for (int i = 0; i < kMaxRequestCount; ++i) out.Apply(2);
  EXPECT_EQ(out.Counts().onCount, 0);
  EXPECT_FALSE(out.Apply(2));
}

TEST_F(OutputObjects, BlinkAlternatesEveryTick) {
  RecordedOutput out;
  out.Apply(3);
  std::vector<std::int32_t> relay;
  for (int i = 0; i < 6; ++i) {
    out.Tick();
    relay.push_back(out.relay);
  }
  EXPECT_EQ(relay, (std::vector<std::int32_t>{1, 0, 1, 0, 1, 0}));
  out.Apply(4);
  out.Tick();
  out.Tick();
  EXPECT_EQ(out.relay, 0);
}

TEST_F(OutputObjects, AutoOffEndsTheRequestsAfterItsDelayAndAnOnRestartsIt) {
  RecordedOutput out;
  out.SetAutoOff(true, 30000);
  out.Apply(1);
  out.Tick();
  EXPECT_EQ(out.relay, 1);
  clock_.AdvanceMs(20000);
  out.Tick();
  EXPECT_EQ(out.relay, 1);
  out.Apply(1);  // restarts the delay
  clock_.AdvanceMs(20000);
  EXPECT_FALSE(out.Tick());
  EXPECT_EQ(out.relay, 1) << "40 s after the first request, 20 s after the second";
  // This makes 30001 ms since the second request, just past the delay of 30000.
  clock_.AdvanceMs(10001);
  EXPECT_TRUE(out.Tick()) << "a tick that resets tells so (the state file is written)";
  EXPECT_EQ(out.relay, 0);
  EXPECT_EQ(out.StateValue(), 2);
  // The reset drops both on requests at once, not one per expiry.
  EXPECT_EQ(out.Counts().onCount, 0);

  // Restored counts have no running delay: reset at the first tick.
  RecordedOutput restored;
  restored.SetAutoOff(true, 30000);
  restored.Restore({2, 0, 1, true});
  EXPECT_EQ(restored.StateValue(), 1);
  EXPECT_TRUE(restored.Tick());
  EXPECT_EQ(restored.StateValue(), 2);
  // Without auto-off restored counts stay.
  RecordedOutput kept;
  kept.Restore({2, 0, 1, true});
  kept.Tick();
  EXPECT_EQ(kept.relay, 1);
}

TEST_F(OutputObjects, NegativeLogicAndItsChange) {
  RecordedOutput out(9, false);
  out.Tick();
  EXPECT_EQ(out.relay, 1) << "logically off is physically on";
  out.Apply(1);
  out.Tick();
  EXPECT_EQ(out.relay, 0);
  // To positive: the desired state (on) is written once more through the old logic,
  // then the next tick writes it through the new one.
  out.writes.clear();
  out.SetLogic(true);
  EXPECT_EQ(out.writes, (std::vector<std::int32_t>{0}));
  out.Tick();
  EXPECT_EQ(out.writes, (std::vector<std::int32_t>{0, 1}));
}

TEST_F(OutputObjects, AFailedWriteIsReadBackAndWrittenAgain) {
  RecordedOutput out;
  out.Tick();
  out.failWrites = true;
  out.Apply(1);
  out.Tick();
  EXPECT_EQ(out.Written(), kUnknownState);
  out.failWrites = false;
  // Taken after the failed tick, so the difference below counts only the read made by the
  // recovering tick.
  const int reads = out.reads;
  out.Tick();
  EXPECT_EQ(out.reads, reads + 1);
  EXPECT_EQ(out.relay, 1);
  EXPECT_EQ(out.Written(), 1);
}

TEST_F(OutputObjects, ConcurrentRequestsAreNeverLost) {
  RecordedOutput out;
  constexpr int kThreads = 8, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&out, t] {
      // Every thread leaves one more on than off requests; odd threads blink as well.
      for (int i = 0; i < kRounds; ++i) {
        // A thread's off always follows its own on, so the shared count cannot reach zero too
        // early and swallow an off. The rounds cancel out and the final on of each thread leaves
        // 8.
        out.Apply(1);
        out.Apply(2);
        if (t % 2) {
          out.Apply(3);
          out.Apply(4);
        }
      }
      out.Apply(1);
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(out.Counts().onCount, kThreads);
  EXPECT_EQ(out.Counts().blinkCount, 0);
}

}  // namespace
}  // namespace zem::siteio::test
