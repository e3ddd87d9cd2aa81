// The manager tests' fixture: a temporary system.db, DataAccess, the real EventUnit and
// Vorn, the stand-ins of the probe network host (LIM units, VLLD sensors) and the tank
// inventory, a manager of the test's own and a recording sink of its events.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "common/interfaces/EventManager.h"
#include "common/interfaces/LldUnit.h"
#include "lld/LldManager.h"
#include "lld/tests/LldTestSupport.h"
#include "platform/com/Activation.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/fakes/FakePNetHost.h"
#include "tests/support/fakes/FakeTankManager.h"

namespace zem::lld::test {

using com::ComPtr;

// Records "NewTest <line> <result>" and "TankActivity <tank> <state>" in arrival order.
class RecordingLldSink final : public com::Object<RecordingLldSink, _ILldManagerEvents> {
 public:
  HRESULT NewCalibration(std::int32_t id) override { return Note("NewCalibration", id, 0); }
  HRESULT NewTest(std::int32_t id, std::int32_t result) override { return Note("NewTest", id, result); }
  HRESULT TankActivity(std::int32_t id, std::int32_t state) override { return Note("TankActivity", id, state); }
  std::vector<std::string> Events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  // Searches the whole history under the lock, so an event that arrived before the call satisfies
  // it at once. A repeated text is met by its first occurrence; to tell repeats apart, count them
  // in Events(). Returns false when the timeout passes without a match.
  bool WaitFor(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, timeout,
                             [&] { return std::find(events_.begin(), events_.end(), text) != events_.end(); });
  }

 protected:
  ~RecordingLldSink() override = default;

 private:
  // Appends under the lock and notifies after releasing it, so a woken WaitFor does not run
  // straight into a mutex still held here.
  HRESULT Note(const char* what, std::int32_t a, std::int32_t b) {
    {
      std::lock_guard lock(mu_);
      events_.push_back(std::string(what) + " " + std::to_string(a) + " " + std::to_string(b));
    }
    changed_.notify_all();
    return S_OK;
  }
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

// Call order for a test: Peers first, because Lim and Vlld go through pnet_, which stays null
// until the fake host is created; then the rows and units; then Run. Line and OffSignal need only
// db_, so they can also come before Peers.
class ManagerTest : public LldTest {
 protected:
  static constexpr std::int32_t kLim = 0x501000;
  static constexpr std::int32_t kSensor = 0x562010;

  void SetUp() override {
    clock_.SetTickCount(5'000'000);
    db_ = std::make_unique<zem::test::TestDatabase>(root_);
    root_.MakeDir("Disk/ZEM/Tmp");
  }
  // Takes things down in reverse of their use: the manager before Vorn, the event unit and the
  // fakes. The null checks let a test run with only some of the peers, or without ever calling
  // Manager().
  void TearDown() override {
    if (manager_) {
      // The sink is detached before the stops, so events raised while stopping are not recorded.
      if (cookie_) com::UnadviseSink(manager_->Identity(), _ILldManagerEvents::kIid, cookie_);
      manager_->Stop(CMD_STOP);
      manager_->Stop(CMD_FINI);
      manager_ = nullptr;
    }
    if (vornd_) {
      vornd_->Stop(CMD_STOP);
      vornd_->Stop(CMD_FINI);
      vornd_ = nullptr;
    }
    // Only CMD_FINI here, because Peers gives the event unit CMD_INIT and no CMD_START.
    if (events_) events_->Stop(CMD_FINI);
    events_ = nullptr;
    if (pnet_) pnet_->Reset();
    if (tankFake_) tankFake_->Reset();
    pnet_ = nullptr;
    host_ = nullptr;
    tankFake_ = nullptr;
    tanks_ = nullptr;
    zem::os::CloseRegistryStore();
  }

  // The peers registered and started (the pump line control only with its lines read).
  void Peers(const std::vector<std::string>& modules = {"DataAccess", "EventUnit", "test_fake_pnethost",
                                                         "test_fake_tank_manager", "Vorn"}) {
    // A failing ASSERT leaves only Peers, not the calling test, which then goes on with null
    // pointers unless it checks for a fatal failure itself.
    ASSERT_TRUE(zem::test::RegisterModules(root_, modules));
    auto has = [&](const char* m) { return std::find(modules.begin(), modules.end(), m) != modules.end(); };
    if (has("test_fake_pnethost")) {
      ASSERT_EQ(com::CreateInstance(kPNetHostProgId, &host_), S_OK);
      ASSERT_EQ(host_->QueryInterface(pnet_.put()), S_OK);
      // The reset precedes both starts, so the host comes up from the fake's reset state.
      pnet_->Reset();
      ASSERT_EQ(host_->Start(CMD_INIT), S_OK);
      ASSERT_EQ(host_->Start(CMD_START), S_OK);
    }
    if (has("test_fake_tank_manager")) {
      ASSERT_EQ(com::CreateInstance(kTankManagerProgId, &tanks_), S_OK);
      // A second interface of the same object: tanks_ drives it as the product does, tankFake_
      // scripts it.
      ASSERT_EQ(tanks_->QueryInterface(zem::test::IFakeTankManagerControl::kIid, tankFake_.put_void()), S_OK);
      tankFake_->Reset();
      ASSERT_EQ(tanks_->Start(CMD_INIT), S_OK);
      ASSERT_EQ(tanks_->Start(CMD_START), S_OK);
    }
    if (has("EventUnit")) {
      ASSERT_EQ(com::CreateInstance<IEventManager>(kEventManagerProgId, &events_), S_OK);
      ASSERT_EQ(events_->Start(CMD_INIT), S_OK);
    }
    // With "Vorn" in the list but no tank fake, the module is registered but not created here, and
    // vornd_ stays null.
    if (has("Vorn") && has("test_fake_tank_manager")) {
      ASSERT_EQ(com::CreateInstance(kVorndProgId, &vornd_), S_OK);
      ASSERT_EQ(vornd_->Start(CMD_INIT), S_OK);
      ASSERT_EQ(vornd_->Start(CMD_START), S_OK);
    }
  }

