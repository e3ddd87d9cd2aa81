// The sensor module in one process, as its clients meet it: the one SensorManager by
// ProgID over a real system.db, the real event manager, and the probe network host
// stand-in firing onDataSensor on its own thread.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <thread>

#include "siteio/ReadingQueue.h"
#include "siteio/tests/SensorTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCollector.h"
#include "tests/support/TempRoot.h"

namespace zem::siteio::test {
namespace {

class SensorModuleTest : public SensorFixture {};

TEST_F(SensorModuleTest, LoadsTheConfigurationAndAnswersTheGetters) {
  zem::test::LogCollector log;
  ASSERT_TRUE(log.Ok());
  Sensor(5, 0x101, "N");
  Sensor(2, 0x101, "Y", "S");
  Sensor(1, 0x102);
  Sensor(1000, 0x103);  // not a sensor of this module
  Threshold(2, 0, 0x21, 2, 9.0);
  Threshold(2, 0, 0x12, 2, 3.0);
  Threshold(2, 0, 0x13, 2, 5.0);
  Threshold(2, 0, 0x13, 2, 6.0);  // the same signal again: one alarm, the later row
  Threshold(2, 0, 0x40, 2, 1.0);  // no zone kind
  Threshold(2, 4, 0x14, 2, 1.0);  // no such channel
  Threshold(2, 1, 0x15, 7, 1.0);  // unknown compare kind, loaded
  Threshold(7, 0, 0x16, 2, 1.0);  // another sensor
  Device(0x102, {{1.5, 0}});
  StartSensors();

  std::int32_t n = 0;
  ASSERT_EQ(sensors_->NumberOfSensors(&n), S_OK);
  EXPECT_EQ(n, 3);
  std::vector<std::int32_t> ids;
  for (int i = 0; i < n; ++i) {
    ComPtr<ISensor> s;
    ASSERT_EQ(sensors_->get_Sensor(i, s.put()), S_OK);
    std::int32_t id = 0;
    s->get_Id(&id);
    ids.push_back(id);
  }
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 5}));
  ComPtr<ISensor> none;
  EXPECT_EQ(sensors_->get_Sensor(3, none.put()), DISP_E_BADINDEX);
  EXPECT_EQ(sensors_->get_ById(1000, none.put()), E_INVALIDARG);
  ComPtr<ISensor> byAddress;
  ASSERT_EQ(sensors_->get_ByAddress(0x101, byAddress.put()), S_OK);
  std::int32_t id = 0;
  byAddress->get_Id(&id);
  EXPECT_EQ(id, 2);  // the first in id order
  EXPECT_EQ(sensors_->get_ByAddress(0x999, none.put()), E_INVALIDARG);

  ComPtr<ISensor> s2 = ById(2);
  ASSERT_TRUE(s2);
  com::Bstr text;
  ASSERT_EQ(s2->get_Name(&text), S_OK);
  EXPECT_EQ(text.str(), "sensor 2");
  std::int32_t installed = -1;
  ComPtr<ISensor> s5 = ById(5);
  s5->get_Installed(&installed);
  EXPECT_EQ(installed, 0);
  ComPtr<ISensorData> data, data0;
  EXPECT_EQ(s2->get_ChannelData(-1, data.put()), E_INVALIDARG);
  EXPECT_EQ(s2->get_ChannelData(4, data.put()), E_INVALIDARG);
  ASSERT_EQ(s2->get_Data(data.put()), S_OK);
  ASSERT_EQ(sensors_->ChannelData(2, 0, data0.put()), S_OK);
  EXPECT_EQ(data.get(), data0.get());
  double level = 0;
  std::int32_t status = 0;
  data->get_Level(&level);
  data->get_Status(&status);
  EXPECT_TRUE(std::isnan(level));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(sensors_->Data(99, data.put()), E_INVALIDARG);

  // Alarms of channel 0 in threshold order, the duplicate merged, the zone map of an "S".
  ComPtr<ISensorAlarms> alarms;
  ASSERT_EQ(s2->get_ChannelAlarms(0, alarms.put()), S_OK);
  ASSERT_EQ(alarms->NumberOfAlarms(&n), S_OK);
  EXPECT_EQ(n, 4);
  std::vector<std::int32_t> types;
  for (int i = 0; i < n; ++i) {
    ComPtr<ISensorAlarm> a;
    ASSERT_EQ(alarms->get_Alarm(i, a.put()), S_OK);
    std::int32_t t = 0;
    a->get_Type(&t);
    types.push_back(t);
  }
  EXPECT_EQ(types, (std::vector<std::int32_t>{0x40, 0x12, 0x13, 0x21}));
  double threshold = 0;
  Alarm(2, 0, 0x13)->get_Threshold(&threshold);
  EXPECT_EQ(threshold, 6.0);
  ComPtr<ISensorAlarm> a;
  EXPECT_EQ(alarms->get_Alarm(4, a.put()), E_INVALIDARG);
  EXPECT_EQ(alarms->get_ByType(0x99, a.put()), E_INVALIDARG);
  ASSERT_EQ(alarms->get_ZoneMap(&text), S_OK);
  EXPECT_EQ(text.str(), "4044");  // 0x12 gives "40", then 0x13 and 0x21 one "4" each
  ComPtr<ISensorAlarms> other;
  ASSERT_EQ(ById(1)->get_ChannelAlarms(0, other.put()), S_OK);
  ASSERT_EQ(other->get_ZoneMap(&text), S_OK);
  EXPECT_TRUE(text.IsNull());
  ASSERT_EQ(s2->get_ChannelAlarms(1, other.put()), S_OK);
  other->NumberOfAlarms(&n);
  EXPECT_EQ(n, 1);
  ASSERT_EQ(s2->get_ChannelAlarms(3, other.put()), S_OK);
  other->NumberOfAlarms(&n);
  EXPECT_EQ(n, 0);

  // Live properties from the device; a sensor without device, or of no module.
  ComPtr<ISensor> s1 = ById(1);
  ASSERT_EQ(s1->get_FirmwareVersion(&text), S_OK);
  EXPECT_EQ(text.str(), "1.07");
  ASSERT_EQ(s1->get_SerialString(&text), S_OK);
  EXPECT_EQ(text.str(), "SN258");
  EXPECT_EQ(s1->get_FirmwareVersion(nullptr), E_POINTER);
  EXPECT_EQ(s2->get_Model(&text), E_FAIL);
  ComPtr<ISensor> loose;
  ASSERT_EQ(com::CreateInstance<ISensor>(kSensorProgId, &loose), S_OK);
  EXPECT_EQ(loose->get_Model(&text), E_ACCESSDENIED);

  // Each bad row warned about once in the load, however often it was read.
  ASSERT_TRUE(log.WaitFor("snr: tb_threshold sensor 2 channel 0 signal 19: signal twice on the channel, the later row wins"));
  EXPECT_EQ(log.Count("snr: tb_threshold sensor 2 channel 4 signal 20: channel outside 0-3, row skipped"), 1);
  EXPECT_EQ(log.Count("snr: tb_threshold sensor 2 channel 1 signal 21: unknown compare kind, the alarm never changes"),
            1);
  EXPECT_EQ(log.Count("#{SNR;1;2;101;leak 794380-208}#"), 1);
  EXPECT_EQ(log.Count("#{SNR;1;5;101;leak 794380-208}#"), 0);  // invisible: no record
}

