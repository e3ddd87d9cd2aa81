/*
 * Takes the module lock through its whole life: absent, created, held, deleted. The steps share
 * one test because they depend on their order and a deleted lock cannot be created again.
 */
#include "reports/ModuleLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace zem::reports;

// The lock's life in one load of the module, in order.
TEST(ModuleLock, IsCreatedAndDeletedOncePerLoadAndHeldOneThreadAtATime) {
  EXPECT_FALSE(EnterModuleLock().owns_lock()) << "not created yet";
  EXPECT_FALSE(DeleteModuleLock());
  ASSERT_TRUE(InitModuleLock());
  EXPECT_FALSE(InitModuleLock());

  std::atomic<bool> entered{false};
  std::thread other;
  {
    auto held = EnterModuleLock();
    ASSERT_TRUE(held.owns_lock());
    EXPECT_TRUE(EnterModuleLock().owns_lock()) << "the holder enters again";
    other = std::thread([&] {
      auto lock = EnterModuleLock();
      entered = lock.owns_lock();
    });
    // Gives the second thread time to reach the lock while it is held here.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load()) << "a second thread waits for the holder";
  }
  // Joined after the block, since the thread gets the lock once the holder's guard is gone.
  other.join();
  EXPECT_TRUE(entered.load());

  ASSERT_TRUE(DeleteModuleLock());
  EXPECT_FALSE(DeleteModuleLock());
  EXPECT_FALSE(InitModuleLock());
  EXPECT_FALSE(EnterModuleLock().owns_lock());
}

}  // namespace
