// Fixture of the event manager tests: a temporary root with a fresh system.db, DataAccess
// and the fake report and output servers registered, a manual clock, and sinks that
// record Save and Change in order.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "events/EventManager.h"
#include "platform/com/Activation.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/os/Registry.h"
#include "platform/time/OleDate.h"
#include "platform/time/ZemTime.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/RegisterModules.h"

namespace zem::events::test {

using com::ComPtr;
using com::Variant;

// Records the events of one subscriber as text lines, and runs a hook inside Save.
class RecordingSink final : public com::Object<RecordingSink, _IEventManagerEvents> {
 public:
  HRESULT Change(std::int32_t type, std::int32_t st, std::int32_t si, std::int32_t sc, std::int32_t state) override {
    Add("Change " + std::to_string(type) + "," + std::to_string(st) + "," + std::to_string(si) + "," +
        std::to_string(sc) + " state " + std::to_string(state));
    if (onChange) onChange(state);
    return S_OK;
  }
  HRESULT Save(std::int32_t id) override {
    Add("Save " + std::to_string(id));
    if (onSave) onSave(id);
    return S_OK;
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mu_);
    return std::exchange(lines_, {});
  }
  std::function<void(std::int32_t)> onSave;
  std::function<void(std::int32_t)> onChange;  // with the state

 private:
  void Add(std::string s) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(s));
  }
  std::mutex mu_;
  std::vector<std::string> lines_;
};

class EventsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<zem::test::TempRoot>();
    zem::os::CloseRegistryStore();
    db_ = std::make_unique<zem::test::TestDatabase>(*root_);
    root_->MakeDir("Disk/ZEM/Tmp");
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess", "test_fake_report_requester", "test_fake_output_manager"}));
    zem::time::SetClockSource(&clock_);
  }
  void TearDown() override {
    manager_.reset();
    zem::time::SetClockSource(nullptr);
    zem::os::CloseRegistryStore();
    db_.reset();
    root_.reset();
  }

  // A manager of the test's own (not the module's one object), passes from the first
  // worker time-out on unless told otherwise.
  CEventManager& Manager(int countdown = 0, DWORD periodMs = CEventManager::kWorkerPeriodMs) {
    manager_.reset(new CEventManager(countdown, periodMs));
    return *manager_;
  }
  // Ends the manager as the host does, keeping the database and files.
  void Shutdown() {
    if (!manager_) return;
    manager_->Stop(CMD_STOP);
    manager_->Stop(CMD_FINI);
    manager_.reset();
  }
  ComPtr<RecordingSink> Subscribe(CEventManager& m) {
    ComPtr<RecordingSink> sink(new RecordingSink());
    DWORD cookie = 0;
    EXPECT_EQ(com::AdviseSink(m.Identity(), sink->Identity(), _IEventManagerEvents::kIid, &cookie), S_OK);
    return sink;
  }

  // A new alarm with its key and start time set (the raising modules' contract).
  ComPtr<IEvent> NewAlarm(CEventManager& m, int type, int sourceType, int sourceId, int channel = 0) {
    ComPtr<IEvent> e;
    EXPECT_EQ(m.Create(0, e.put()), S_OK);
    if (!e) return e;
    const ZEMTIME_CZEMTIME now = GetClassZEMTime();
    double date = 0;
    FileTimeToVariantDate(now.user.Value(), &date);
    e->put_Class(1);
    e->put_Type(type);
    e->put_SourceType(sourceType);
    e->put_SourceId(sourceId);
    e->put_SourceChannel(channel);
    e->put_StartTimeSystem(static_cast<std::int64_t>(now.system.Value()));
    e->put_StartTimeUser(Variant::Date(date));
    return e;
  }
  static std::int32_t IdOf(IEvent* e) {
    std::int32_t id = -1;
    e->get_Id(&id);
    return id;
  }
  static std::int32_t StateOf(IEvent* e) {
    std::int32_t s = -1;
    e->get_State(&s);
    return s;
  }
  std::optional<std::string> Column(std::int32_t id, const std::string& column) const {
    return db_->Scalar("SELECT " + column + " FROM tb_alarm WHERE alm_id = " + std::to_string(id));
  }

  // One rule row and its argument row.
  void AddRule(int id, int signal, int object, int objectId, int objectSubId, const char* onState, int delay,
               const char* ackCancel, int code, int arg1, int arg2 = 0, const char* arg3 = "") const {
    const int actionId = 100 + id;
    db_->Exec("INSERT INTO tb_actionarg (arg_actionid, arg_arg1, arg_arg2, arg_arg3) VALUES (" +
              std::to_string(actionId) + "," + std::to_string(arg1) + "," + std::to_string(arg2) + ",'" + arg3 +
              "')");
    db_->Exec("INSERT INTO tb_action (act_id, act_signal, act_object, act_objectid, act_objectsubid, act_onstate, "
              "act_delay, act_ackcancel, act_code, act_actionid) VALUES (" +
              std::to_string(id) + "," + std::to_string(signal) + "," + std::to_string(object) + "," +
              std::to_string(objectId) + "," + std::to_string(objectSubId) + ",'" + onState + "'," +
              std::to_string(delay) + ",'" + ackCancel + "'," + std::to_string(code) + "," +
              std::to_string(actionId) + ")");
  }

  // The calls the fake servers received since the last look.
  std::vector<std::string> Calls() {
    std::vector<std::string> out;
    std::ifstream in(root_->path() / "fake-calls.txt");
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    std::vector<std::string> fresh(out.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, out.size())), out.end());
    seen_ = out.size();
    return fresh;
  }

  // The continuous time now: what DataAccess stamps into ts.
  static std::uint64_t Now() { return GetClassContinueTime().Value(); }
  // A date as DataAccess stores it ("YYYY-MM-DD HH:MM:SS").
  static std::string DateText(double date) {
    std::uint64_t ft = 0;
    zem::time::CalendarTime c;
    if (!VariantDateToFileTime(date, &ft) || !zem::time::FileTimeToCalendar(ft, &c)) return "?";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", c.year, c.month, c.day, c.hour, c.minute,
                  c.second);
    return buf;
  }

  void Advance(int seconds) { clock_.Advance(static_cast<std::int64_t>(seconds) * kZemTimeUnitsPerSecond); }

  std::unique_ptr<zem::test::TempRoot> root_;
  std::unique_ptr<zem::test::TestDatabase> db_;
  zem::time::ManualClock clock_;
  std::unique_ptr<CEventManager> manager_;
  std::size_t seen_ = 0;
};

}  // namespace zem::events::test
