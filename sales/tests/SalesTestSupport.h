// Fixture of the sales manager tests: a temporary root with a fresh system.db and
// \Disk\ZEM\Tmp, DataAccess and the probe network host stand-in registered, the manual
// clock, a manager of the test's own (not the process's one object) and a sink that
// records the manager's events.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/interfaces/Pnethub.h"
#include "common/interfaces/SalesUnit.h"
#include "platform/com/Activation.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Object.h"
#include "platform/os/Clock.h"
#include "platform/os/Registry.h"
#include "sales/SalesManager.h"
#include "sales/SalesStateFile.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCollector.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/fakes/FakePNetHost.h"

namespace zem::sales::test {

using com::ComPtr;
using Lines = std::vector<std::string>;

// Records each event as "<name> <arguments>" (doubles with %g).
class EventSink final : public com::Object<EventSink, _ISalesManagerEvents> {
 public:
  HRESULT NewData(std::int32_t id, double total, double comp, double sale, double saleComp,
                  std::int32_t type) override {
    return Add("NewData %d,%g,%g,%g,%g,%d", id, total, comp, sale, saleComp, type);
  }
  HRESULT NewStatus(std::int32_t id, std::int32_t status) override { return Add("NewStatus %d,%d", id, status); }
  HRESULT PumpTransaction(std::int32_t pump, std::int32_t hose, double v1, double v2, double t1, double t2,
                          double max) override {
    return Add("PumpTransaction %d,%d,%g,%g,%g,%g,%g", pump, hose, v1, v2, t1, t2, max);
  }
  HRESULT PumpStatus(std::int32_t pump, std::int32_t status, std::int32_t hose, std::int32_t hoseStatus) override {
    return Add("PumpStatus %d,%d,%d,%d", pump, status, hose, hoseStatus);
  }
  // Waits until the line has arrived, then takes every line so far.
  Lines TakeThrough(const std::string& last, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return std::find(lines_.begin(), lines_.end(), last) != lines_.end(); });
    return std::exchange(lines_, {});
  }
  // Waits until n lines have arrived since the last Take, then takes them.
  Lines Take(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, timeout, [&] { return lines_.size() >= n; });
    return std::exchange(lines_, {});
  }

 private:
  __attribute__((format(printf, 2, 3))) HRESULT Add(const char* format, ...) {
    char buf[192];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    {
      std::lock_guard lock(mu_);
      lines_.emplace_back(buf);
    }
    cv_.notify_all();
    return S_OK;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  Lines lines_;
};

class SalesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.SetTickCount(5000);
    zem::os::CloseRegistryStore();
    db_ = std::make_unique<zem::test::TestDatabase>(root_);
    root_.MakeDir("Disk/ZEM/Tmp");
    ASSERT_TRUE(log_.Ok());
    ASSERT_TRUE(zem::test::RegisterModules(root_, {"DataAccess", "test_fake_pnethost"}));
    ASSERT_EQ(com::CreateInstance<IPNetHost>(kPNetHostProgId, &host_), S_OK);
    ASSERT_EQ(host_->QueryInterface(zem::test::IFakePNetHostControl::kIid, fake_.put_void()), S_OK);
    fake_->Reset();
    ASSERT_EQ(host_->Start(CMD_INIT), S_OK);
    ASSERT_EQ(host_->Start(CMD_START), S_OK);
  }
  void TearDown() override {
    DropManager();
    sink_ = nullptr;
    if (fake_) fake_->Reset();
    fake_ = nullptr;
    host_ = nullptr;
    zem::os::CloseRegistryStore();
  }

  // The demo-like configuration: tanks 1 and 2 manifolded (group 5) on line 1 through LIM
  // 0x501000 channels 0 and 1, tank 3 on line 2 (channel 2); pump 1 hose 1 on line 1,
  // pump 1 hose 2 on line 2.
  void Configure() const {
    db_->Exec(
        "INSERT INTO tb_tank (tnk_id, tnk_groupid) VALUES (1, 5), (2, 5), (3, 0);"
        "INSERT INTO tb_stp (stp_id, stp_line, stp_tank, stp_limaddr, stp_limline) VALUES "
        "(1, 1, 1, 5246976, 0), (2, 1, 2, 5246976, 1), (3, 2, 3, 5246976, 2);"
        "INSERT INTO tb_hosemap (hsm_pumpid, hsm_hoseid, hsm_line1, hsm_line2, hsm_offset1, hsm_offset2, "
        "hsm_useratio, hsm_ratio) VALUES (1, 1, 1, 0, 0.0, 0.0, 'N', NULL), (1, 2, 2, 0, 0.25, NULL, 'N', NULL);");
  }
  // Both state files, as a stop (running 0) or the worker (1) would leave them, for a model
  // built from the rows given.
  void WriteStateFiles(const std::vector<std::pair<std::int32_t, double>>& tankTotals, int running) const {
    cSite site;
    std::vector<TankRowValues> tanks;
    for (const auto& [id, total] : tankTotals) tanks.push_back({id, 0});
    BuildModel(site, tanks, {}, {});
    for (const auto& [id, total] : tankTotals) site.FindTank(id)->totalizer = site.FindTank(id)->totalizerComp = total;
    const auto bytes = EncodeSalesState(site, running);
    ASSERT_TRUE(WriteStateFile(*SalesStatePath(), bytes));
    ASSERT_TRUE(WriteStateFile(*SalesBackupPath(), bytes));
  }
  // A new manager of the test's own, subscribed to, after CMD_INIT (and CMD_START).
  void NewManager(bool start = true) {
    DropManager();
    manager_.reset(new CSalesManager());
    sink_ = ComPtr<EventSink>(new EventSink());
    ASSERT_EQ(com::AdviseSink(manager_->Identity(), sink_->Identity(), _ISalesManagerEvents::kIid, &cookie_), S_OK);
    ASSERT_EQ(manager_->Start(CMD_INIT), S_OK);
    if (start) {
      ASSERT_EQ(manager_->Start(CMD_START), S_OK);
    }
  }
  // Ends the test's manager (its destruction writes the stopped flag).
  void DropManager() {
    if (!manager_) return;
    if (cookie_) com::UnadviseSink(manager_->Identity(), _ISalesManagerEvents::kIid, cookie_);
    cookie_ = 0;
    manager_->Stop(CMD_STOP);
    manager_.reset();
  }
  double Total(std::int32_t tank) const {
    double t = 0, c = 0, s = 0, sc = 0;
    std::int32_t type = 0;
    manager_->Sale(tank, &t, &c, &s, &sc, &type);
    return t;
  }
  void SetSetting(const char* name, DWORD value) const {
    zem::os::RegKey key;
    ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, kSalesSettingsKey, key), ERROR_SUCCESS);
    key.SetDword(name, value);
  }

  zem::test::TempRoot root_;
  zem::os::ManualClock clock_;
  zem::os::ScopedClockSource scoped_{clock_};
  zem::test::LogCollector log_;
  std::unique_ptr<zem::test::TestDatabase> db_;
  ComPtr<IPNetHost> host_;
  ComPtr<zem::test::IFakePNetHostControl> fake_;
  std::unique_ptr<CSalesManager> manager_;
  ComPtr<EventSink> sink_;
  DWORD cookie_ = 0;
};

}  // namespace zem::sales::test