TEST_F(SensorModuleTest, ReadingsFeedDataAlarmsAndNewData) {
  Sensor(1, 0x102);
  Sensor(5, 0x102, "N");                      // invisible at the same address: never fed
  Threshold(1, 0, 48, 2, 5.0);               // level alarm above 5
  Threshold(1, 1, 49, 0, 3.0, 1);            // status alarm: status 3 on channel 1
  Threshold(1, 0, 50, 0, 1.0, 1);            // status alarm: status 1 on channel 0
  Threshold(1, 2, 51, 2, 5.0, 0, 10);        // level alarm with a start delay
  Threshold(5, 0, 52, 3, 0.0);               // any value, on the invisible sensor
  Device(0x102, {{7.0, 1}, {2.0, 1}, {6.0, 0}, {0.5, 0}, {9.0, 0}, {9.0, 0}});
  StartSensors();
  std::atomic<int> stateAtNewData{-1};
  sink_->onNewData = [&](std::int32_t, std::int32_t channel) {
    if (channel == 0 && stateAtNewData.load() < 0) stateAtNewData = AlarmState(1, 0, 48);
  };

  Fire(0x102);
  // Four channels only, in order, after the reading's alarms ran.
  EXPECT_EQ(sink_->Take(4), (Lines{"NewData 1,0,7,1", "NewData 1,1,2,1", "NewData 1,2,6,0", "NewData 1,3,0.5,0"}));
  EXPECT_EQ(stateAtNewData.load(), 1);
  EXPECT_EQ(AlarmRow(1, 0, 48), "1,7");
  EXPECT_EQ(AlarmState(1, 0, 48), 1);
  EXPECT_EQ(AlarmRow(1, 0, 50), "1,7");  // channel 0 takes status 1
  EXPECT_EQ(AlarmRow(1, 1, 49), "none");
  EXPECT_EQ(AlarmRow(1, 2, 51), "none");  // pending: its event is written with its key once begun
  EXPECT_EQ(AlarmState(1, 2, 51), 0);     // only the active state counts
  std::int32_t working = 0;
  ById(1)->NumberOfWorkingChannels(&working);
  EXPECT_EQ(working, 4);
  double level = 0;
  ComPtr<ISensorData> invisible;
  ASSERT_EQ(sensors_->Data(5, invisible.put()), S_OK);
  invisible->get_Level(&level);
  EXPECT_TRUE(std::isnan(level));
  EXPECT_EQ(AlarmRow(5, 0, 52), "none");

  // Status 2 on channel 1 is not a reading for its status alarm; status 3 is.
  Device(0x102, {{7.0, 1}, {2.0, 2}});
  Fire(0x102, 2);  // bit 0 clear: ignored
  Fire(0x102);
  EXPECT_EQ(sink_->Take(2), (Lines{"NewData 1,0,7,1", "NewData 1,1,2,2"}));
  EXPECT_EQ(AlarmRow(1, 1, 49), "none");
  ById(1)->NumberOfWorkingChannels(&working);
  EXPECT_EQ(working, 2);
  Device(0x102, {{3.0, 0}, {2.0, 3}});
  Fire(0x102);
  EXPECT_EQ(sink_->Take(2), (Lines{"NewData 1,0,3,0", "NewData 1,1,2,3"}));
  EXPECT_EQ(AlarmRow(1, 1, 49), "1,7");
  EXPECT_EQ(AlarmRow(1, 0, 48), "2,7");  // ended with the level below 5
  EXPECT_EQ(AlarmRow(1, 0, 50), "2,7");

  // Channel 2 no longer reports, but a reading of another unit steps its alarm, whose
  // start delay has passed meanwhile.
  Device(0x777, {{1.0, 0}});
  Advance(10);
  Fire(0x777);
  ASSERT_TRUE(zem::test::WaitUntil([&] { return AlarmRow(1, 2, 51) == "1,7"; }, std::chrono::seconds(10)));
  EXPECT_EQ(AlarmState(1, 2, 51), 1);
  double worst = 0;
  Alarm(1, 2, 51)->get_WorstLevel(&worst);
  EXPECT_EQ(worst, 6.0);
}

