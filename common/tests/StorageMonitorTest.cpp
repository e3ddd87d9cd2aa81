/*
 * Changes folders and the card list under a TempRoot while a StorageMonitor runs, and checks the
 * notices it sends. The callback stores them in a Notices object, which the test polls until the
 * expected one turns up.
 */
#include "common/StorageMonitor.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace {

struct Notices {
  std::mutex lock;
  std::vector<std::pair<unsigned, std::string>> seen;
  // Polls for up to five seconds, taking the lock anew for each look so that the callback can add
  // entries in between.
  bool Has(unsigned event, const std::string& name) {
    return zem::test::WaitUntil([&] {
      std::lock_guard<std::mutex> l(lock);
      for (const auto& n : seen) {
        if (n.first == event && n.second == name) return true;
      }
      return false;
    }, std::chrono::seconds(5));
  }
};

TEST(StorageMonitor, ReportsCardsArrivingAndLeaving) {
  zem::test::TempRoot root;
  root.WriteFile("storage-cards", "Present\nCard\n");
  root.MakeDir("Present");
  Notices notices;
  // The monitor is declared after notices and so destroyed before it; its callback refers to
  // notices and must not outlive it.
  zem::StorageMonitor monitor([&](unsigned event, const std::string& name) {
    std::lock_guard<std::mutex> l(notices.lock);
    notices.seen.emplace_back(event, name);
  });
  ASSERT_TRUE(monitor.Watching());
  root.MakeDir("Card");
  EXPECT_TRUE(notices.Has(zem::kDeviceArrival, "Card"));
  root.MakeDir("NotACard");
  std::filesystem::remove_all(root.path() / "Card");
  EXPECT_TRUE(notices.Has(zem::kDeviceRemoveComplete, "Card"));
  // A folder named in the card list later counts from then on.
  root.WriteFile("storage-cards", "Present\nCard\nNotACard\n");
  EXPECT_TRUE(notices.Has(zem::kDeviceArrival, "NotACard"));
  std::lock_guard<std::mutex> l(notices.lock);
  for (const auto& n : notices.seen) EXPECT_NE(n.second, "Present");  // known at start
}

}  // namespace
