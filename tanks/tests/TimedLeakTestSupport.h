// Fixture of the timed leak test tests: one seeded tank on a real schema database, the
// real EventUnit and the fake probe network host's probe, a manager of the test's own
// started with the module's own work except that its worker leaves the minute step to
// the test, which runs it (MinuteStep) at the fake times it chooses.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "common/interfaces/EventManager.h"
#include "common/interfaces/ModuleControl.h"
#include "common/interfaces/Pnethub.h"
#include "platform/com/Activation.h"
#include "tanks/TankWork.h"
#include "tanks/TimedLeakTest.h"
#include "tanks/tests/TankDbTestSupport.h"
#include "tests/support/fakes/FakePNetHost.h"

namespace zem::tanks::test {

// The module's work without the worker's minute step.
class WorkWithoutMinuteStep final : public TankWork {
 public:
  void MinuteStep(CTankManager&, CTank&) override {}
};

// One timed leak test set-up row of tb_leakdetect (times in seconds).
struct LeakRow {
  int type;
  double volumePercent;
  int howOften = 0, noSeldom = 0, duration = 3600;
};

class TimedLeakTestFixture : public TankDbFixture {
 protected:
  static constexpr std::uint32_t kProbePass = 0x40000007;
  static constexpr double kProductOffset = 1.5;  // the seeded tank's level offsets
  static constexpr double kWaterOffset = 0.5;

  void SetUp() override {
    TankDbFixture::SetUp();
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess", "EventUnit", "test_fake_pnethost"}));
    ASSERT_EQ(com::CreateInstance<IPNetHost>(kPNetHostProgId, &pnet_), S_OK);
    ASSERT_EQ(pnet_->QueryInterface(zem::test::IFakePNetHostControl::kIid, fake_.put_void()), S_OK);
    fake_->Reset();
    ASSERT_EQ(pnet_->Start(CMD_INIT), S_OK);
    ASSERT_EQ(pnet_->Start(CMD_START), S_OK);
    IEventManager::Describe();
    ASSERT_EQ(com::CreateInstance<IEventManager>(kEventManagerProgId, &events_), S_OK);
    ASSERT_EQ(events_.As(&eventControl_), S_OK);
    ASSERT_EQ(eventControl_->Start(CMD_INIT), S_OK);
    ASSERT_EQ(eventControl_->Start(CMD_START), S_OK);
  }
  void TearDown() override {
    StopManager();
    if (eventControl_) {
      eventControl_->Stop(CMD_STOP);
      eventControl_->Stop(CMD_FINI);
    }
    eventControl_ = nullptr;
    events_ = nullptr;
    if (pnet_) {
      pnet_->Stop(CMD_STOP);
      pnet_->Stop(CMD_FINI);
    }
    if (fake_) fake_->Reset();
    fake_ = nullptr;
    pnet_ = nullptr;
    TankDbFixture::TearDown();
  }

