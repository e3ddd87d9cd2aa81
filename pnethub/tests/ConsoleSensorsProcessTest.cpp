// The demo's probe network seeds and scenes in the real zem with EventUnit, pnethub,
// TankUnit, SensorUnit, Vorn, SalesUnit and LldUnit (which needs the pump line control),
// pnetsim serving the COM and the UDP line: a liquid
// sensor of B1 past its threshold raises the sensor module's alarm row, tank 3 publishes
// its density meter's density, B1's line-leak sensor registers and resumes, and the line
// leak detection of pump line 1 takes the parameters and readings of V1's line-leak sensor
// (its data collection file, switched on by the test, shows them).
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "common/interfaces/InterfaceManager.h"
#include "common/interfaces/SalesUnit.h"
#include "common/interfaces/TankUnit.h"
#include "common/interfaces/VORNLib.h"
#include "platform/com/Activation.h"
#include "platform/os/WindowMessages.h"
#include "pnethub/tests/HostTestSupport.h"
#include "tests/support/HostRoot.h"
#include "tests/support/LoopbackPort.h"

namespace zem::pnethub::test {
namespace {

using pnet::test::SetSetting;
using pnet::test::SetSettingDword;
using zem::test::ChildProcess;
using zem::test::WaitUntil;

constexpr std::chrono::seconds kConsoleSettle{30};

std::string SourceText(const std::string& relative) {
  std::ifstream in(zem::test::SourceDir() / relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text of the line leak detection's data collection files of line 1.
std::string LineDataFiles(const std::filesystem::path& disk) {
  std::string text;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(disk, ec))
    if (entry.path().filename().string().rfind("LLDdc_L1_", 0) == 0) {
      std::ifstream in(entry.path());
      std::stringstream content;
      content << in.rdbuf();
      text += content.str();
    }
  return text;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
  return text;
}

class ConsoleSensorsProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<zem::test::TempRoot>();
    zem::os::CloseRegistryStore();
    zem::test::PrepareHostStorage(*root_);
    db_ = std::make_unique<zem::test::TestDatabase>(*root_);
    log_ = std::make_unique<zem::test::LogCollector>();
    ASSERT_TRUE(log_->Ok());
    ASSERT_TRUE(zem::test::RegisterModules(
        *root_, {"zem", "test_fake_watchdog", "DataAccess", "EventUnit", "pnethub", "TankUnit", "SensorUnit", "Vorn",
                 "SalesUnit", "LldUnit"}));
    const std::vector<std::string> modules{"EventUnit.EventManager:IEventManager", "Pnethub.PNetHost:IPNetHost",
                                           "TankUnit.TankManager:ITankManager", "SensorUnit.SensorManager:ISensorManager",
                                           "Vorn.VORND:IVORND", "SalesUnit.SalesManager:ISalesManager",
                                           "LldUnit.LldManager:ILldManager"};
    zem::test::WriteServiceList(zem::test::kHostRunListKey, modules);
    zem::test::WriteServiceList(zem::test::kHostStopListKey, {modules.rbegin(), modules.rend()});
    for (const char* seed : {"demo/lld.sql", "demo/pnethub.sql", "demo/sales.sql", "demo/sensors.sql", "demo/tanks.sql",
                             "demo/vorn.sql"})
      db_->Exec(SourceText(seed));
    // The sump sensor's alarm at once rather than after the demo's 10 s.
    db_->Exec("UPDATE tb_threshold SET thd_ondelay = 0 WHERE thd_object = 2 AND thd_objectid = 1");
    base_ = zem::test::ProcessLoopbackNet();
    SetSetting("", "Address", base_ + "1");
    SetSetting("", "Netmask", "255.255.255.128");
    SetSettingDword("Port", 3201);
    SetSettingDword("PeerPort", 3200);
    SetSettingDword("Speed", 0);
    udpScene_ = Replaced(SourceText("demo/pnetsim-udp.scene"), "127.77.0.10", base_ + "10");
    root_->WriteFile("com.txt", SourceText("demo/pnetsim-com.scene"));
    root_->WriteFile("Disk/LLDdata.col", "");  // the line leak detection's data collection
    root_->WriteFile("udp.txt", udpScene_);
    std::string error;
    com_ = pnetsim::Simulator::StartPty({(root_->path() / "com.txt").string(), false}, &error);
    ASSERT_TRUE(com_) << error;
    udp_ = pnetsim::Simulator::StartUdp({(root_->path() / "udp.txt").string(), base_ + "127", 3200}, &error);
    ASSERT_TRUE(udp_) << error;
    SetSetting("Ports", "COM1:", com_->Where());
    zem::os::CloseRegistryStore();
  }
  void TearDown() override {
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

  // Whether P1 took a data frame (a control command) that matches.
  bool P1Took(const std::function<bool(const std::string&)>& match) const {
    for (const auto& p : com_->Counters("P1").received)
      if (match(std::string(p.begin(), p.end()))) return true;
    return false;
  }

  std::string base_, udpScene_;
  std::unique_ptr<zem::test::TempRoot> root_;
  std::unique_ptr<zem::test::TestDatabase> db_;
  std::unique_ptr<zem::test::LogCollector> log_;
  std::unique_ptr<pnetsim::Simulator> com_, udp_;
  std::unique_ptr<ChildProcess> zem_;
};

TEST_F(ConsoleSensorsProcessTest, TheSumpSensorsAlarmTankDensityAndTheLineLeakSensorFollowTheScenes) {
  zem_ = std::make_unique<ChildProcess>("zem", std::vector<std::string>{},
                                        std::vector<std::string>{"ZEM_HOST_EXIT_DELAY_MS=0"});
  ASSERT_TRUE(log_->WaitFor(" Start LldUnit.LldManager service.     PASSED", kConsoleSettle));
  EXPECT_TRUE(log_->WaitFor("resume connection with sensor: 421100 SN: 300101", kConsoleSettle));
  EXPECT_TRUE(log_->WaitFor("resume connection with lld sensor: 421300 SN: 300103", kConsoleSettle));
  EXPECT_TRUE(log_->WaitFor("resume connection with lld sensor: 561100 SN: 300104", kConsoleSettle));
  // Line 1 read its sensor's channel 1: the parameters (zero offset 0, the 0.2 and 0.1 gph
  // readings, the two raw numbers 150000 and 30000) and the reading of 2.5.
  const auto lineData = [&] { return LineDataFiles(root_->path() / "Disk"); };
  EXPECT_TRUE(WaitUntil([&] { return lineData().find(";0.000000;0.200000;0.100000;249F0;7530;") != std::string::npos; },
                        kConsoleSettle))
      << lineData();
  EXPECT_TRUE(WaitUntil([&] { return lineData().find(";2.500000;") != std::string::npos; }, kConsoleSettle))
      << lineData();

  // Tank 3's meter: 10 cm between its floats, 2.5 x 10 + 815 = 840 kg/m3, which the tank
  // publishes in API gravity (its entered unit): 141.5 / (840 / 999.012) - 131.5.
  ComPtr<IInterfaceManager> manager;
  ASSERT_EQ(com::CreateInstance("Zem.InterfaceManager", &manager, CLSCTX_LOCAL_SERVER), S_OK);
  ITankManager::Describe();
  ITank::Describe();
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(manager->GetInterfaceVB(com::Bstr(kTankManagerProgId), dispatch.put()), S_OK);
  ComPtr<ITankManager> tanks;
  ASSERT_EQ(dispatch->QueryInterface(tanks.put()), S_OK);
  double density = 0;
  EXPECT_TRUE(WaitUntil([&] {
    ComPtr<ITank> tank;
    return tanks->get_TankByIdVB(3, tank.put()) == S_OK && tank && tank->get_DataDensityValue(0, &density) == S_OK &&
           std::abs(density - (141.5 / (840.0 / 999.012) - 131.5)) < 1e-3;
  }, kConsoleSettle)) << density;
  tanks = nullptr;
  dispatch = nullptr;
  manager = nullptr;

  // The sump sensor past its threshold: the sensor module's alarm.
  const auto sumpAlarm = [&] {
    return db_->Scalar("SELECT alm_id FROM tb_alarm WHERE alm_state = 1 AND alm_object = 2 AND alm_objectid = 1")
        .value_or("");
  };
  EXPECT_TRUE(sumpAlarm().empty());
  const int loads = udp_->SceneLoads();
  root_->WriteFile("udp.txt", Replaced(udpScene_, "serial 300101 level 1.5", "serial 300101 level 6"));
  ASSERT_TRUE(udp_->WaitForSceneLoads(loads + 1));
  EXPECT_TRUE(WaitUntil([&] { return !sumpAlarm().empty(); }, kConsoleSettle));
}

// The pump line control sees P1 (the COM scene's line interface unit) through onDataLIM
// and switches its relays through ILMPeripherial: an energized line 1 turns on the relay
// of its selected pump (channel 0 or 1), which the simulator takes as a control command.
TEST_F(ConsoleSensorsProcessTest, ThePumpLineControlSwitchesTheRelaysOfTheLineInterfaceUnit) {
  zem_ = std::make_unique<ChildProcess>("zem", std::vector<std::string>{},
                                        std::vector<std::string>{"ZEM_HOST_EXIT_DELAY_MS=0"});
  ASSERT_TRUE(log_->WaitFor(" Start LldUnit.LldManager service.     PASSED", kConsoleSettle));
  ASSERT_TRUE(WaitUntil([&] { return P1Took([](const std::string& c) { return c == "P1/1/1/1/0/0/0/0"; }); },
                        kConsoleSettle));
  ComPtr<IInterfaceManager> manager;
  ASSERT_EQ(com::CreateInstance("Zem.InterfaceManager", &manager, CLSCTX_LOCAL_SERVER), S_OK);
  IVORND::Describe();
  IVORNLine::Describe();
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(manager->GetInterfaceVB(com::Bstr(kVorndProgId), dispatch.put()), S_OK);
  ComPtr<IVORND> vorn;
  ASSERT_EQ(dispatch->QueryInterface(vorn.put()), S_OK);
  ComPtr<IVORNLine> line;
  ASSERT_TRUE(WaitUntil([&] { return vorn->get_VORNLine(1, line.put()) == S_OK && line; }, kConsoleSettle));
  const auto relayOn = [](const std::string& c) { return c.size() == 16 && c[0] == 'P' && (c[9] == '1' || c[11] == '1'); };
  EXPECT_TRUE(WaitUntil([&] { return line->put_Energize(1) == S_OK && P1Took(relayOn); }, kConsoleSettle));
}

// The pump sales follow the same unit: when the pump line control switches the pump of
// line 2 (P1's channel 2, tank 3), P1's state report reaches the sales module through
// onDataLIM and its relays through ILMPeripherial. A sale on pump 1's hose 2 (line 2) goes
// to tank 3 while that relay is on; once it is off the line has no running pump and the
// next sale is booked to no tank.
TEST_F(ConsoleSensorsProcessTest, ThePumpSalesAttributeSalesByTheRelaysOfTheLineInterfaceUnit) {
  zem_ = std::make_unique<ChildProcess>("zem", std::vector<std::string>{},
                                        std::vector<std::string>{"ZEM_HOST_EXIT_DELAY_MS=0"});
  ASSERT_TRUE(log_->WaitFor(" Start LldUnit.LldManager service.     PASSED", kConsoleSettle));
  ASSERT_TRUE(WaitUntil([&] { return P1Took([](const std::string& c) { return c == "P1/1/1/1/0/0/0/0"; }); },
                        kConsoleSettle));
  ComPtr<IInterfaceManager> manager;
  ASSERT_EQ(com::CreateInstance("Zem.InterfaceManager", &manager, CLSCTX_LOCAL_SERVER), S_OK);
  IVORND::Describe();
  IVORNLine::Describe();
  ISalesManager::Describe();
  ComPtr<IDispatch> dispatch;
  ASSERT_EQ(manager->GetInterfaceVB(com::Bstr(kVorndProgId), dispatch.put()), S_OK);
  ComPtr<IVORND> vorn;
  ASSERT_EQ(dispatch->QueryInterface(vorn.put()), S_OK);
  ASSERT_EQ(manager->GetInterfaceVB(com::Bstr(kSalesManagerProgId), dispatch.put()), S_OK);
  ComPtr<ISalesManager> sales;
  ASSERT_EQ(dispatch->QueryInterface(sales.put()), S_OK);
  ComPtr<IVORNLine> line;
  ASSERT_TRUE(WaitUntil([&] { return vorn->get_VORNLine(2, line.put()) == S_OK && line; }, kConsoleSettle));
  const auto totalOf = [&](std::int32_t tank) {
    double total = -1, comp = -1, sale = -1, saleComp = -1;
    std::int32_t type = -1;
    return sales->Sale(tank, &total, &comp, &sale, &saleComp, &type) == S_OK ? total : -1.0;
  };

  // The relays as the sales module read them from P1, channels 0 to 3.
  const std::string pumpRunning = "cSite::LimState Id:5246976 State:0 stp_size:3 0 0 1 0";
  const std::string pumpsOff = "cSite::LimState Id:5246976 State:0 stp_size:3 0 0 0 0";
  const auto relay2On = [](const std::string& c) { return c.size() == 16 && c[0] == 'P' && c[13] == '1'; };
  ASSERT_TRUE(WaitUntil([&] { return line->put_Energize(1) == S_OK && P1Took(relay2On); }, kConsoleSettle));
  ASSERT_TRUE(log_->WaitFor(pumpRunning, kConsoleSettle));
  ASSERT_EQ(sales->Transaction(1, 1, 2, 5.5, 0.0, NAN, NAN, NAN), S_OK);
  EXPECT_TRUE(WaitUntil([&] { return totalOf(3) == 5.5; }, std::chrono::seconds(10))) << totalOf(3);
  EXPECT_EQ(totalOf(1), 0.0);
  EXPECT_EQ(totalOf(2), 0.0);

  const int offReports = log_->Count(pumpsOff);
  ASSERT_EQ(line->put_Energize(0), S_OK);
  ASSERT_TRUE(log_->WaitFor(pumpsOff, kConsoleSettle, offReports + 1));
  ASSERT_EQ(sales->Transaction(2, 1, 2, 4.0, 0.0, NAN, NAN, NAN), S_OK);
  EXPECT_TRUE(log_->WaitFor("Sales: unknown transaction at line 2, 4.000000,4.000000 0", std::chrono::seconds(10)));
  EXPECT_EQ(totalOf(3), 5.5);
}

}  // namespace
}  // namespace zem::pnethub::test
