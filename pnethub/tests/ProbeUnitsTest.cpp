// The probe interface units in the real host over real lines, pnetsim's V/W personality
// on a pty pair and on loopback UDP, on the fake link clock: configuration, the automatic
// find, registration and readings through onDataProbe to RegularProbe, a level edited in
// the scene, forced finds through IPNetHost Discover (new probes, a moved probe, a find
// that never ends) and W1's connectors before and after its barrier slots.
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "pnethub/tests/HostTestSupport.h"
#include "probenet/ConnectorTable.h"
#include "probenet/ProbeUnit.h"
#include "probenet/tests/WorkerTestSupport.h"
#include "tests/support/LoopbackPort.h"

namespace zem::pnethub::test {
namespace {

using pnet::test::Data;
using pnet::test::SetSetting;
using pnet::test::SetSettingDword;

class ProbeUnitsTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    AddSerialRow("COM7:", 115200, 8, 1, "N");
    base_ = zem::test::ProcessLoopbackNet();
    SetSetting("", "Address", base_ + "1");
    SetSetting("", "Netmask", "255.255.255.128");
    SetSettingDword("Port", 3201);
    SetSettingDword("PeerPort", 3200);
    SetSettingDword("Speed", 0);
    Line("COM7:", "pnet");
    Line("ETH1", "");
  }
  void TearDown() override {
    if (host_) {
      host_->Stop(CMD_STOP);
      host_->Stop(CMD_FINI);
    }
    host_.reset();
    pty_.reset();
    udp_.reset();
    HostFixture::TearDown();
  }
  void StartSims(const std::string& ptyScene, const std::string& udpScene) {
    root_->WriteFile("pty.txt", ptyScene);
    root_->WriteFile("udp.txt", udpScene);
    std::string error;
    pty_ = pnetsim::Simulator::StartPty({(root_->path() / "pty.txt").string(), false}, &error);
    ASSERT_TRUE(pty_) << error;
    SetSetting("Ports", "COM7:", pty_->Where());
    udp_ = pnetsim::Simulator::StartUdp({(root_->path() / "udp.txt").string(), base_ + "127", 3200}, &error);
    ASSERT_TRUE(udp_) << error;
  }
  void Rewrite(pnetsim::Simulator& sim, const std::string& file, const std::string& scene) {
    const int loads = sim.SceneLoads();
    root_->WriteFile(file, scene);
    ASSERT_TRUE(sim.WaitForSceneLoads(loads + 1));
  }
  bool Eventually(const std::function<bool()>& condition, int seconds = 60) {
    for (int i = 0; i < seconds * 100 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
  }
  std::int32_t DiscoverState() {
    std::int32_t state = -1;
    EXPECT_EQ(host_->get_DiscoverState(&state), S_OK);
    return state;
  }
  bool HasEvent(const std::string& text) {
    const auto events = Events();
    return std::find(events.begin(), events.end(), text) != events.end();
  }
  bool HasEventPrefix(const std::string& prefix) {
    for (const std::string& e : Events())
      if (e.rfind(prefix, 0) == 0) return true;
    return false;
  }
  static bool Sent(pnetsim::Simulator& sim, const pnet::test::Bytes& frame) {
    const auto bytes = sim.recorder().All(pnetsim::Direction::kFromHost);
    return std::search(bytes.begin(), bytes.end(), frame.begin(), frame.end()) != bytes.end();
  }
  // The probe's published product level, water level and first temperature.
  bool Values(std::uint32_t id, double* product, double* water, double* temperature) {
    ComPtr<IRegularProbe> probe;
    if (host_->get_RegularProbe(static_cast<std::int32_t>(id), probe.put()) != S_OK || !probe) return false;
    return probe->get_ProductLevel(0, product) == S_OK && probe->get_WaterLevel(water) == S_OK &&
           probe->get_Temperature(0, temperature) == S_OK;
  }
  // Asks until the unit takes the forced find (it refuses while lost, unconfigured or
  // finding already).
  bool Discovers(CPNetHost& host, std::uint32_t unit) {
    bool taken = false;
    return Eventually([&] { return taken || (taken = host.Discover(static_cast<std::int32_t>(unit)) == S_OK); });
  }
  bool ProductIs(std::uint32_t id, double level) {
    double p = 0, w = 0, t = 0;
    return Values(id, &p, &w, &t) && std::abs(p - level) < 1e-6;
  }

  std::string base_;
  std::unique_ptr<pnetsim::Simulator> pty_, udp_;
};

TEST_F(ProbeUnitsTest, ConfiguredProbeOfAComLineReportsTheScenesLevelsAndFollowsAnEdit) {
  const std::string scene = "unit V1\nprobe 0 1 serial 1234567 floats 2 level 150.25 water 5.5 temp 15.5\n";
  StartSims(scene, "");
  Unit("COM7:", "V1");
  Probe(0x561010, "R", "1234567");
  CPNetHost& host = Host();
  ASSERT_EQ(host.Start(CMD_INIT), S_OK);
  ASSERT_EQ(host.Start(CMD_START), S_OK);
  ASSERT_TRUE(Eventually([&] { return HasEventPrefix("onDataProbe 561010 "); }));
  double product = 0, water = 0, temperature = 0;
  ASSERT_TRUE(Eventually([&] { return Values(0x561010, &product, &water, &temperature) && product > 0; }));
  EXPECT_DOUBLE_EQ(product, 150.25);
  EXPECT_DOUBLE_EQ(water, 5.5);
  EXPECT_DOUBLE_EQ(temperature, 15.5);

  // The not-configured status answer got the configuration before the next poll.
  const auto bytes = pty_->recorder().All(pnetsim::Direction::kFromHost);
  const auto configuration = Data("V1", "C@@D1,1/0");
  const auto at = std::search(bytes.begin(), bytes.end(), configuration.begin(), configuration.end());
  ASSERT_NE(at, bytes.end());
  const auto polls = pnet::test::PolledAddresses(pnet::test::Bytes(bytes.begin(), at));
  EXPECT_EQ(std::count(polls.begin(), polls.end(), "V1"), 1);
  // The automatic find, and the configuration row's priorities sent to the probe.
  EXPECT_TRUE(Sent(*pty_, Data("V1", "F@@")));
  EXPECT_TRUE(Eventually([&] { return Sent(*pty_, Data("V1", "C01P3,4?")); }));

  Rewrite(*pty_, "pty.txt", "unit V1\nprobe 0 1 serial 1234567 floats 2 level 162.5 water 5.5 temp 15.5\n");
  EXPECT_TRUE(Eventually([&] { return ProductIs(0x561010, 162.5); }));
}

TEST_F(ProbeUnitsTest, ForcedFindsOnAUdpLineFindNewAndMovedProbesAndOneThatNeverEnds) {
  StartSims("unit W1\nslots 3\n",
            "unit V2\nip " + base_ + "11\nprobe 2 0 serial 42 floats 1 level 80 temp 10\n"
            "unit V3\nip " + base_ + "12\nfindnever\nprobe 0 0 serial 43\n");
  Unit("ETH1", "V2");
  Unit("ETH1", "V3");
  Unit("COM7:", "W1");
  CPNetHost& host = Host();
  ASSERT_EQ(host.Start(CMD_INIT), S_OK);
  {
    auto w1 = host.Network().FindUnitById(0x571000, true);
    ASSERT_TRUE(w1);
    EXPECT_EQ(dynamic_cast<pnet::ConnectorTable*>(w1.get())->NumberOfConnectors(), 4);
  }
  ASSERT_EQ(host.Start(CMD_START), S_OK);
  // Once the unit reports itself configured, a forced find is taken.
  ASSERT_TRUE(Discovers(host, 0x562000));
  ASSERT_TRUE(Eventually([&] { return HasEvent("onChange 1 562200"); }));
  ASSERT_TRUE(Eventually([&] { return ProductIs(0x562200, 80.0); }));
  ASSERT_TRUE(Eventually([&] { return DiscoverState() == 0; }));

  // Moved to connector 3, index 1: found under its new PNetID, the old one swept.
  Rewrite(*udp_, "udp.txt",
          "unit V2\nip " + base_ + "11\nprobe 3 1 serial 42 floats 1 level 81 temp 10\n"
          "unit V3\nip " + base_ + "12\nfindnever\nprobe 0 0 serial 43\n");
  ASSERT_TRUE(Discovers(host, 0x562000));
  ASSERT_TRUE(Eventually([&] { return HasEvent("onChange 1 562310"); }));
  ASSERT_TRUE(Eventually([&] { return DiscoverState() == 0; }));
  EXPECT_TRUE(Eventually([&] { return ProductIs(0x562310, 81.0); }));
  com::Variant list;
  ASSERT_EQ(host.get_RegularProbeList(&list), S_OK);
  EXPECT_EQ(Ids(list), (std::vector<std::uint32_t>{0x562310}));

  // V3's find never ends: refused again while it runs, ended by its deadline on the tick.
  ASSERT_TRUE(Discovers(host, 0x563000));
  EXPECT_EQ(DiscoverState(), 1);
  EXPECT_EQ(host.Discover(0x563000), E_ACCESSDENIED);
  clock_.Advance(pnet::CPNetProbeUnit::kDiscoveryDeadlineMs);
  EXPECT_TRUE(Eventually([&] { return DiscoverState() == 0; }));
  EXPECT_TRUE(Logged("unit: V3 discovery timeout"));

  // W1 reported its three barrier slots.
  auto w1 = host.Network().FindUnitById(0x571000, true);
  ASSERT_TRUE(w1);
  EXPECT_TRUE(Eventually([&] { return dynamic_cast<pnet::ConnectorTable*>(w1.get())->NumberOfConnectors() == 3; }));
}

// The demo's seed rows and COM scene: the tanks' three probes on V1 register and report
// the scene's levels.
TEST_F(ProbeUnitsTest, TheDemoSeedAndSceneGiveTheTanksProbes) {
  db_->Exec("DELETE FROM tb_zemservice");
  std::ifstream seed(zem::test::SourceDir() / "demo" / "pnethub.sql");
  ASSERT_TRUE(seed);
  std::stringstream sql;
  sql << seed.rdbuf();
  db_->Exec(sql.str());
  std::ifstream scene(zem::test::SourceDir() / "demo" / "pnetsim-com.scene");
  std::stringstream text;
  text << scene.rdbuf();
  StartSims(text.str(), "");
  SetSetting("Ports", "COM1:", pty_->Where());
  CPNetHost& host = Host();
  ASSERT_EQ(host.Start(CMD_INIT), S_OK);
  ASSERT_EQ(host.Start(CMD_START), S_OK);
  EXPECT_TRUE(Eventually([&] {  // tank 1 fills and empties between 200 and 230 cm
    double p = 0, w = 0, t = 0;
    return Values(0x561010, &p, &w, &t) && p >= 200.0 && p <= 230.0;
  }));
  EXPECT_TRUE(Eventually([&] { return ProductIs(0x561020, 120.5); }));
  EXPECT_TRUE(Eventually([&] { return ProductIs(0x561030, 95.25); }));
  EXPECT_TRUE(Logged("resume connection with probe: 561030 SN: 100103"));
  auto w1 = host.Network().FindUnitById(0x571000, true);
  ASSERT_TRUE(w1);
  EXPECT_TRUE(Eventually([&] { return dynamic_cast<pnet::ConnectorTable*>(w1.get())->NumberOfConnectors() == 3; }));
}

}  // namespace
}  // namespace zem::pnethub::test
