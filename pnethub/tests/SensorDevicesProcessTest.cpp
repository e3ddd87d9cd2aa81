// Density meters, sensors and line-leak sensors in the real zem with EventUnit: pnetsim's
// B personality on a UDP line on loopback and its V/W personality on a COM line on a pty.
// The sensor module gets its layout, every device registers and reports, a client in
// this process reads them through InterfaceManager and follows their events; a sensor
// unplugged from V1 raises its connection alarm and ends it on return; a silent B1 resets
// its devices and its answers bring them back.
#include <unistd.h>

#include <cmath>

#include "common/interfaces/InterfaceManager.h"
#include "platform/com/Activation.h"
#include "platform/os/WindowMessages.h"
#include "pnethub/tests/HostTestSupport.h"
#include "probenet/tests/WorkerTestSupport.h"
#include "tests/support/HostRoot.h"
#include "tests/support/LoopbackPort.h"

namespace zem::pnethub::test {
namespace {

using pnet::test::SetSetting;
using pnet::test::SetSettingDword;
using zem::test::ChildProcess;
using zem::test::WaitUntil;

constexpr std::chrono::seconds kSettle{30};

// V1 on the COM line: a 4-float probe with a density meter on floats 2 and 3, a 12-inch
// level sensor, a liquid sensor and a line-leak sensor.
std::string ComScene(bool sensorMissing) {
  return std::string("unit V1\nfirmware 210\n") +
         "probe 0 1 serial 7001 floats 4 level 200 temp 12\n"
         "probe 0 2 serial 7002 floats 2 length 30.48 level 10 water 2\n"
         "sensor 2 0 serial 8001 level 4.5" + (sensorMissing ? " missing" : "") + "\n"
         "sensor 3 0 serial 8002 model 47-8857-01 level 2\n";
}

class SensorDevicesProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<zem::test::TempRoot>();
    zem::os::CloseRegistryStore();
    zem::test::PrepareHostStorage(*root_);
    db_ = std::make_unique<zem::test::TestDatabase>(*root_);
    log_ = std::make_unique<zem::test::LogCollector>();
    ASSERT_TRUE(log_->Ok());
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"zem", "test_fake_watchdog", "DataAccess", "EventUnit", "pnethub"}));
    const std::vector<std::string> modules{"EventUnit.EventManager:IEventManager", "Pnethub.PNetHost:IPNetHost"};
    zem::test::WriteServiceList(zem::test::kHostRunListKey, modules);
    zem::test::WriteServiceList(zem::test::kHostStopListKey, {modules.rbegin(), modules.rend()});
    // B1 polled every 500 ms while lost (nice 1), so that its return is seen at once.
    for (const char* sql : {
             "INSERT INTO tb_zemservice (srv_name, srv_visible, srv_iface, srv_proto) VALUES ('pnet', 'Y', 'COM1:', 'pnet')",
             "INSERT INTO tb_zemservice (srv_name, srv_visible, srv_iface, srv_proto) VALUES ('pnet', 'Y', 'ETH1', 'pnet')",
             "INSERT INTO tb_serial (ser_iface, ser_brate, ser_data, ser_stop, ser_parity) VALUES ('COM1:', 115200, 8, 1, 'N')",
             "INSERT INTO tb_peripherial (prh_iface, prh_type, prh_addr, prh_nice, prh_visible) VALUES ('COM1:', 'V', '1', 0, 'Y')",
             "INSERT INTO tb_peripherial (prh_iface, prh_type, prh_addr, prh_nice, prh_visible) VALUES ('ETH1', 'B', '1', 1, 'Y')",
             // V1's probe and B1's probe (connector 3), each with its density meter.
             "INSERT INTO tb_probe (prb_addr, prb_type, prb_serial, prb_fprio, prb_tprio, prb_visible) "
             "VALUES (5640208, 'R', '7001', 5, 5, 'Y')",
             "INSERT INTO tb_probe (prb_addr, prb_type, prb_serial, prb_fprio, prb_tprio, prb_visible) "
             "VALUES (4330240, 'R', '1234567', 5, 5, 'Y')",
             "INSERT INTO tb_mdensity (dty_addr, dty_probe, dty_fla, dty_flb, dty_visible) VALUES (5640209, 5640208, -0.01, 0.9, 'Y')",
             "INSERT INTO tb_mdensity (dty_addr, dty_probe, dty_fla, dty_flb, dty_visible) VALUES (4330241, 4330240, -0.01, 0.9, 'Y')",
             // V1's level sensor probe (an automatic find only confirms what is configured).
             "INSERT INTO tb_sensor (snr_id, snr_addr, snr_type, snr_serial, snr_visible) VALUES (2, 5640224, 'P', '7002', 'Y')",
             // V1's liquid sensor (connector 2) and line-leak sensor (connector 3).
             "INSERT INTO tb_sensor (snr_id, snr_addr, snr_type, snr_serial, snr_visible) VALUES (3, 5640704, 'N', '8001', 'Y')",
             "INSERT INTO tb_probe (prb_addr, prb_type, prb_serial, prb_visible) VALUES (5640960, 'L', '8002', 'Y')",
             // B1's liquid sensor on connector 5.
             "INSERT INTO tb_sensor (snr_id, snr_addr, snr_type, snr_serial, snr_visible) VALUES (1, 4330752, 'N', '555', 'Y')",
         })
      db_->Exec(sql);
    base_ = zem::test::ProcessLoopbackNet();
    SetSetting("", "Address", base_ + "1");
    SetSetting("", "Netmask", "255.255.255.128");
    SetSettingDword("Port", 3201);
    SetSettingDword("PeerPort", 3200);
    SetSettingDword("Speed", 0);
    SetSettingDword("AnswerDeadline", 1500);
    SetSettingDword("ReconnectInterval", 500);
    root_->WriteFile("com.txt", ComScene(false));
    root_->WriteFile("udp.txt", UdpScene(false));
    std::string error;
    com_ = pnetsim::Simulator::StartPty({(root_->path() / "com.txt").string(), false}, &error);
    ASSERT_TRUE(com_) << error;
    udp_ = pnetsim::Simulator::StartUdp({(root_->path() / "udp.txt").string(), base_ + "127", 3200}, &error);
    ASSERT_TRUE(udp_) << error;
    SetSetting("Ports", "COM1:", com_->Where());
    zem::os::CloseRegistryStore();
  }
  void TearDown() override {
    host_ = nullptr;
    if (zem_) {
      BroadcastMessage(RegisterWindowMessage("ZEMDownMessage"), 0, 0);
      EXPECT_EQ(zem_->Wait(std::chrono::seconds(20)), 0);
    }
    zem_.reset();
    com_.reset();
    udp_.reset();
    log_.reset();
    zem::os::CloseRegistryStore();
    db_.reset();
    root_.reset();
  }
  // B1 on the UDP line: a probe with a density meter on connector 3 and a liquid sensor
  // on connector 5.
  std::string UdpScene(bool silent) const {
    return "unit B1\nip " + base_ + "10\nfirmware 120\n" + (silent ? "fault silent always\n" : "") +
           "probe 3 0 serial 1234567 level 150 pair 120,110 temp 15\nsensor 5 0 serial 555 level 3.5\n";
  }
  void Rewrite(pnetsim::Simulator& sim, const std::string& file, const std::string& scene) {
    const int loads = sim.SceneLoads();
    root_->WriteFile(file, scene);
    ASSERT_TRUE(sim.WaitForSceneLoads(loads + 1));
  }
  bool Fired(const std::string& prefix, std::size_t from = 0) {
    const auto texts = sink_->Texts();
    for (std::size_t i = from; i < texts.size(); ++i)
      if (texts[i].rfind(prefix, 0) == 0) return true;
    return false;
  }
  double Density(std::int32_t id) {
    ComPtr<IDensityMeter> meter;
    double value = NAN;
    std::int32_t state = 0;
    if (host_->get_DensityMeter(id, meter.put()) != S_OK || !meter || meter->get_ConnectState(&state) != S_OK ||
        state != 1 || meter->get_Density(&value) != S_OK)
      return NAN;
    return value;
  }
  double SensorLevel(std::int32_t id, std::uint32_t channel) {
    ComPtr<ISensorDevice> sensor;
    ComPtr<ISensorDeviceData> data;
    double value = NAN;
    if (host_->get_SensorDevice(id, sensor.put()) != S_OK || !sensor ||
        sensor->get_SensorData(channel, data.put()) != S_OK || data->get_SignalLevel(&value) != S_OK)
      return NAN;
    return value;
  }
  std::string SensorAlarm(std::uint32_t id) {
    return db_->Scalar("SELECT alm_id FROM tb_alarm WHERE alm_state = 1 AND alm_object = 11 AND alm_objectid = " +
                       std::to_string(id)).value_or("");
  }

  std::string base_;
  std::unique_ptr<zem::test::TempRoot> root_;
  std::unique_ptr<zem::test::TestDatabase> db_;
  std::unique_ptr<zem::test::LogCollector> log_;
  std::unique_ptr<pnetsim::Simulator> com_, udp_;
  std::unique_ptr<ChildProcess> zem_;
  ComPtr<IPNetHost> host_;
  ComPtr<zem::test::PNetHostSink> sink_;
};