  // A line with its pump line segment (pump line 1 on the LIM's output 0, tank 1) and the
  // VLLD sensor; the sensor reads 1000 and has four or six parameters.
  void Line(int id = 1, int tank = 1, std::int32_t sensor = kSensor) {
    db_->Exec("INSERT INTO tb_stp (stp_id, stp_line, stp_tank, stp_limaddr, stp_limline, stp_probe) VALUES (" +
              std::to_string(id) + ", " + std::to_string(id) + ", " + std::to_string(tank) + ", " +
              std::to_string(kLim + (id - 1) * 0x1000) + ", 0, " + std::to_string(sensor) + ")");
    db_->Exec("INSERT INTO tb_lldetector (lld_id, lld_stp_settle, lld_stp_on, lld_stp_off, lld_margin,"
              " lld_stabilized_flow, lld_catastrophic_limit, lld_create_time, lld_visible, lld_mode) VALUES (" +
              std::to_string(id) + ", 600, 300, 120, 0.5, 0.5, 30000, '2024-01-05 11:00:00', 'Y', 1)");
  }
  void OffSignal() { db_->Exec("INSERT INTO tb_vorn (stp_off, stp_signal) VALUES ('Y', 16)"); }
  void Vlld(std::int32_t pnetId, std::vector<std::int32_t> parameters, double level = 1000, int status = 0,
            int connect = 1) {
    zem::test::FakeSensor s;
    s.pnetId = pnetId;
    s.deviceClass = 3;
    s.connectState = connect;
    // Only channel 1 carries the level, status and parameters; channel 0 keeps its defaults.
    s.channels.resize(2);
    s.channels[1].level = level;
    s.channels[1].status = status;
    s.channels[1].zones = std::move(parameters);
    ASSERT_EQ(pnet_->SetVlld(s), S_OK);
  }
  void Lim(std::int32_t pnetId, std::int32_t state = 0) {
    zem::test::FakeUnit u;
    u.pnetId = pnetId;
    u.stateRegister = state;
    ASSERT_EQ(pnet_->SetUnit(u), S_OK);
  }

  // Creates the manager on first use and returns the same one afterwards, so a test can reach it
  // before Run. The sink is advised before any Start, so events of the start itself are recorded
  // too. EXPECT is used because ASSERT cannot stand in a function that returns a value.
  CLldManager& Manager() {
    if (!manager_) {
      manager_ = com::MakeObject<CLldManager>();
      sink_ = com::MakeObject<RecordingLldSink>();
      EXPECT_EQ(com::AdviseSink(manager_->Identity(), sink_->Identity(), _ILldManagerEvents::kIid, &cookie_), S_OK);
    }
    return *manager_;
  }
  void Run() {
    ASSERT_EQ(Manager().Start(CMD_INIT), S_OK);
    ASSERT_EQ(Manager().Start(CMD_START), S_OK);
    // The starts returning is not taken as enough: the test goes on only once this text is in the
    // log.
    ASSERT_TRUE(log_.WaitFor("getting up"));
  }
  // The fakes are waited for before the queue, since what they deliver may still add records to
  // it. An absent fake counts as idle. The manager must exist by then, as manager_ is used without
  // a check.
  bool Settled() {
    return (!pnet_ || pnet_->WaitIdle()) && (!tankFake_ || tankFake_->WaitIdle()) &&
           zem::test::WaitUntil([&] { return manager_->QueuedRecords() == 0; }, std::chrono::seconds(10));
  }
  std::string Scalar(const std::string& sql) { return db_->Scalar(sql).value_or("NULL"); }

  std::unique_ptr<zem::test::TestDatabase> db_;
  ComPtr<IPNetHost> host_;
  ComPtr<zem::test::IFakePNetHostControl> pnet_;
  ComPtr<ITankManager> tanks_;
  ComPtr<zem::test::IFakeTankManagerControl> tankFake_;
  ComPtr<IEventManager> events_;
  ComPtr<IVORND> vornd_;
  ComPtr<CLldManager> manager_;
  ComPtr<RecordingLldSink> sink_;
  // Zero means no sink is advised, and TearDown then skips the unadvise.
  DWORD cookie_ = 0;
};

}  // namespace zem::lld::test
