// The host over real lines: a COM line on a pty pair and a UDP line on loopback, each
// served by pnetsim, on the fake link clock: discovery on both lines with its sweep and
// the address conflict, the time-sync broadcast, the sentinel records, the Discover
// bookkeeping of a line without a worker and the record of a stop that meets an event.
#include <unistd.h>

#include <condition_variable>

#include "pnethub/tests/HostTestSupport.h"
#include "tests/support/LoopbackPort.h"

namespace zem::pnethub::test {
namespace {

using pnet::test::SetSetting;
using pnet::test::SetSettingDword;

class PNetHostLinesTest : public HostFixture {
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
    pty_.reset();
    udp_.reset();
    HostFixture::TearDown();
  }
  // Starts both simulators; the UDP units' scene lines get their IP addresses.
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
  bool Eventually(const std::function<bool()>& condition, int seconds = 60) {
    for (int i = 0; i < seconds * 100 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
  }
  std::int32_t DiscoverState() {
    std::int32_t state = -1;
    EXPECT_EQ(host_->get_DiscoverState(&state), S_OK);
    return state;
  }
  std::vector<std::uint32_t> Units() {
    com::Variant list;
    EXPECT_EQ(host_->get_PeripherialList(&list), S_OK);
    return Ids(list);
  }
  bool HasEvent(const std::string& text) {
    const auto events = Events();
    return std::find(events.begin(), events.end(), text) != events.end();
  }
  static bool Sent(pnetsim::Simulator& sim, const pnet::test::Bytes& frame) {
    const auto bytes = sim.recorder().All(pnetsim::Direction::kFromHost);
    return std::search(bytes.begin(), bytes.end(), frame.begin(), frame.end()) != bytes.end();
  }

  std::string base_;
  std::unique_ptr<pnetsim::Simulator> pty_, udp_;
};

TEST_F(PNetHostLinesTest, DiscoverWalksBothLinesAndSweepsTheUnitsThatDidNotAnswer) {
  StartSims("unit W1\nanswer W0=2,7,1\nunit V1\nanswer V0=2,7,1\n",
            "unit B2\nip " + base_ + "10\nanswer B2,7,7,7\nunit V1\nip " + base_ + "11\nanswer V0=2,7,1\n");
  Unit("COM7:", "V5");  // configured, never answers
  Unit("ETH1", "B2");
  CPNetHost& host = Host();
  ASSERT_EQ(host.Start(CMD_INIT), S_OK);
  ASSERT_EQ(host.Start(CMD_START), S_OK);
  // The COM line's first exchange finds W1.
  ASSERT_TRUE(Eventually([&] { return HasEvent("onChange 0 571000"); }));

  ASSERT_EQ(host.Discover(0), S_OK);
  EXPECT_TRUE(Logged("discover request"));
  EXPECT_EQ(host.Discover(0), E_ACCESSDENIED);
  EXPECT_EQ(DiscoverState(), 1);
  // Held until the last line ends its walk.
  ASSERT_TRUE(Eventually([&] { return log_->Count("DEVICE DISCOVERY complete") >= 1; }));
  ASSERT_TRUE(Eventually([&] { return DiscoverState() == 0; }));
  EXPECT_TRUE(Eventually([&] { return log_->Count("DEVICE DISCOVERY complete") == 2; }, 10));

  // V1 answers on both lines: the second registration is a conflict.
  EXPECT_TRUE(Logged("pnethub: address conflict"));
  EXPECT_TRUE(HasEvent("onChange 80000000 565000"));  // V5 swept
  EXPECT_TRUE(HasEvent("onChange 0 561000"));
  EXPECT_FALSE(HasEvent("onChange 80000000 422000"));  // B2 confirmed
  EXPECT_EQ(Units(), (std::vector<std::uint32_t>{0x422000, 0x561000, 0x571000}));
  // A new discovery is taken again once the walks are over.
  EXPECT_EQ(host.Discover(0), S_OK);
}

TEST_F(PNetHostLinesTest, MeasureTimeSyncSendsOneValueOnBothLinesAndSentinelsAreLogged) {
  StartSims("unit V1\n", "unit B2\nip " + base_ + "10\n");
  CPNetHost& host = Host();
  ASSERT_EQ(host.Start(CMD_INIT), S_OK);  // the lines open; no worker takes the link
  ASSERT_EQ(host.MeasureTimeSync(1000), S_OK);
  const pnet::test::Bytes sync = pnet::test::Data("@@", "T3>8");  // 1000 as a nibble number
  EXPECT_TRUE(Eventually([&] { return Sent(*pty_, sync) && Sent(*udp_, sync); }, 10));
  EXPECT_EQ(host.LogSentinelCount(), S_OK);
  EXPECT_TRUE(Logged("pnethub: PNET0 [COM7:] last at 0"));
  EXPECT_TRUE(Logged("pnethub: PNET1 [ETH1] last at 0"));
}

// A line whose worker is not running never ends a walk: Discover leaves it out, so the
// discovery state comes back to 0.
TEST_F(PNetHostLinesTest, DiscoverCountsOnlyTheLinesWhoseWorkerRuns) {
  StartSims("unit V1\nanswer V0=2,7,1\n", "unit B2\nip " + base_ + "10\n");
  CPNetHost& host = Host();
  ASSERT_EQ(host.Start(CMD_INIT), S_OK);
  ASSERT_EQ(host.Start(CMD_START), S_OK);
  ASSERT_EQ(host.Network().FindInterface("ETH1", true)->StopThread(), S_OK);
  ASSERT_EQ(host.Discover(0), S_OK);
  ASSERT_TRUE(Eventually([&] { return DiscoverState() == 0; }));
  ASSERT_TRUE(Eventually([&] { return log_->Count("DEVICE DISCOVERY complete") == 1; }, 10));
  SyncLog();
  EXPECT_EQ(log_->Count("DEVICE DISCOVERY complete"), 1);
  EXPECT_TRUE(HasEvent("onChange 0 561000"));
  EXPECT_EQ(host.Discover(0), S_OK);
}

// Stop(CMD_STOP) while a sink is still running on a line's worker names that sink.
TEST_F(PNetHostLinesTest, AStopThatMeetsAnEventInDeliveryRecordsTheSink) {
  StartSims("unit W1\nanswer W0=2,7,1\n", "");
  std::mutex lock;
  std::condition_variable changed;
  bool entered = false;
  CPNetHost& host = Host();
  sink_->onEvent = [&](const char*, std::int32_t, std::int32_t) {
    {
      std::lock_guard<std::mutex> guard(lock);
      entered = true;
    }
    changed.notify_all();
    log_->WaitForPrefix("pnethub: locked by 0x", nullptr, std::chrono::seconds(10));
  };
  ASSERT_EQ(host.Start(CMD_INIT), S_OK);
  ASSERT_EQ(host.Start(CMD_START), S_OK);
  {
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(30), [&] { return entered; }));
  }
  EXPECT_EQ(host.Stop(CMD_STOP), S_OK);
  zem::test::LogLine locked;
  ASSERT_TRUE(log_->WaitForPrefix("pnethub: locked by 0x", &locked));
  EXPECT_EQ(locked.priority, LOG_PRI_CRIT);
  EXPECT_TRUE(log_->WaitForPrefix("pnethub: PNET0 [COM7:] last at ", nullptr));
  sink_->onEvent = nullptr;
}

}  // namespace
}  // namespace zem::pnethub::test
