// The input/output and line interface units in the real host over real lines, pnetsim's I
// personality on a pty pair and its P personality on loopback UDP, with the real
// EventUnit on a schema database: layout and configuration, input events, outputs and
// relays switched and reported back, a malfunction's STP alarm in tb_alarm and its end,
// and a restart of the host with the units' state files (and one corrupted).
#include <filesystem>
#include <fstream>

#include "common/interfaces/EventManager.h"
#include "platform/com/Activation.h"
#include "platform/os/Paths.h"
#include "pnethub/tests/HostTestSupport.h"
#include "probenet/LimUnit.h"
#include "probenet/UnitStateFile.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/fakes/FakeInterfaceManager.h"

namespace zem::pnethub::test {
namespace {

using pnet::test::SetSetting;
using pnet::test::SetSettingDword;

constexpr std::uint32_t kLineI1 = 0x491000, kLineP1 = 0x501000;

class IoUnitsLineTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    ASSERT_EQ(com::CreateInstance<IEventManager>(kEventManagerProgId, &events_), S_OK);
    ASSERT_EQ(events_->Start(CMD_INIT), S_OK);
    ASSERT_EQ(events_->Start(CMD_START), S_OK);
    interfaces_ = std::make_unique<zem::test::FakeInterfaceManager>();
    interfaces_->Offer(kEventManagerProgId, events_.get());
    ASSERT_TRUE(interfaces_->Register());
    AddSerialRow("COM7:", 115200, 8, 1, "N");
    base_ = zem::test::ProcessLoopbackNet();
    SetSetting("", "Address", base_ + "1");
    SetSetting("", "Netmask", "255.255.255.128");
    SetSettingDword("Port", 3201);
    SetSettingDword("PeerPort", 3200);
    SetSettingDword("Speed", 0);
    Line("COM7:", "pnet");
    Line("ETH1", "");
    Unit("COM7:", "I1");
    Unit("ETH1", "P1");
    root_->WriteFile("pty.txt", "unit I1\n  layout 1122\n  input 0 1\n");
    root_->WriteFile("udp.txt", UdpScene(""));
    std::string error;
    pty_ = pnetsim::Simulator::StartPty({(root_->path() / "pty.txt").string(), false}, &error);
    ASSERT_TRUE(pty_) << error;
    SetSetting("Ports", "COM7:", pty_->Where());
    udp_ = pnetsim::Simulator::StartUdp({(root_->path() / "udp.txt").string(), base_ + "127", 3200}, &error);
    ASSERT_TRUE(udp_) << error;
  }
  void TearDown() override {
    StopHost();
    pty_.reset();
    udp_.reset();
    interfaces_.reset();
    if (events_) {
      events_->Stop(CMD_STOP);
      events_->Stop(CMD_FINI);
    }
    events_ = nullptr;
    HostFixture::TearDown();
  }
  std::string UdpScene(const std::string& more) { return "unit P1\n  ip " + base_ + "11\n  lim\n  firmware 108\n" + more; }
  CPNetHost& StartHost() {
    CPNetHost& host = Host();
    EXPECT_EQ(host.Start(CMD_INIT), S_OK);
    EXPECT_EQ(host.Start(CMD_START), S_OK);
    return host;
  }
  void StopHost() {
    if (!host_) return;
    host_->Stop(CMD_STOP);
    host_->Stop(CMD_FINI);
    host_.reset();
  }
  void Rewrite(pnetsim::Simulator& sim, const std::string& file, const std::string& scene) {
    const int loads = sim.SceneLoads();
    root_->WriteFile(file, scene);
    ASSERT_TRUE(sim.WaitForSceneLoads(loads + 1));
  }
  bool Eventually(const std::function<bool()>& condition, int seconds = 30) {
    for (int i = 0; i < seconds * 100 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
  }
  bool HasEvent(const std::string& text) {
    const auto events = Events();
    return std::find(events.begin(), events.end(), text) != events.end();
  }
  bool Took(pnetsim::Simulator& sim, const char* unit, const std::string& payload) {
    for (const auto& p : sim.Counters(unit).received)
      if (std::string(p.begin(), p.end()) == payload) return true;
    return false;
  }
  int ActiveStp(int channel) {
    return std::stoi(db_->Scalar("SELECT count(*) FROM tb_alarm WHERE alm_state = 1 AND alm_class = 10 AND alm_signal = 6 "
                                 "AND alm_object = 18 AND alm_objectid = 1 AND alm_objectsubid = " +
                                 std::to_string(channel))
                         .value_or("0"));
  }
  pnet::CPNetLimUnit* Lim() {
    return dynamic_cast<pnet::CPNetLimUnit*>(host_->Network().FindUnitById(kLineP1, false).get());
  }

  ComPtr<IEventManager> events_;
  std::unique_ptr<zem::test::FakeInterfaceManager> interfaces_;
  std::string base_;
  std::unique_ptr<pnetsim::Simulator> pty_, udp_;
};

TEST_F(IoUnitsLineTest, UnitsAreConfiguredReportAndSwitchAndAMalfunctionRaisesAndEndsItsAlarm) {
  CPNetHost& host = StartHost();
  // Layout and outputs, then the input's state.
  ASSERT_TRUE(Eventually([&] { return HasEvent("onDataInput 491000 11"); }));
  EXPECT_TRUE(Took(*pty_, "I1", "I1/1/2/2"));
  EXPECT_TRUE(Took(*pty_, "I1", "C0/0/0/0"));
  ComPtr<IOutputDevice> output;
  ASSERT_EQ(host.get_OutputDevice(static_cast<std::int32_t>(kLineI1 | 0x300), output.put()), S_OK);
  ASSERT_EQ(output->put_State(1), S_OK);
  EXPECT_TRUE(Took(*pty_, "I1", "C0/0/0/1"));
  ASSERT_TRUE(Eventually([&] { return HasEvent("onDataOutput 491300 1"); }));
  std::int32_t state = 0;
  EXPECT_EQ(output->get_State(&state), S_OK);
  EXPECT_EQ(state, 1);
  Rewrite(*pty_, "pty.txt", "unit I1\n  layout 1122\n  input 0 0\n");
  ASSERT_TRUE(Eventually([&] { return HasEvent("onDataInput 491000 1"); }));

  // The line interface unit: configured, its relay switched and reported.
  ASSERT_TRUE(Eventually([&] { return HasEvent("onDataLIM 501000 1"); }));
  EXPECT_TRUE(Took(*udp_, "P1", "P1/1/1/1/0/0/0/0"));
  ComPtr<ILMPeripherial> lim;
  ASSERT_EQ(host.get_LMPeripherial(static_cast<std::int32_t>(kLineP1), lim.put()), S_OK);
  ASSERT_TRUE(Eventually([&] { return lim->put_RelayState(0, 1) == S_OK; }));
  EXPECT_TRUE(Took(*udp_, "P1", "P1/1/1/1/1/0/0/0"));
  ASSERT_TRUE(Eventually([&] { return lim->get_RelayState(0, &state) == S_OK && state == 1; }));

  // The pump of channel 0 does not start with its relay on: its STP alarm; cleared, the
  // relay reported on ends it 3.1 s later.
  Rewrite(*udp_, "udp.txt", UdpScene("  malfunction 0 on\n"));
  ASSERT_TRUE(Eventually([&] { return ActiveStp(0) == 1; }));
  EXPECT_TRUE(log_->WaitFor("STP ON malfunction on unit P1 slot 1"));
  Rewrite(*udp_, "udp.txt", UdpScene(""));
  // Answers come at once on loopback, so the link clock is moved on by hand.
  ASSERT_TRUE(Eventually([&] {
    clock_.Advance(100);
    return ActiveStp(0) == 0;
  }));
  EXPECT_TRUE(log_->WaitFor("STP ON restored on unit P1 slot 1"));
  EXPECT_EQ(db_->Scalar("SELECT count(*) FROM tb_alarm WHERE alm_class = 10"), "1");
}

TEST_F(IoUnitsLineTest, ARestartRestoresDevicesAndRegistersFromTheStateFilesAndDiscardsACorruptOne) {
  CPNetHost& first = StartHost();
  ASSERT_TRUE(Eventually([&] { return HasEvent("onDataInput 491000 11") && HasEvent("onDataLIM 501000 1"); }));
  ComPtr<ILMPeripherial> lim;
  ASSERT_EQ(first.get_LMPeripherial(static_cast<std::int32_t>(kLineP1), lim.put()), S_OK);
  ASSERT_TRUE(Eventually([&] { return lim->put_RelayState(1, 1) == S_OK && lim->put_EnableBit(3, 0) == S_OK; }));
  lim = nullptr;
  const pnet::LimRegisters saved = Lim()->Registers();
  ASSERT_EQ(saved.control, 0xE4u);
  StopHost();
  const auto limFile = *zem::os::MapPath(pnet::UnitStatePath(kLineP1));
  ASSERT_TRUE(std::filesystem::exists(limFile));
  ASSERT_TRUE(std::filesystem::exists(*zem::os::MapPath(pnet::UnitStatePath(kLineI1))));

  // The channel devices exist before the unit answered; the control register keeps the
  // enables, the relays start off.
  CPNetHost& second = Host();
  ASSERT_EQ(second.Start(CMD_INIT), S_OK);
  EXPECT_EQ(second.Network().DeviceIds(DeviceKind::kInput), (std::vector<std::uint32_t>{0x491000, 0x491100}));
  EXPECT_EQ(second.Network().DeviceIds(DeviceKind::kOutput), (std::vector<std::uint32_t>{0x491200, 0x491300}));
  ASSERT_NE(Lim(), nullptr);
  const pnet::LimRegisters restored = Lim()->Registers();
  EXPECT_EQ(restored.control, 0xE0u);
  EXPECT_EQ(restored.state, saved.state);
  EXPECT_EQ(restored.error, saved.error);
  EXPECT_FALSE(std::filesystem::exists(limFile));
  StopHost();

  // A state file changed on the disk is discarded with its warning.
  ASSERT_TRUE(std::filesystem::exists(limFile));
  {
    std::fstream f(limFile, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4);
    f.put(0x0F);
  }
  Host();
  ASSERT_EQ(host_->Start(CMD_INIT), S_OK);
  EXPECT_TRUE(log_->WaitFor("unit state file \\Disk\\ZEM\\Tmp\\pnethub\\PEER-501000 discarded"));
  EXPECT_EQ(Lim()->Registers().control, 0xF0u);
}

}  // namespace
}  // namespace zem::pnethub::test
