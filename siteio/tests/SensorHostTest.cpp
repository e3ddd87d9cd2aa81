// The sensor module in the real zem: EventUnit, the probe network host stand-in and
// SensorUnit in its Run list, the demo's board and LOG card, and this test as another
// process that reads the running module through InterfaceManager.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "common/interfaces/InterfaceManager.h"
#include "platform/os/WindowMessages.h"
#include "siteio/tests/SensorTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCollector.h"

namespace zem::siteio::test {
namespace {

// Value names count from 1, so the first entry is stored as "1" and the list keeps its order. A
// failed ASSERT leaves only this helper; the calling test is marked failed but runs on.
void WriteList(const char* keyPath, const std::vector<std::string>& values) {
  zem::os::RegKey key;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, keyPath, key), ERROR_SUCCESS);
  for (std::size_t i = 0; i < values.size(); ++i) key.SetString(std::to_string(i + 1), values[i]);
}

TEST(SensorHostTest, AnotherProcessReadsTheRunningModule) {
  zem::test::TempRoot root;
  zem::os::CloseRegistryStore();
  // Collecting starts before the host does, so the counts at the end include what the module logs
  // while starting.
  zem::test::LogCollector log;
  ASSERT_TRUE(log.Ok());
  zem::test::TestDatabase db(root);
  root.MakeDir("Disk/ZEM/Tmp");
  // The demo's board serial number and the LOG card paired with it.
  const std::filesystem::path demo = ZEM_DEMO_DIR;
  root.MakeDir("board");
  root.MakeDir("LogCard/ZEM/Init");
  std::filesystem::copy_file(demo / "board/serial-number", root.path() / "board/serial-number");
  std::filesystem::copy_file(demo / "LogCard/ZEM/Init/Kelda.sys", root.path() / "LogCard/ZEM/Init/Kelda.sys");
  root.WriteFile("storage-cards", "LogCard\n");
  ASSERT_TRUE(zem::test::RegisterModules(
      root, {"DataAccess", "EventUnit", "test_fake_pnethost", "SensorUnit", "test_fake_watchdog", "zem"}));
  // The sensor manager comes last here and first in the Stop list, so the event manager and the
  // network host are there for as long as it runs.
  WriteList("Software\\Brevik\\Services\\Run",
            {"EventUnit.EventManager:IEventManager", "Pnethub.PNetHost:IPNetHost", "SensorUnit.SensorManager:ISensorManager"});
  WriteList("Software\\Brevik\\Services\\Stop",
            {"SensorUnit.SensorManager:ISensorManager", "Pnethub.PNetHost:IPNetHost", "EventUnit.EventManager:IEventManager"});
  db.Exec("INSERT INTO tb_sensor (snr_id, snr_addr, snr_type, snr_label, snr_model, snr_visible) VALUES "
          "(4, 258, 'L', 'sump', 'leak', 'Y')");
  // thd_object 2 marks a sensor's row, thd_objectid 4 is the sensor above, and thd_class holds the
  // compare kind. Kind 2 raises the alarm above thd_value, so the level of 7.5 set below exceeds
  // 5.0.
  db.Exec("INSERT INTO tb_threshold (thd_object, thd_objectid, thd_objectsubid, thd_class, thd_signal, thd_value, "
          "thd_histeresis, thd_ondelay, thd_offdelay, thd_flags) VALUES (2, 4, 0, 2, 48, 5.0, 0, 0, 0, 0)");
  root.WriteFile("fake-pnethost.txt", "sensor 258 channels=1 ch0.level=7.5 ch0.status=0\n");

  zem::test::ChildProcess host("zem", {}, {"ZEM_HOST_EXIT_DELAY_MS=0"});
  ISensorManager::Describe();
  ISensor::Describe();
  ISensorData::Describe();
  ISensorAlarms::Describe();
  ISensorAlarm::Describe();
  ComPtr<IInterfaceManager> manager;
  ComPtr<IDispatch> dispatch;
  ASSERT_TRUE(zem::test::WaitUntil(
      [&] {
        // Creation is tried again on each poll until the host answers; after that only the lookup
        // of the sensor manager is repeated.
        if (!manager) com::CreateInstance("Zem.InterfaceManager", &manager, CLSCTX_LOCAL_SERVER);
        return manager && manager->GetInterfaceVB(com::Bstr("SensorUnit.SensorManager"), dispatch.put()) == S_OK;
      },
      std::chrono::seconds(30)));
  ComPtr<ISensorManager> sensors;
  ASSERT_EQ(dispatch->QueryInterface(sensors.put()), S_OK);

  // A NewData sink here that calls back into the module while the host waits for it.
  ComPtr<EventSink> sink(new EventSink());
  std::atomic<int> calledBack{0};
  // Set before the sink is subscribed, so no event can arrive while the function is being
  // assigned. If either call back fails or the name differs, calledBack stays 0 and the wait below
  // runs out.
  sink->onNewData = [&](std::int32_t id, std::int32_t) {
    ComPtr<ISensor> s;
    com::Bstr name;
    if (SUCCEEDED(sensors->get_ById(id, s.put())) && s && SUCCEEDED(s->get_Name(&name)) && name.str() == "sump")
      ++calledBack;
  };
  DWORD cookie = 0;
  ASSERT_EQ(com::AdviseSink(sensors.get(), sink->Identity(), _ISensorManagerEvents::kIid, &cookie), S_OK);
  // The stream is a temporary, so the line is flushed and the file closed at the end of this
  // statement. The final 1 is the event's status; a reading with bit 0 clear is ignored.
  std::ofstream(root.path() / "fake-pnethost.txt", std::ios::app) << "fire onDataSensor 258 1\n";
  EXPECT_EQ(sink->Take(1), (Lines{"NewData 4,0,7.5,0"}));
  // The sink records its line before it runs the hook, so Take can return while the call back is
  // still under way.
  EXPECT_TRUE(zem::test::WaitUntil([&] { return calledBack.load() == 1; }, std::chrono::seconds(5)));

  std::int32_t n = 0;
  ASSERT_EQ(sensors->NumberOfSensors(&n), S_OK);
  EXPECT_EQ(n, 1);
  ComPtr<ISensor> sensor;
  ASSERT_EQ(sensors->get_Sensor(0, sensor.put()), S_OK);
  std::uint32_t address = 0;
  sensor->get_Address(&address);
  EXPECT_EQ(address, 258u);
  ComPtr<ISensorData> data;
  ASSERT_EQ(sensors->ChannelData(4, 0, data.put()), S_OK);
  double level = 0;
  data->get_Level(&level);
  EXPECT_EQ(level, 7.5);
  ComPtr<ISensorAlarms> alarms;
  ASSERT_EQ(sensor->get_ChannelAlarms(0, alarms.put()), S_OK);
  ComPtr<ISensorAlarm> alarm;
  ASSERT_EQ(alarms->get_Alarm(0, alarm.put()), S_OK);
  std::int32_t state = 0;
  alarm->get_State(&state);
  // The alarms of a reading are stepped before its NewData is sent, so after the Take above the
  // state is settled and needs no further wait.
  EXPECT_EQ(state, 1);
  EXPECT_EQ(db.Scalar("SELECT alm_state FROM tb_alarm WHERE alm_object = 2 AND alm_objectid = 4"), "1");

  EXPECT_EQ(com::UnadviseSink(sensors.get(), _ISensorManagerEvents::kIid, cookie), S_OK);
  // All references into the host are given up before it is told to end, the objects obtained last
  // going first.
  alarm = nullptr;
  alarms = nullptr;
  data = nullptr;
  sensor = nullptr;
  sensors = nullptr;
  dispatch = nullptr;
  manager = nullptr;
  const HWND window = FindWindow("ZEM_APP");
  // Posting returns without waiting for the shutdown, so the exit code is collected separately.
  ASSERT_TRUE(window && PostMessage(window, RegisterWindowMessage("ZEMDownMessage"), 0, 0));
  EXPECT_EQ(host.Wait(std::chrono::seconds(15)), 0);
  // Exactly one version line shows that the module started once in the host.
  EXPECT_EQ(log.TextsStartingWith("snr: version ").size(), 1u);
  EXPECT_EQ(log.Count("snr: reading queue full"), 0);
  zem::os::CloseRegistryStore();
}

}  // namespace
}  // namespace zem::siteio::test