  // Tank 1 with these leak-test rows, and the module's two test records (delays in
  // seconds, all four alike).
  void SeedTank(const std::vector<LeakRow>& rows, int delaySeconds = 0, double threshold1 = 0.37854118,
                double threshold2 = 0.200626836) {
    Seed({.id = 1, .probe = kProbe, .leak1 = false, .leak2 = false});
    for (const LeakRow& r : rows)
      db_->Exec("INSERT INTO tb_leakdetect (ldp_object, ldp_objectid, ldp_type, ldp_volume_pc, ldp_howoften, "
                "ldp_noseldom, ldp_duration) VALUES (1, 1, " + std::to_string(r.type) + ", " +
                std::to_string(r.volumePercent) + ", " + std::to_string(r.howOften) + ", " +
                std::to_string(r.noSeldom) + ", " + std::to_string(r.duration) + ")");
    const std::string d = std::to_string(delaySeconds);
    for (auto [type, rate, threshold] : {std::tuple{1, 2, threshold1}, std::tuple{2, 1, threshold2}})
      db_->Exec("INSERT INTO tb_leakdetectex (ldp_type, ldp_rate, ldp_threshold, ldp_delay_ondelivery, "
                "ldp_delay_onactivity, ldp_delay_onpoweroff, ldp_delay_onprobeoff) VALUES (" +
                std::to_string(type) + ", " + std::to_string(rate) + ", " + Number(threshold) + ", " + d + ", " + d +
                ", " + d + ", " + d + ")");
  }
  // A started manager with a recording sink.
  CTankManager& StartManager() {
    CTankManager& m = Own();
    m.SetHooks(std::make_unique<WorkWithoutMinuteStep>());
    EXPECT_EQ(m.Start(CMD_INIT), S_OK);
    EXPECT_EQ(m.Start(CMD_START), S_OK);
    sink_ = ComPtr<RecordingTankSink>(new RecordingTankSink(sinkLog_));
    DWORD cookie = 0;
    EXPECT_EQ(com::AdviseSink(m.Identity(), sink_->Identity(), _ITankManagerEvents::kIid, &cookie), S_OK);
    return m;
  }
  void StopManager() {
    if (!own_) return;
    own_->Stop(CMD_STOP);
    own_->Stop(CMD_FINI);
    own_.reset();
  }
  // One probe pass at this gross volume and temperature; capability 0x6 can run a test.
  void Probe(CTankManager& m, double volume, double temperature = 15.0, std::int32_t capability = 0x6) {
    CTankManager::TankListLock lock(m);
    CTank& tank = m.TankAt(0);
    zem::test::FakeProbe p;
    p.pnetId = static_cast<std::int32_t>(tank.ProbeAddress());
    p.connectState = 1;
    p.capability = capability;
    p.floats = 2;
    p.thermistors = 3;
    p.thermistorPosition = {2.0, 4.0, 6.0, kNoValue, kNoValue, kNoValue};
    p.temperature = {temperature, temperature, temperature, kNoValue, kNoValue, kNoValue};
    p.temperatureStatus = 0;
    p.productLevel = tank.Conversions().Volume2Level(volume) - kProductOffset;
    p.secondProductLevel = p.productLevel;
    p.waterLevel = -kWaterOffset;
    p.productStatus = p.waterStatus = 0;
    p.productErrors = p.waterErrors = p.temperatureErrors = 0;
    EXPECT_EQ(fake_->SetProbe(p), S_OK);
    TankWork().ProcessProbeData(tank, kProbePass);
  }
  // The tank's minute step as the worker runs it (tank-list lock held, abandonable).
  void MinuteStep(CTankManager& m) {
    CTankManager::TankListLock lock(m);
    RunAbandonable([&] { TankWork().MinuteStep(m, m.TankAt(0)); });
  }
  // Minutes pass: a probe pass and the minute step at the end of each.
  void Minutes(CTankManager& m, int minutes, double volume, double temperature = 15.0) {
    for (int k = 0; k < minutes; ++k) {
      clock_->AdvanceMs(60000);
      Probe(m, volume, temperature);
      MinuteStep(m);
    }
  }
  template <class F>
  auto OnTank(CTankManager& m, F&& f) {
    CTankManager::TankListLock lock(m);
    return f(m.TankAt(0));
  }
  std::uint32_t Status(CTankManager& m) {
    return OnTank(m, [](CTank& t) { return t.DataStatus(); });
  }
  // The tank's client copy (ITank), as a client reaches it.
  ComPtr<ITank> Client(CTankManager& m) {
    ComPtr<ITank> tank;
    EXPECT_EQ(m.get_TankByIdVB(1, tank.put()), S_OK);
    return tank;
  }

  std::string Report(const std::string& columns, const std::string& where = "1") {
    return db_->Scalar("SELECT group_concat(" + columns + ", '|') FROM (SELECT * FROM tb_tleakreport WHERE " + where +
                       " ORDER BY rpt_id)")
        .value_or("");
  }
  double ReportValue(const std::string& column) {
    const auto v = db_->Scalar("SELECT " + column + " FROM tb_tleakreport ORDER BY rpt_id DESC LIMIT 1");
    return v && !v->empty() ? std::stod(*v) : kNoValue;
  }
  // state:signal of the tank's alarms of these signals, in id order.
  std::string Alarms(const std::string& signals = "24, 25, 26") {
    return db_->Scalar("SELECT group_concat(alm_signal || ':' || alm_state || ':' || alm_class, ',') FROM (SELECT * "
                       "FROM tb_alarm WHERE alm_signal IN (" + signals + ") ORDER BY alm_id)")
        .value_or("");
  }
  // The sink's events that start with prefix, taken.
  std::vector<std::string> Events(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : sinkLog_->Take())
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
  }
  static std::string Number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
  }

  static constexpr int kProbe = 0x561001;
  ComPtr<IPNetHost> pnet_;
  ComPtr<zem::test::IFakePNetHostControl> fake_;
  ComPtr<IEventManager> events_;
  ComPtr<IModuleControl> eventControl_;
  std::shared_ptr<CallLog> sinkLog_ = std::make_shared<CallLog>();
  ComPtr<RecordingTankSink> sink_;
};

}  // namespace zem::tanks::test
