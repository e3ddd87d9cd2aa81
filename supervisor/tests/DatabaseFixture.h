// A root with the built system database, DataAccess registered, a recording watchdog
// and screen, and the supervisor's log records: what the database care tests share.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/Registry.h"
#include "supervisor/DatabaseCare.h"
#include "supervisor/HardwareWatchdog.h"
#include "supervisor/ResetSource.h"
#include "supervisor/tests/BoundLog.h"
#include "supervisor/tests/RecordingShowMessage.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"

namespace zem::supervisor::test {

// Records the watchdog calls as "S<seconds>", "M<minutes>" and "P".
class RecordingWdtDriver final : public WdtDriver {
 public:
  // A call of Start(40, true) is kept as "S40". to_string widens the byte to an int, so the number
  // is written in digits and not as a character.
  void Start(std::uint8_t value, bool inSeconds) override { Add((inSeconds ? "S" : "M") + std::to_string(value)); }
  void Ping() override { Add("P"); }
  void Stop() override { Add("stop"); }
  int IsPresent() override { return 1; }
  // Returns a copy made under the lock, so a test can walk it while another thread goes on
  // pinging.
  std::vector<std::string> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The calls other than pings.
  std::vector<std::string> Periods() {
    // Calls() has released the lock by the time the loop runs. A "stop" is kept too, as only "P"
    // is filtered out.
    std::vector<std::string> out;
    for (const std::string& c : Calls()) {
      if (c != "P") out.push_back(c);
    }
    return out;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  // The mutex is not recursive, so Add must not be called from code that already holds it.
  void Add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Owns everything a DatabaseCare points to, so the code under test runs against a temporary root
// with recorders in place of the hardware and the screen.
class DatabaseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The registry store is closed before the new root exists and again in TearDown, so that no
    // test works on a store opened for another root.
    zem::os::CloseRegistryStore();
    root_ = std::make_unique<zem::test::TempRoot>();
    db_ = std::make_unique<zem::test::TestDatabase>(*root_);
    // Needs the root made above. A fatal failure here makes the framework skip the test body, so
    // no test runs with care_ half filled.
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess"}));
    auto driver = std::make_unique<RecordingWdtDriver>();
    // The pointer is taken before the move, because the selector owns the driver afterwards. It is
    // valid only as long as wdt_ is.
    wdtDriver_ = driver.get();
    wdt_ = std::make_unique<CWdtSelector>(CWdtSelector::kSch3114, std::move(driver));
    care_.wdt = wdt_.get();
    care_.show = &show_;
    care_.status = &status_;
    // Waits return at once by default. A test that depends on real time or counts the polls puts
    // its own function here.
    care_.sleep = [](std::uint32_t) {};
  }
  void TearDown() override {
    zem::os::CloseRegistryStore();
    // The database was built on the root, so it is released first.
    db_.reset();
    root_.reset();
  }
  std::filesystem::path Host(const std::string& relative) const { return root_->path() / relative; }

  std::unique_ptr<zem::test::TempRoot> root_;
  std::unique_ptr<zem::test::TestDatabase> db_;
  std::unique_ptr<CWdtSelector> wdt_;
  RecordingWdtDriver* wdtDriver_ = nullptr;
  RecordingShowMessage show_;
  SupervisorStatus status_;
  DatabaseCare care_;
  LogCapture log_;
};

}  // namespace zem::supervisor::test