TEST_F(SensorModuleTest, OpenAlarmsOfRemovedSensorsAreEndedAtStart) {
  Sensor(1, 0x102);
  Threshold(1, 0, 48, 2, 5.0);
  db_->Exec("INSERT INTO tb_alarm (alm_id, alm_state, alm_class, alm_signal, alm_object, alm_objectid, "
            "alm_objectsubid, alm_occurs_ct) VALUES (10, 1, 7, 48, 2, 7, 0, 5), (11, 1, 7, 48, 2, 1, 0, 5), "
            "(12, 1, 7, 48, 1, 7, 0, 5)");
  ASSERT_EQ(events_->Start(CMD_INIT), S_OK);
  StartSensors();
  EXPECT_EQ(db_->Scalar("SELECT alm_state || ',' || alm_status FROM tb_alarm WHERE alm_id = 10"), "2,1");
  EXPECT_EQ(db_->Scalar("SELECT alm_state FROM tb_alarm WHERE alm_id = 11"), "1");  // sensor 1 is configured
  EXPECT_EQ(db_->Scalar("SELECT alm_state FROM tb_alarm WHERE alm_id = 12"), "1");  // not a sensor alarm
  // The configured sensor's alarm took up its open event.
  EXPECT_EQ(AlarmState(1, 0, 48), 1);
}

