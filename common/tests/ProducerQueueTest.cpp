// The bounded producer queue's policy: the hold of a producer at a full queue, folding
// into a unit's queued item, the capacity, one episode from full to drained, and Clear
// as the owner's shutdown.
#include "common/ProducerQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <list>
#include <string>
#include <vector>

#include "platform/os/Clock.h"

namespace zem {
namespace {

using namespace std::chrono_literals;

struct Item {
  int unit = 0;
  int value = 0;  // a negative value is a step of its own: never folded
};

FoldStep FoldIntoUnit(Item& queued, const Item& newer) {
  if (queued.unit != newer.unit) return FoldStep::kNext;
  if (newer.value < 0) return FoldStep::kAppend;
  queued.value = newer.value;
  return FoldStep::kFolded;
}

std::vector<std::pair<int, int>> Drain(ProducerQueue<Item>& q) {
  std::vector<std::pair<int, int>> out;
  while (auto item = q.Pop()) out.emplace_back(item->unit, item->value);
  return out;
}

// One step of a scenario: a push with the outcome it must have, a pop with the number of
// drops it must report (-1: the queue is empty), or a Clear.
struct Step {
  enum Op { kPush, kPop, kClear } op;
  Item item{};
  PushOutcome::Kind kind = PushOutcome::kAppended;
  std::size_t queued = 0;
  bool began = false, firstDrop = false;
  int dropsReported = 0;
};

Step Push(int unit, int value, PushOutcome::Kind kind, std::size_t queued, bool began = false,
          bool firstDrop = false) {
  return {Step::kPush, {unit, value}, kind, queued, began, firstDrop};
}
Step Pop(int dropsReported = 0) { return {.op = Step::kPop, .dropsReported = dropsReported}; }
Step Clear() { return {.op = Step::kClear}; }

constexpr auto kAppended = PushOutcome::kAppended;
constexpr auto kFolded = PushOutcome::kFolded;
constexpr auto kDropped = PushOutcome::kDropped;

TEST(ProducerQueue, FoldCapacityAndEpisodesFollowThePolicy) {
  const struct {
    const char* name;
    ProducerQueuePolicy policy;
    std::vector<Step> steps;
    std::vector<std::pair<int, int>> left;  // what the queue holds at the end, oldest first
  } cases[] = {
      {"below fullAt every item is appended, even one of a queued unit",
       {.fullAt = 3, .capacity = 5, .episodeEndsBelow = 3},
       {Push(1, 1, kAppended, 1), Push(1, 2, kAppended, 2), Push(2, 1, kAppended, 3)},
       {{1, 1}, {1, 2}, {2, 1}}},
      {"a full queue folds into the newest item of the unit; one episode begins",
       {.fullAt = 3, .capacity = 5, .episodeEndsBelow = 3},
       {Push(1, 1, kAppended, 1), Push(2, 1, kAppended, 2), Push(1, 2, kAppended, 3),
        Push(1, 9, kFolded, 3, true), Push(2, 9, kFolded, 3)},
       {{1, 1}, {2, 9}, {1, 9}}},
      {"an item without a queued unit, or one that may not fold, is appended up to the capacity",
       {.fullAt = 2, .capacity = 4, .episodeEndsBelow = 2},
       {Push(1, 1, kAppended, 1), Push(2, 1, kAppended, 2), Push(3, 1, kAppended, 3, true),
        Push(1, -1, kAppended, 4), Push(4, 1, kDropped, 4, false, true), Push(1, -2, kDropped, 4),
        Push(2, 5, kFolded, 4)},
       {{1, 1}, {2, 5}, {3, 1}, {1, -1}}},
      {"the pop that ends the episode reports its drops; the next full push begins another",
       {.fullAt = 2, .capacity = 2, .episodeEndsBelow = 2},
       {Push(1, 1, kAppended, 1), Push(2, 1, kAppended, 2), Push(3, 1, kDropped, 2, true, true),
        Push(4, 1, kDropped, 2), Pop(2), Push(5, 1, kAppended, 2), Push(6, 1, kDropped, 2, true, true), Pop(1)},
       {{5, 1}}},
      {"an episode that ends only when the queue is empty",
       {.fullAt = 2, .capacity = 2, .episodeEndsBelow = 1},
       {Push(1, 1, kAppended, 1), Push(2, 1, kAppended, 2), Push(3, 1, kDropped, 2, true, true), Pop(0),
        Push(4, 1, kAppended, 2), Push(5, 1, kDropped, 2), Pop(0), Pop(2), Pop(-1),
        Push(6, 1, kAppended, 1), Push(7, 1, kAppended, 2), Push(8, 1, kDropped, 2, true, true)},
       {{6, 1}, {7, 1}}},
      {"Clear ends the episode without a report",
       {.fullAt = 1, .capacity = 1, .episodeEndsBelow = 1},
       {Push(1, 1, kAppended, 1), Push(2, 1, kDropped, 1, true, true), Clear(), Pop(-1),
        Push(3, 1, kAppended, 1), Push(4, 1, kDropped, 1, true, true)},
       {{3, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProducerQueue<Item> q(c.policy, FoldIntoUnit);
    std::size_t folds = 0, drops = 0;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& s = c.steps[i];
      if (s.op == Step::kClear) {
        q.Clear();
        continue;
      }
      if (s.op == Step::kPop) {
        std::size_t reported = 99;
        const auto item = q.Pop(&reported);
        EXPECT_EQ(item.has_value(), s.dropsReported >= 0);
        EXPECT_EQ(reported, static_cast<std::size_t>(std::max(s.dropsReported, 0)));
        continue;
      }
      const PushOutcome out = q.Push(s.item);
      EXPECT_EQ(out.kind, s.kind);
      EXPECT_EQ(out.queued, s.queued);
      EXPECT_EQ(out.episodeBegan, s.began);
      EXPECT_EQ(out.firstDropOfEpisode, s.firstDrop);
      EXPECT_EQ(out.heldMs, 0u) << "no hold time: never held";
      folds += s.kind == kFolded;
      drops += s.kind == kDropped;
    }
    EXPECT_EQ(q.Folded(), folds);
    EXPECT_EQ(q.Dropped(), drops);
    EXPECT_EQ(Drain(q), c.left);
  }
}

TEST(ProducerQueue, WithoutAFoldFunctionAFullQueueOnlyAppendsOrDrops) {
  ProducerQueue<Item> q({.fullAt = 1, .capacity = 2});
  EXPECT_EQ(q.Push({1, 1}).kind, kAppended);
  EXPECT_EQ(q.Push({1, 2}).kind, kAppended);
  EXPECT_EQ(q.Push({1, 3}).kind, kDropped);
  EXPECT_EQ(Drain(q), (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}}));
}

// A producer held at a full queue, stepped by a manual clock: the clock moves only when
// the producer sleeps, so each step is one of its 100 ms waits.
class ProducerHoldTest : public ::testing::Test {
 protected:
  ProducerHoldTest() : q_({.fullAt = 2, .holdMs = 300, .capacity = 3, .episodeEndsBelow = 2}, FoldIntoUnit) {
    q_.Push({1, 1});
    q_.Push({2, 1});
  }
  // Lets a producer that a failed check left held go, so that its thread ends.
  ~ProducerHoldTest() override {
    q_.SetHoldMs(0);
    clock_.AdvanceMs(1000);
  }
  std::future<PushOutcome>& Producer(Item item) {
    return producers_.emplace_back(std::async(std::launch::async, [this, item] { return q_.Push(item); }));
  }
  // Lets one 100 ms step pass once the producer sleeps.
  void Step() {
    ASSERT_TRUE(clock_.WaitForSleepers(1));
    clock_.AdvanceMs(ProducerQueueBase::kHoldStepMs);
  }
  static bool Done(std::future<PushOutcome>& f) { return f.wait_for(0ms) == std::future_status::ready; }

