// The rule of ReferenceCount, the count of Object and of the classes that count by hand:
// what each step returns, the pin from the last Release on, and the abort of a Release
// past zero.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ReferenceCount.h"

namespace {

using zem::com::ReferenceCount;
using zem::com::detail::kDestroyingCount;

struct CountedThing {};

// Runs the steps on a fresh count: '+' AddRef, '-' Release, 'k' ReleaseKept; the values
// they return.
std::vector<ULONG> RunSteps(ReferenceCount& count, const std::string& steps) {
  std::vector<ULONG> returned;
  for (char step : steps) {
    if (step == '+') returned.push_back(count.AddRef());
    else if (step == '-') returned.push_back(count.Release(typeid(CountedThing)));
    else returned.push_back(count.ReleaseKept(typeid(CountedThing)));
  }
  return returned;
}

TEST(ReferenceCount, EachStepReturnsTheCountLeftAndTheLastReleasePinsIt) {
  struct Case {
    const char* what;
    std::string steps;
    std::vector<ULONG> returned;
    ULONG after;
  };
  const Case cases[] = {
      {"one holder", "+-", {1, 0}, kDestroyingCount},
      {"two holders, released in turn", "++--", {1, 2, 1, 0}, kDestroyingCount},
      {"a pair taken while the object is destroyed never reaches 0 again", "+-+-",
       {1, 0, kDestroyingCount + 1, kDestroyingCount}, kDestroyingCount},
      {"a stray Release while it is destroyed does not destroy it again", "+--",
       {1, 0, kDestroyingCount - 1}, kDestroyingCount - 1},
      {"an object kept at 0 is counted from 0 again", "+k+k", {1, 0, 1, 0}, 0},
      {"a kept release above 0 is an ordinary one", "++k", {1, 2, 1}, 1},
      {"nothing taken", "", {}, 0},
  };
  for (const Case& c : cases) {
    ReferenceCount count;
    EXPECT_EQ(RunSteps(count, c.steps), c.returned) << c.what;
    EXPECT_EQ(count.Load(), c.after) << c.what;
  }
}

// An owner that deletes the objects nobody holds (a unit's connectors, the line's tanks)
// looks at the count from another thread while a last Release runs: it must see the count
// held or pinned, never the 0 that would make it delete the object a second time.
TEST(ReferenceCount, AnotherThreadNeverSeesTheZeroOfTheLastRelease) {
  constexpr int kCounts = 200000;
  auto counts = std::make_unique<ReferenceCount[]>(kCounts);
  for (int i = 0; i < kCounts; ++i) counts[i].AddRef();
  std::atomic<int> watching{-1};
  int seenZero = 0;
  std::thread watcher([&] {
    for (int i = 0; i < kCounts; ++i) {
      watching.store(i);
      ULONG seen;
      while ((seen = counts[i].Load()) == 1) {
      }
      if (seen == 0) ++seenZero;
    }
  });
  for (int i = 0; i < kCounts; ++i) {
    while (watching.load() != i) {
    }
    EXPECT_EQ(counts[i].Release(typeid(CountedThing)), 0u);
  }
  watcher.join();
  EXPECT_EQ(seenZero, 0);
}

TEST(ReferenceCountDeathTest, AReleasePastZeroAbortsNamingTheClass) {
  const char* const cases[] = {
      "-",    // released, never taken
      "k",
      "+kk",  // taken once, released twice, by an object kept at 0
      "++kkk",
      "+k-",  // counted from 0 again after a kept release
  };
  for (const char* steps : cases) {
    EXPECT_DEATH(
        {
          ReferenceCount count;
          RunSteps(count, steps);
        },
        "fatal: Release past zero on an object of class \\(anonymous namespace\\)::CountedThing ")
        << steps;
  }
}

}  // namespace
