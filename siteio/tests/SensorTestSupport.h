// Fixture of the sensor module tests: a temporary root with a fresh system.db, the real
// DataAccess and EventUnit, the probe network host stand-in and SensorUnit registered,
// the manual clock, and a sink that records the manager's events.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/interfaces/EventManager.h"
#include "common/interfaces/Pnethub.h"
#include "common/interfaces/SensorUnit.h"
#include "platform/com/Activation.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Object.h"
#include "platform/os/Registry.h"
#include "platform/time/ZemTime.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/fakes/FakePNetHost.h"

namespace zem::siteio::test {

using com::ComPtr;
using Lines = std::vector<std::string>;

// Records NewData ("NewData id,channel,level,status") and NewConfiguration lines; runs a
// hook inside NewData.
class EventSink final : public com::Object<EventSink, _ISensorManagerEvents> {
 public:
  HRESULT NewData(std::int32_t id, std::int32_t channel, double level, std::int32_t status) override {
    char buf[96];
    // Six significant digits without trailing zeros: 7.0 is recorded as "7" and 0.5 as "0.5". The
    // longest line has 57 characters, so the buffer suffices.
    std::snprintf(buf, sizeof buf, "NewData %d,%d,%g,%d", id, channel, level, status);
    // Recorded before the hook runs, so a test woken by Take cannot assume that the hook has
    // finished.
    Add(buf);
    // Called with mu_ free, so the hook may block or call back into the module without holding up
    // other events or a Take.
    if (onNewData) onNewData(id, channel);
    return S_OK;
  }
  // Here the second number tells the two causes apart: the manager's start gives "0,1" and a
  // Reload gives "0,0".
  HRESULT NewConfiguration(std::int32_t id, std::int32_t status) override {
    Add("NewConfiguration " + std::to_string(id) + "," + std::to_string(status));
    return S_OK;
  }
  // Waits until n lines have arrived since the last Take, then takes them.
  Lines Take(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mu_);
    // A timeout does not fail here: what has arrived is returned and the caller's comparison shows
    // the difference. More than n lines may come back too, so an unexpected extra event is seen.
    cv_.wait_for(lock, timeout, [&] { return lines_.size() >= n; });
    return std::exchange(lines_, {});
  }
  std::function<void(std::int32_t, std::int32_t)> onNewData;