  zem::os::ManualClock clock_;
  zem::os::ScopedClockSource scoped_{clock_};
  ProducerQueue<Item> q_;
  std::list<std::future<PushOutcome>> producers_;
};

TEST_F(ProducerHoldTest, AProducerIsHeldTheHoldTimeInStepsThenFolds) {
  auto& producer = Producer({1, 7});
  for (int step = 0; step < 3; ++step) {
    Step();
    if (step < 2) {
      ASSERT_TRUE(clock_.WaitForSleepers(1));  // back asleep: still held
      EXPECT_FALSE(Done(producer));
    }
  }
  ASSERT_EQ(producer.wait_for(10s), std::future_status::ready);
  const PushOutcome out = producer.get();
  EXPECT_EQ(out.kind, kFolded);
  EXPECT_EQ(out.heldMs, 300u);
  EXPECT_TRUE(out.episodeBegan);
  EXPECT_EQ(Drain(q_), (std::vector<std::pair<int, int>>{{1, 7}, {2, 1}}));
}

TEST_F(ProducerHoldTest, AWorkerThatTakesAnItemReleasesTheProducerEarly) {
  auto& producer = Producer({3, 1});
  Step();
  ASSERT_TRUE(clock_.WaitForSleepers(1));
  ASSERT_TRUE(q_.Pop());
  Step();
  ASSERT_EQ(producer.wait_for(10s), std::future_status::ready);
  const PushOutcome out = producer.get();
  EXPECT_EQ(out.kind, kAppended);
  EXPECT_EQ(out.heldMs, 200u);
  EXPECT_FALSE(out.episodeBegan) << "it never found the queue full past its hold";
  EXPECT_EQ(Drain(q_), (std::vector<std::pair<int, int>>{{2, 1}, {3, 1}}));
}

TEST_F(ProducerHoldTest, ClearAtShutdownAndAShorterHoldLetHeldProducersGo) {
  // The owner's stop clears the queue: the held producer appends at its next step.
  auto& first = Producer({3, 1});
  Step();
  ASSERT_TRUE(clock_.WaitForSleepers(1));
  q_.Clear();
  Step();
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(first.get().kind, kAppended);
  EXPECT_EQ(q_.Size(), 1u);
  // A hold time set to 0 (a new setting) ends a hold at the producer's next step.
  q_.Push({4, 1});
  auto& second = Producer({5, 1});
  ASSERT_TRUE(clock_.WaitForSleepers(1));
  q_.SetHoldMs(0);
  EXPECT_EQ(q_.Policy().holdMs, 0u);
  Step();
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  const PushOutcome out = second.get();
  EXPECT_EQ(out.kind, kAppended);
  EXPECT_TRUE(out.episodeBegan);
  EXPECT_EQ(out.queued, 3u);
}

}  // namespace
}  // namespace zem
