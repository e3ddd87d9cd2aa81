// What the manager's tests share: a fixture with the probe network host and tank
// inventory stand-ins and DataAccess registered in a fresh root, a temporary system.db
// with helpers for the configuration rows, a manager of the test's own, and a recording
// sink of _IVORNDEvents.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <functional>

#include "pumpline/Vornd.h"
#include "pumpline/tests/VornTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestDatabase.h"

namespace zem::vorn::test {

// Records the events in arrival order ("OnChange 1 3" with the status in hex, "OnTank 2 3",
// "OnSelect 1 0"); a test may hook a call of its own into every event (SetHook; a hook
// runs under the sink's hook lock, so SetHook(nullptr) returns once no hook runs).
class RecordingSink final : public com::Object<RecordingSink, _IVORNDEvents> {
 public:
  HRESULT OnChange(std::int32_t id, std::int32_t status) override { return Note("OnChange", id, status, true); }
  HRESULT OnTank(std::int32_t id, std::int32_t state) override { return Note("OnTank", id, state, false); }
  HRESULT OnSelect(std::int32_t id, std::int32_t state) override { return Note("OnSelect", id, state, false); }

  std::vector<std::string> Events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(events_, {});
  }
  // True once an event with this text has arrived.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, timeout,
                             [&] { return std::find(events_.begin(), events_.end(), text) != events_.end(); });
  }
  void SetHook(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(hookMu_);
    hook_ = std::move(hook);
  }

 protected:
  ~RecordingSink() override = default;

 private:
  HRESULT Note(const char* what, std::int32_t id, std::int32_t value, bool hex) {
    char text[64];
    std::snprintf(text, sizeof text, hex ? "%s %d %x" : "%s %d %d", what, id, value);
    {
      std::lock_guard lock(hookMu_);
      if (hook_) hook_(text);
    }
    {
      std::lock_guard lock(mu_);
      events_.push_back(text);
    }
    changed_.notify_all();
    return S_OK;
  }
  std::mutex hookMu_;
  std::function<void(const std::string&)> hook_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

class ManagerTest : public PumpLineTest {
 protected:
  void SetUp() override {
    PumpLineTest::SetUp();
    ASSERT_TRUE(zem::test::RegisterModules(root_, {"DataAccess"}));
    db_ = std::make_unique<zem::test::TestDatabase>(root_);
  }
  void TearDown() override {
    if (sink_) sink_->SetHook(nullptr);
    if (manager_) {
      if (cookie_) com::UnadviseSink(manager_->Identity(), _IVORNDEvents::kIid, cookie_);
      manager_->Stop(CMD_STOP);
      manager_->Stop(CMD_FINI);
      manager_ = nullptr;
    }
    PumpLineTest::TearDown();
  }

  // A tb_stp row: segment id, line, tank, LIM address and output, leak detector.
  void Stp(int id, int line, int tank, std::int32_t lim, int output, bool lld = false) {
    db_->Exec("INSERT INTO tb_stp (stp_id, stp_line, stp_tank, stp_limaddr, stp_limline, stp_probe) VALUES (" +
              std::to_string(id) + ", " + std::to_string(line) + ", " + std::to_string(tank) + ", " +
              std::to_string(lim) + ", " + std::to_string(output) + ", " + (lld ? "1" : "0") + ")");
  }
  void Policy(int line, int code, double value) {
    db_->Exec("INSERT INTO tb_threshold (thd_class, thd_object, thd_objectid, thd_flags, thd_value) VALUES (24, 18, " +
              std::to_string(line) + ", " + std::to_string(code) + ", " + std::to_string(value) + ")");
  }
  void OffSignal(const char* off, int signal) {
    db_->Exec(std::string("INSERT INTO tb_vorn (stp_off, stp_signal) VALUES ('") + off + "', " +
              std::to_string(signal) + ")");
  }

  // A manager of the test's own, its events recorded.
  CVORND& Manager() {
    if (!manager_) {
      manager_ = com::MakeObject<CVORND>();
      sink_ = com::MakeObject<RecordingSink>();
      EXPECT_EQ(com::AdviseSink(manager_->Identity(), sink_->Identity(), _IVORNDEvents::kIid, &cookie_), S_OK);
    }
    return *manager_;
  }
  // CMD_INIT and CMD_START, and the worker up.
  void Run(zem::test::LogCollector& log) {
    ASSERT_EQ(Manager().Start(CMD_INIT), S_OK);
    ASSERT_EQ(Manager().Start(CMD_START), S_OK);
    ASSERT_TRUE(log.WaitFor("getting up"));
  }
  // Waits until the stand-ins have fired everything and the worker has taken every message.
  void Settle() {
    ASSERT_TRUE(pnet_->WaitIdle());
    ASSERT_TRUE(tankFake_->WaitIdle());
    ASSERT_TRUE(zem::test::WaitUntil([&] { return manager_->QueuedMessages() == 0; }, std::chrono::seconds(10)));
  }
  std::int32_t JobModeOf(std::int32_t lineId) {
    std::int32_t mode = -1;
    if (auto line = Manager().LineById(lineId)) line->get_JobMode(&mode);
    return mode;
  }

  std::unique_ptr<zem::test::TestDatabase> db_;
  ComPtr<CVORND> manager_;
  ComPtr<RecordingSink> sink_;
  DWORD cookie_ = 0;
};

}  // namespace zem::vorn::test