 private:
  // The lock ends before the notification, so the woken Take does not run straight into a held
  // mutex.
  void Add(std::string s) {
    {
      std::lock_guard lock(mu_);
      lines_.push_back(std::move(s));
    }
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  Lines lines_;
};

class SensorFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Installed before any module object is created, so none of them starts on the real time.
    zem::time::SetClockSource(&clock_);
    root_ = std::make_unique<zem::test::TempRoot>();
    zem::os::CloseRegistryStore();
    db_ = std::make_unique<zem::test::TestDatabase>(*root_);
    root_->MakeDir("Disk/ZEM/Tmp");
    // A failed ASSERT in SetUp skips the test body but TearDown still runs, which is why TearDown
    // checks its pointers.
    ASSERT_TRUE(
        zem::test::RegisterModules(*root_, {"DataAccess", "EventUnit", "test_fake_pnethost", "SensorUnit"}));
    // Only created here, not started; a test that needs it running before the sensors starts it
    // itself.
    ASSERT_EQ(com::CreateInstance<IEventManager>(kEventManagerProgId, &events_), S_OK);
    ASSERT_EQ(com::CreateInstance<IPNetHost>(kPNetHostProgId, &host_), S_OK);
    ASSERT_EQ(host_->QueryInterface(zem::test::IFakePNetHostControl::kIid, fake_.put_void()), S_OK);
    fake_->Reset();
    ASSERT_EQ(host_->Start(CMD_INIT), S_OK);
    ASSERT_EQ(host_->Start(CMD_START), S_OK);
  }
  void TearDown() override {
    // Null when a test never called StartSensors. The sensor manager is stopped before the network
    // host and the event manager it works with are released.
    if (sensors_) {
      sensors_->Stop(CMD_STOP);
      sensors_->Stop(CMD_FINI);
      // Unsubscribed after both stops, while the manager is still held. A zero cookie means that
      // no subscription was made.
      if (cookie_) com::UnadviseSink(sensors_.get(), _ISensorManagerEvents::kIid, cookie_);
    }
    sensors_ = nullptr;
    sink_ = nullptr;
    if (fake_) fake_->Reset();
    fake_ = nullptr;
    host_ = nullptr;
    if (events_) events_->Stop(CMD_FINI);
    events_ = nullptr;
    zem::os::CloseRegistryStore();
    // The database goes before the root that it was created in.
    db_.reset();
    root_.reset();
    // clock_ is a member, so the global source must let go of it before the fixture is destroyed.
    zem::time::SetClockSource(nullptr);
  }

  // Rows of the configuration tables.
  void Sensor(int id, std::uint32_t address, const char* visible = "Y", const char* type = "L",
              const char* model = "leak 794380-208") const {
    // The arguments are pasted into the SQL as they are, so they must not contain a single quote.
    // Sensor(1, 0x102) stores address 258 and the label 'sensor 1'.
    db_->Exec("INSERT INTO tb_sensor (snr_id, snr_addr, snr_type, snr_label, snr_model, snr_location, snr_objectid, "
              "snr_visible) VALUES (" +
              std::to_string(id) + "," + std::to_string(address) + ",'" + type + "','sensor " + std::to_string(id) +
              "','" + model + "',3,4,'" + visible + "')");
  }
  // The kind goes into thd_class and the signal is the type by which Alarm finds it. Flag 1 makes
  // it compare the status instead of the level. The delays are in seconds.
  void Threshold(int sensor, int channel, int signal, int kind, double value, int flags = 0, int onDelay = 0,
                 int offDelay = 0, double hysteresis = 0) const {
    db_->Exec("INSERT INTO tb_threshold (thd_object, thd_objectid, thd_objectsubid, thd_class, thd_signal, "
              "thd_value, thd_histeresis, thd_ondelay, thd_offdelay, thd_flags) VALUES (2," +
              std::to_string(sensor) + "," + std::to_string(channel) + "," + std::to_string(kind) + "," +
              std::to_string(signal) + "," + std::to_string(value) + "," + std::to_string(hysteresis) + "," +
              std::to_string(onDelay) + "," + std::to_string(offDelay) + "," + std::to_string(flags) + ")");
  }
  // A sensor device on the fake network with (level, status) per channel.
  void Device(std::int32_t pnetId, const std::vector<std::pair<double, int>>& channels) {
    zem::test::FakeSensor s;
    // Must equal the snr_addr of a configured sensor for its readings to be taken up; 0x102 also
    // gives the serial "SN258".
    s.pnetId = pnetId;
    s.serial = "SN" + std::to_string(pnetId);
    s.model = "model " + std::to_string(pnetId);
    s.firmwareVersion = "1.07";
    s.firmwareBuildDate = "2009-11-02";
    // Only the channels given by the caller may report, whatever a new FakeSensor starts with.
    s.channels.clear();
    for (const auto& [level, status] : channels) {
      zem::test::FakeChannel c;
      c.level = level;
      c.status = status;
      s.channels.push_back(c);
    }
    ASSERT_EQ(fake_->SetSensor(s), S_OK);
  }
  // Fires onDataSensor on the fake's thread and waits until the sink returned.
  void Fire(std::int32_t pnetId, std::int32_t status = 1) {
    ASSERT_EQ(fake_->Fire(DISPID_PNET_ONDATASENSOR, pnetId, status), S_OK);
    // Idle means that the event was handed over, not that it was applied: the module's worker does
    // that later. Tests therefore follow with Take or WaitUntil.
    ASSERT_TRUE(fake_->WaitIdle());
  }

  // The manager created, started and subscribed to.
  void StartSensors() {
    // Rows must be in the tables before this call, because the configuration is loaded during the
    // start.
    ASSERT_EQ(com::CreateInstance<ISensorManager>(kSensorManagerProgId, &sensors_), S_OK);
    sink_ = ComPtr<EventSink>(new EventSink());
    // Subscribed before Start, or the NewConfiguration event awaited below would be missed.
    ASSERT_EQ(com::AdviseSink(sensors_.get(), sink_->Identity(), _ISensorManagerEvents::kIid, &cookie_), S_OK);
    ASSERT_EQ(sensors_->Start(CMD_INIT), S_OK);
    ASSERT_EQ(sensors_->Start(CMD_START), S_OK);
    // Taking this line also empties the sink, so a test's first Take counts only its own events.
    EXPECT_EQ(sink_->Take(1), (Lines{"NewConfiguration 0,1"}));
  }

  // An unknown id gives a null pointer, which callers can test.
  ComPtr<ISensor> ById(int id) {
    ComPtr<ISensor> s;
    sensors_->get_ById(id, s.put());
    return s;
  }
  // Null if the sensor, the channel or the type is not found, so one check covers all three.
  ComPtr<ISensorAlarm> Alarm(int sensor, int channel, int type) {
    ComPtr<ISensorAlarms> alarms;
    ComPtr<ISensorAlarm> a;
    if (ComPtr<ISensor> s = ById(sensor)) s->get_ChannelAlarms(channel, alarms.put());
    if (alarms) alarms->get_ByType(type, a.put());
    return a;
  }
  std::int32_t AlarmState(int sensor, int channel, int type) {
    // -1 stands for no such alarm, distinct from 0 for one that is not active.
    std::int32_t state = -1;
    if (ComPtr<ISensorAlarm> a = Alarm(sensor, channel, type)) a->get_State(&state);
    return state;
  }
  // The tb_alarm row of a sensor alarm key: "state,class" of its newest row, or "none".
  std::string AlarmRow(int sensor, int channel, int signal) const {
    // An open alarm of class 7 reads "1,7" and the same one ended "2,7". The highest alm_id wins
    // where a key has several rows.
    return db_
        ->Scalar("SELECT alm_state || ',' || alm_class FROM tb_alarm WHERE alm_object = 2 AND alm_objectid = " +
                 std::to_string(sensor) + " AND alm_objectsubid = " + std::to_string(channel) +
                 " AND alm_signal = " + std::to_string(signal) + " ORDER BY alm_id DESC LIMIT 1")
        .value_or("none");
  }
  // Widened before the multiplication, so that long spans such as the 172801 seconds of the daily
  // record test are computed in 64 bits.
  void Advance(int seconds) { clock_.Advance(static_cast<std::int64_t>(seconds) * kZemTimeUnitsPerSecond); }

  zem::time::ManualClock clock_;
  std::unique_ptr<zem::test::TempRoot> root_;
  std::unique_ptr<zem::test::TestDatabase> db_;
  ComPtr<IEventManager> events_;
  ComPtr<IPNetHost> host_;
  ComPtr<zem::test::IFakePNetHostControl> fake_;
  ComPtr<ISensorManager> sensors_;
  ComPtr<EventSink> sink_;
  DWORD cookie_ = 0;
};

}  // namespace zem::siteio::test
