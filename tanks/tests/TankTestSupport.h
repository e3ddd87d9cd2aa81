// Fixture of the tank manager tests: a temporary root with the LOG queue read by the
// test, a manager of the test's own (not the module's one object) whose hooks record
// every call, and a sink that records the manager's events.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/ComErrorHook.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/log/Log.h"
#include "platform/os/Registry.h"
#include "tanks/TankManager.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCollector.h"
#include "tests/support/TempRoot.h"

namespace zem::tanks::test {

using com::ComPtr;

// Calls in order, shared by the hooks (which the manager owns) and the test.
class CallLog {
 public:
  // Calls can arrive on the manager's worker while the test thread reads, so access to calls_ goes
  // through the mutex.
  void Add(std::string line) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(line));
  }
  // Swapping under the lock returns and empties the list in one step, so a call recorded meanwhile
  // lands in the next Take and is not lost.
  std::vector<std::string> Take() {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    out.swap(calls_);
    return out;
  }
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  // The calls that start with prefix.
  std::vector<std::string> Starting(const std::string& prefix) const {
    // Filters a copy from Calls(), so the mutex is not held during the search. The match is purely
    // textual: "Density 1" also finds tank 12.
    std::vector<std::string> out;
    for (const std::string& c : Calls())
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
  bool Has(const std::string& line) const {
    for (const std::string& c : Calls())
      if (c == line) return true;
    return false;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

// Upper-case digits without leading zeros: 31 becomes "0x1F". Expected strings in tests must be
// written the same way.
inline std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

// A tank of the test configuration: id, probe address and meter addresses (slots 0..4).
struct TankRow {
  std::int32_t id;
  std::uint32_t probe;
  std::array<std::uint32_t, 5> meters{};
};

// The hooks write their log line before acting on a configured failure or callback, so a call that
// fails or blocks still shows in the log.
class RecordingHooks : public TankCycleHooks {
 public:
  RecordingHooks(std::shared_ptr<CallLog> log, std::vector<TankRow> rows) : log_(std::move(log)), rows_(std::move(rows)) {}

  // These settings have no lock of their own, so a test sets them before the manager starts
  // calling the hooks.
  HRESULT loadTanksResult = S_OK;
  std::set<std::int32_t> failLoadCalculated, failSave, abandonProbe, expiredData, densityDue;
  std::uint32_t probeResult = 0;  // 0: the flags themselves
  // Runs inside CheckPeriodEnds (on the worker, tank-list lock held): a test holds the
  // worker there.
  std::function<void()> inCheckPeriodEnds;

  HRESULT LoadConfiguration(CTankManager&) override {
    log_->Add("LoadConfiguration");
    return E_FAIL;  // ignored by CMD_INIT
  }
  HRESULT LoadTanksConfiguration(CTankManager& m, std::vector<std::int32_t>& ids) override {
    log_->Add("LoadTanksConfiguration");
    // Returns before any tank is added, so a failed load leaves both the manager and ids as they
    // were.
    if (FAILED(loadTanksResult)) return loadTanksResult;
    for (const TankRow& r : rows_) {
      com::ComPtr<CTank> tank(new CTank(r.id, r.probe));
      // The bound is inclusive, and TankRow has five addresses, so kReferenceMeterSlot must not
      // exceed 4.
      for (int s = 0; s <= kReferenceMeterSlot; ++s) tank->SetMeterAddress(s, r.meters[static_cast<std::size_t>(s)]);
      m.AddTank(tank);
      ids.push_back(r.id);
    }
    return S_OK;
  }
  void ResetCalculated(CTank& t, int v) override { Add("ResetCalculated", t, std::to_string(v)); }
  HRESULT LoadCalculated(CTank& t) override {
    Add("LoadCalculated", t);
    return failLoadCalculated.count(t.Id()) ? E_FAIL : S_OK;
  }
  void StartupRestore(CTankManager&, const std::vector<std::int32_t>& ids) override {
    std::string text = "StartupRestore";
    for (std::int32_t id : ids) text += " " + std::to_string(id);
    log_->Add(text);
  }
  HRESULT SaveCalculated(CTank& t) override {
    // Records the running mark as it stands at the moment of the save, so a test can tell saves
    // made in different states apart.
    Add("SaveCalculated", t, std::to_string(t.RunningMark()));
    return failSave.count(t.Id()) ? E_FAIL : S_OK;
  }
  bool ReadLatestPassedStatisticalTest(std::int32_t id, CZemTime* end) override {
    log_->Add("ReadLatestPassedStatisticalTest " + std::to_string(id));
    *end = CZemTime(1);
    return true;
  }
  void EndLeakAlarmAfterReport(CTank& t, CZemTime) override { Add("EndLeakAlarmAfterReport", t); }
  std::uint32_t ProcessProbeData(CTank& t, std::uint32_t flags) override {
    Add("ProcessProbeData", t, Hex(flags));
    if (abandonProbe.count(t.Id())) ComErrorHook("TNKU", E_FAIL, nullptr, IID_IDispatch);
    // A probeResult of 0 means "return the flags unchanged", so a test cannot use it to force a
    // result of 0.
    return probeResult ? probeResult : flags;
  }
  void PublishData(CTank& t) override { Add("PublishData", t); }
  void CheckPeriodEnds(CTankManager&) override {
    log_->Add("CheckPeriodEnds");
    // The line is already in the log here, so a test can wait for it to know the worker has
    // arrived. While this blocks, the tank-list lock stays held, and test calls that need that
    // lock will wait too.
    if (inCheckPeriodEnds) inCheckPeriodEnds();
  }
  void StoreInventoryIfRequested(CTankManager&, CTank& t) override { Add("Inventory", t); }
  bool DataDeadlineExpired(CTank& t) override {
    Add("DataDeadline", t);
    return expiredData.count(t.Id()) > 0;
  }
  bool UpdateDensityIfDue(CTank& t) override {
    Add("Density", t);
    return densityDue.count(t.Id()) > 0;
  }
  void CheckThresholdAlarms(CTank& t) override { Add("Thresholds", t); }
  void GroupStep(CTankManager&, CTank& t) override { Add("Group", t); }
  void SaveIfDue(CTank& t) override { Add("SaveIfDue", t); }
  void MinuteStep(CTankManager&, CTank& t) override { Add("MinuteStep", t); }

 private:
  void Add(const char* what, const CTank& t, const std::string& more = "") {
    // Forms "<hook> <id>", plus a blank and the extra text when there is any, such as
    // "ResetCalculated 3 1".
    log_->Add(std::string(what) + " " + std::to_string(t.Id()) + (more.empty() ? "" : " " + more));
  }
  std::shared_ptr<CallLog> log_;
  std::vector<TankRow> rows_;
};

// Records the events of _ITankManagerEvents as "NewData <tank> <status hex>" etc.
class RecordingTankSink final : public com::Object<RecordingTankSink, _ITankManagerEvents> {
 public:
  // The protected destructor rules out a sink on the stack; it must be created with new and held
  // by a ComPtr.
  explicit RecordingTankSink(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  HRESULT NewData(std::int32_t id, std::int32_t status) override {
    // The status is written in hex here but in decimal by NewConfiguration: 16 reads "0x10" in one
    // and "16" in the other.
    return Add("NewData " + std::to_string(id) + " " + Hex(static_cast<std::uint32_t>(status)));
  }
  HRESULT NewConfiguration(std::int32_t id, std::int32_t status) override {
    return Add("NewConfiguration " + std::to_string(id) + " " + std::to_string(status));
  }
  HRESULT NewTankTLTRequest(std::int32_t id, std::int32_t type) override {
    return Add("NewTankTLTRequest " + std::to_string(id) + " " + std::to_string(type));
  }
  HRESULT NewReport(std::int32_t id, std::int32_t type, std::int32_t report) override {
    return Add("NewReport " + std::to_string(id) + " " + std::to_string(type) + " " + std::to_string(report));
  }
  HRESULT NewEndOfPeriodRequest(std::int32_t id, std::int32_t type) override {
    return Add("NewEndOfPeriodRequest " + std::to_string(id) + " " + std::to_string(type));
  }
  // Runs in the sink before each event is recorded.
  std::function<void()> onEvent;

 protected:
  ~RecordingTankSink() override = default;

 private:
  HRESULT Add(std::string line) {
    // While onEvent runs, its own event is not yet in the log.
    if (onEvent) onEvent();
    log_->Add(std::move(line));
    return S_OK;
  }
  std::shared_ptr<CallLog> log_;
};

class TankFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Closed before the new root exists and again before it is removed, so that no store opened
    // under one root carries over into another test.
    zem::os::CloseRegistryStore();
    root_ = std::make_unique<zem::test::TempRoot>();
    log_ = std::make_unique<zem::test::LogCollector>();
    ASSERT_TRUE(log_->Ok());
  }
  void TearDown() override {
    // The manager goes first, since it may still log and call its hooks. The log collector then
    // stops before the root it reads from is removed.
    manager_.reset();
    log_.reset();
    zem::os::CloseRegistryStore();
    root_.reset();
  }
  // A new manager over the tanks, its hooks recording into calls_, its events into events_.
  CTankManager& Manager(std::vector<TankRow> rows = {}) {
    // Destroys the old manager before building the next, so two never exist together. calls_ and
    // events_ are not cleared, so a second manager's entries follow the first one's.
    manager_.reset();
    manager_ = std::make_unique<CTankManager>();
    auto hooks = std::make_unique<RecordingHooks>(calls_, std::move(rows));
    // Taken before the move, because the manager owns the hooks afterwards. The pointer is valid
    // while that manager lives.
    hooks_ = hooks.get();
    manager_->SetHooks(std::move(hooks));
    sink_ = ComPtr<RecordingTankSink>(new RecordingTankSink(events_));
    DWORD cookie = 0;
    // EXPECT and not ASSERT, because ASSERT returns without a value and this method must return a
    // reference.
    EXPECT_EQ(com::AdviseSink(manager_->Identity(), sink_->Identity(), _ITankManagerEvents::kIid, &cookie), S_OK);
    return *manager_;
  }
  // Waits until the LOG holds every line logged so far by this process.
  void SyncLog() {
    // The counter makes each marker unique, so a wait cannot be satisfied by the marker of an
    // earlier call. A timeout ends SyncLog but not the calling test.
    const std::string marker = "test marker " + std::to_string(++markers_);
    logMessage(LOG_PRI_INFO, "%s", marker.c_str());
    ASSERT_TRUE(log_->WaitFor(marker));
  }

  std::unique_ptr<zem::test::TempRoot> root_;
  std::unique_ptr<zem::test::LogCollector> log_;
  std::shared_ptr<CallLog> calls_ = std::make_shared<CallLog>();
  std::shared_ptr<CallLog> events_ = std::make_shared<CallLog>();
  std::unique_ptr<CTankManager> manager_;
  RecordingHooks* hooks_ = nullptr;
  ComPtr<RecordingTankSink> sink_;
  int markers_ = 0;
};

}  // namespace zem::tanks::test