TEST_F(SensorDevicesProcessTest, DevicesOfBothUnitsRegisterReportAndComeBack) {
  zem_ = std::make_unique<ChildProcess>("zem", std::vector<std::string>{},
                                        std::vector<std::string>{"ZEM_HOST_EXIT_DELAY_MS=0"});
  ASSERT_TRUE(log_->WaitFor(" Start Pnethub.PNetHost service.     PASSED", kSettle));
  ComPtr<IInterfaceManager> manager;
  ASSERT_EQ(com::CreateInstance("Zem.InterfaceManager", &manager, CLSCTX_LOCAL_SERVER), S_OK);
  IPNetHost::Describe();
  IDensityMeter::Describe();
  ISensorDevice::Describe();
  ISensorDeviceData::Describe();
  IVLLDSensor::Describe();
  IVLLDData::Describe();
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(manager->GetInterfaceVB(com::Bstr(kPNetHostProgId), dispatch.put()), S_OK);
  ASSERT_EQ(dispatch->QueryInterface(host_.put()), S_OK);
  sink_ = ComPtr<zem::test::PNetHostSink>(new zem::test::PNetHostSink(nullptr));
  DWORD cookie = 0;
  ASSERT_EQ(com::AdviseSink(host_.get(), sink_->Identity(), _IPNetHostEvents::kIid, &cookie), S_OK);

  // B1's extended layout: the probe with its density meter on 3, the sensor on 5.
  const auto layout = pnet::test::Data("B1", "B0/0/0/1,5,1,0,2,2/0/2/0/0/0/0/0/0/0/0/0/0/1,1/0");
  EXPECT_TRUE(WaitUntil([&] {
    const auto bytes = udp_->recorder().All(pnetsim::Direction::kFromHost);
    return std::search(bytes.begin(), bytes.end(), layout.begin(), layout.end()) != bytes.end();
  }, kSettle));

  // Both density meters: 10 cm between their floats, -0.01 x 10 + 0.9.
  EXPECT_TRUE(WaitUntil([&] { return std::abs(Density(0x421301) - 0.8) < 1e-9; }, kSettle));
  EXPECT_TRUE(WaitUntil([&] { return std::abs(Density(0x561011) - 0.8) < 1e-9; }, kSettle));
  // B1's liquid sensor; V1's level sensor probe (10 - 2 cm) and line-leak sensor.
  EXPECT_TRUE(WaitUntil([&] { return SensorLevel(0x421500, 0) == 3.5; }, kSettle));
  EXPECT_TRUE(WaitUntil([&] { return SensorLevel(0x561020, 0) == 8.0; }, kSettle));
  {
    ComPtr<ISensorDevice> level;
    ASSERT_EQ(host_->get_SensorDevice(0x561020, level.put()), S_OK);
    com::Bstr model;
    ASSERT_EQ(level->get_Model(&model), S_OK);
    EXPECT_EQ(model.str(), "47-5808-12");
  }
  ComPtr<IVLLDSensor> vlld;
  ASSERT_TRUE(WaitUntil([&] { vlld = nullptr; return host_->get_VLLDSensor(0x561300, vlld.put()) == S_OK; }, kSettle));
  std::int32_t n = 0;
  ASSERT_EQ(vlld->get_Class(&n), S_OK);
  EXPECT_EQ(n, 3);
  com::Bstr extra;
  ASSERT_EQ(vlld->get_ExtraDescription(&extra), S_OK);
  EXPECT_EQ(extra.str(), "VLLD");
  ComPtr<IVLLDData> parameters;
  ASSERT_EQ(vlld->get_Data(0, parameters.put()), S_OK);
  ASSERT_EQ(parameters->get_ParameterValue(0, &n), S_OK);
  EXPECT_EQ(n, 150000);
  vlld = nullptr;
  parameters = nullptr;
  EXPECT_TRUE(WaitUntil([&] { return Fired("onDataVLLD 561300 40000000"); }));
  EXPECT_TRUE(WaitUntil([&] { return Fired("onDataVLLD 561300 1"); }));
  EXPECT_TRUE(Fired("onDataSensor 421500 1"));
  EXPECT_TRUE(Fired("onDataDensity 421301 "));

  // V1's liquid sensor unplugged: its connection alarm; plugged in and found: ended.
  ASSERT_TRUE(WaitUntil([&] { return !std::isnan(SensorLevel(0x561200, 0)); }, kSettle));
  Rewrite(*com_, "com.txt", ComScene(true));
  ASSERT_TRUE(WaitUntil([&] { return !SensorAlarm(0x561200).empty(); }, kSettle));
  EXPECT_TRUE(Fired("onDataSensor 561200 80000000"));
  Rewrite(*com_, "com.txt", ComScene(false));
  ASSERT_TRUE(WaitUntil([&] { return host_->Discover(0x561000) == S_OK; }, kSettle));
  EXPECT_TRUE(WaitUntil([&] { return SensorAlarm(0x561200).empty(); }, kSettle));

  // B1 silent: every device of it reports the link reset; its answers bring them back.
  Rewrite(*udp_, "udp.txt", UdpScene(true));
  EXPECT_TRUE(WaitUntil([&] { return Fired("onDataSensor 421500 88000000"); }, kSettle));
  EXPECT_TRUE(WaitUntil([&] { return Fired("onDataDensity 421301 88000000"); }, kSettle));
  const std::size_t before = sink_->Texts().size();
  Rewrite(*udp_, "udp.txt", UdpScene(false));
  EXPECT_TRUE(WaitUntil([&] { return Fired("onDataSensor 421500 1", before); }, kSettle));
  EXPECT_TRUE(WaitUntil([&] { return Fired("onDataDensity 421301 4", before); }, kSettle));
  EXPECT_TRUE(log_->WaitFor("resume connection with sensor: 421500 SN: 555"));
  EXPECT_EQ(com::UnadviseSink(host_.get(), _IPNetHostEvents::kIid, cookie), S_OK);
  dispatch = nullptr;
  manager = nullptr;
}

}  // namespace
}  // namespace zem::pnethub::test