TEST_F(SensorModuleTest, ReloadKeepsObjectsAndStatesAndReadsEverySensorAtOnce) {
  Sensor(1, 0x102);
  Sensor(2, 0x103);
  Threshold(1, 0, 48, 2, 5.0);
  Threshold(2, 0, 48, 2, 5.0);
  Device(0x102, {{7.0, 0}});
  Device(0x103, {{1.0, 0}, {2.0, 0}});
  StartSensors();
  Fire(0x102);
  EXPECT_EQ(sink_->Take(1), (Lines{"NewData 1,0,7,0"}));
  ComPtr<ISensor> kept = ById(1);
  ComPtr<ISensor> dropped = ById(2);
  ComPtr<ISensorAlarm> alarm = Alarm(1, 0, 48);

  db_->Exec("DELETE FROM tb_sensor WHERE snr_id = 2; UPDATE tb_threshold SET thd_histeresis = 1.5 WHERE "
            "thd_objectid = 1; UPDATE tb_sensor SET snr_label = 'renamed' WHERE snr_id = 1");
  Sensor(3, 0x104);
  Device(0x104, {{4.0, 0}});
  ASSERT_EQ(sensors_->Reload(), S_OK);
  // The readings are applied by the worker, NewConfiguration comes from Reload itself.
  Lines lines = sink_->Take(3);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (Lines{"NewConfiguration 0,0", "NewData 1,0,7,0", "NewData 3,0,4,0"}));

  EXPECT_EQ(ById(1).get(), kept.get());
  com::Bstr name;
  kept->get_Name(&name);
  EXPECT_EQ(name.str(), "renamed");
  EXPECT_EQ(Alarm(1, 0, 48).get(), alarm.get());
  double hysteresis = 0;
  alarm->get_Hysteresis(&hysteresis);
  EXPECT_EQ(hysteresis, 1.5);
  std::int32_t state = 0;
  alarm->get_State(&state);
  EXPECT_EQ(state, 1);
  EXPECT_FALSE(ById(2));
  std::int32_t id = 0;
  EXPECT_EQ(dropped->get_Id(&id), S_OK);  // a client's reference keeps it alive
  EXPECT_EQ(id, 2);
}

TEST_F(SensorModuleTest, ANewDataSinkMayCallBackIntoTheModule) {
  Sensor(1, 0x102);
  Device(0x102, {{7.0, 0}});
  StartSensors();
  // On the worker thread, and from another thread that the sink waits for.
  std::vector<double> levels;
  std::atomic<int> done{0};
  sink_->onNewData = [&](std::int32_t id, std::int32_t channel) {
    ComPtr<ISensorData> d;
    double here = 0;
    sensors_->ChannelData(id, channel, d.put());
    d->get_Level(&here);
    levels.push_back(here);
    std::async(std::launch::async, [&] {
      ComPtr<ISensor> s;
      sensors_->get_ById(id, s.put());
      std::int32_t n = 0;
      s->NumberOfWorkingChannels(&n);
      levels.push_back(n);
    }).wait();
    ++done;
  };
  Fire(0x102);
  EXPECT_EQ(sink_->Take(1), (Lines{"NewData 1,0,7,0"}));
  ASSERT_TRUE(zem::test::WaitUntil([&] { return done.load() == 1; }, std::chrono::seconds(5)));
  EXPECT_EQ(levels, (std::vector<double>{7.0, 1.0}));
}

TEST_F(SensorModuleTest, TheDailyRecordListsTheWorkingChannels) {
  zem::test::LogCollector log;
  ASSERT_TRUE(log.Ok());
  Sensor(1, 0x102);
  Sensor(2, 0x103, "N");
  Threshold(1, 1, 48, 2, 5.0);
  Device(0x102, {{1.0, 0}, {7.0, 4}});
  Device(0x103, {{1.0, 0}});
  StartSensors();
  Fire(0x102);
  EXPECT_EQ(sink_->Take(2).size(), 2u);
  Advance(2 * 24 * 3600 + 1);
  ASSERT_TRUE(log.WaitFor("#{SNR;4;1/1;1;7.000000;4}#"));
  EXPECT_GE(log.Count("#{SNR;4;1/0;0;1.000000;0}#"), 1);
  EXPECT_EQ(log.TextsStartingWith("#{SNR;4;2/").size(), 0u);  // invisible
}

TEST(ReadingQueueTest, AFullQueueHoldsItsProducerAtMostTheSetTime) {
  zem::time::ManualClock clock;
  zem::time::ScopedClockSource scoped(clock);
  zem::test::LogCollector log;
  ASSERT_TRUE(log.Ok());
  CReadingQueue queue(300);
  SensorReading r;
  for (int i = 0; i <= static_cast<int>(CReadingQueue::kHighWater); ++i) {
    r.pnetId = i % 2;
    queue.Push(r);
  }
  ASSERT_EQ(queue.Size(), CReadingQueue::kHighWater + 1);
  for (const std::int32_t unit : {1, 7, 1}) {
    r.pnetId = unit;
    r.level[0] = unit * 10.0;
    auto producer = std::async(std::launch::async, [&] { queue.Push(r); });
    for (const int ms : {200, 100}) {
      ASSERT_TRUE(clock.WaitForSleepers(1));
      EXPECT_NE(producer.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
      clock.AdvanceMs(ms);
    }
    ASSERT_EQ(producer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  }
  // Unit 1 replaced its newest queued reading (twice), unit 7 had none and was appended.
  EXPECT_EQ(queue.Size(), CReadingQueue::kHighWater + 2);
  std::vector<SensorReading> all;
  while (auto x = queue.Pop()) all.push_back(*x);
  ASSERT_EQ(all.size(), CReadingQueue::kHighWater + 2);
  EXPECT_EQ(all[199].pnetId, 1);
  EXPECT_EQ(all[199].level[0], 10.0);
  EXPECT_EQ(all[200].pnetId, 0);
  EXPECT_EQ(all.back().pnetId, 7);
  ASSERT_TRUE(log.WaitFor("snr: reading queue full for 300 ms, a unit's reading replaces its queued one"));
  EXPECT_EQ(log.Count("snr: reading queue full for 300 ms, a unit's reading replaces its queued one"), 1);
}

// Part of the library's face: found by name, whatever it is given, 0.
TEST(SensorUnitLibrary, ExportsCoDisconnectObjectByName) {
  void* lib = dlopen((zem::test::LibDir() / "SensorUnit.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto disconnect = reinterpret_cast<int (*)(...)>(dlsym(lib, "CoDisconnectObject"));
  ASSERT_NE(disconnect, nullptr);
  int object = 0;
  EXPECT_EQ(disconnect(&object, 0), 0);
  EXPECT_EQ(disconnect(), 0);
  dlclose(lib);
}

}  // namespace
}  // namespace zem::siteio::test
