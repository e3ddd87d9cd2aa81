// Line workers against pnetsim: a COM line on a pty pair and a UDP line on loopback,
// with the recording host, the fake link clock and the watchdog stand-in.
#include <unistd.h>

#include <gtest/gtest.h>

#include "probenet/DiscoveryWalk.h"
#include "probenet/PNetComInterface.h"
#include "probenet/tests/PtyFixture.h"
#include "probenet/tests/WorkerTestSupport.h"
#include "tests/support/DebugMask.h"
#include "tests/support/LoopbackPort.h"

namespace zem::pnet::test {
namespace {

const std::vector<std::string>& WalkOrder() {
  static const std::vector<std::string> order = [] {
    std::vector<std::string> o;
    DiscoveryWalk w;
    for (int i = 0; i < 33; ++i) {
      char a[2];
      w.Next(a);
      o.emplace_back(a, 2);
    }
    return o;
  }();
  return order;
}

// True when `walk` appears in order within `polls`, every other poll being of `known`.
bool WalkWithKnownBetween(const std::vector<std::string>& polls, const std::vector<std::string>& walk,
                          const std::vector<std::string>& known) {
  std::size_t w = 0;
  for (const std::string& p : polls) {
    if (w < walk.size() && p == walk[w]) {
      ++w;
    } else if (std::find(known.begin(), known.end(), p) == known.end()) {
      return false;
    }
  }
  return w == walk.size();
}

class ComLineTest : public PtyLinkFixture {
 protected:
  void SetUp() override {
    PtyLinkFixture::SetUp();
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"test_fake_watchdog"}));
    clock_.SetRealCap(100);
    SetPollRandom([] { return 0u; });
  }
  void TearDown() override {
    line_.reset();
    SetPollRandom(nullptr);
    PtyLinkFixture::TearDown();
  }
  void StartSim(const std::string& scene) {
    WriteScene(scene);
    std::string error;
    sim_ = pnetsim::Simulator::StartPty({scene_.string(), false}, &error);
    ASSERT_TRUE(sim_) << error;
    SetSetting("Ports", "COM7:", sim_->Where());
    line_ = std::make_unique<CPNetComInterface>(&host_);
    ASSERT_EQ(line_->Open({0, "COM7:"}), S_OK);
    line_->ClearStale();  // configured
  }
  bool Eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 500 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return condition();
  }
  std::vector<std::string> Polls() { return PolledAddresses(sim_->recorder().All(pnetsim::Direction::kFromHost)); }
  void Rescene(const std::string& scene) {
    const int loads = sim_->SceneLoads();
    WriteScene(scene);
    ASSERT_TRUE(sim_->WaitForSceneLoads(loads + 1));
  }

  RecordingHost host_;
  std::unique_ptr<CPNetComInterface> line_;
};

TEST_F(ComLineTest, BeginsWithW1ThenDiscoversInWalkOrderPollingKnownUnitsBetween) {
  StartSim("unit V3\nanswer V0=2,7,1\nunit P5\nanswer P5,0,0,0\n");
  CPNetUnitCore* v3 = host_.RegisterUnit("V3", line_.get());
  v3->Release();
  ASSERT_EQ(line_->StartThread(), S_OK);
  ASSERT_TRUE(Logged("getting up"));
  zem::test::LogLine up;
  ASSERT_TRUE(log_->WaitForPrefix("getting up", &up));
  EXPECT_EQ(up.identity, "zem/pnet0");  // the line's own channel
  EXPECT_EQ(up.priority, LOG_PRI_INFO);
  EXPECT_TRUE(Logged("watchdog Resume 504e4530 10000"));
  EXPECT_TRUE(Logged("watchdog Ping 504e4530"));
  ASSERT_TRUE(log_->WaitFor("watchdog Ping 504e4530", std::chrono::seconds(5), 3));
  line_->RequestDiscovery();
  ASSERT_TRUE(host_.WaitFor("end 0 1"));
  EXPECT_TRUE(Logged("enter to DEVICE DISCOVERY"));
  EXPECT_TRUE(Logged("DEVICE DISCOVERY complete"));
  EXPECT_TRUE(Logged("new unit: P5"));
  EXPECT_TRUE(Logged("keep unit: V3"));

  const std::vector<std::string> polls = Polls();
  ASSERT_FALSE(polls.empty());
  EXPECT_EQ(polls.front(), "W1");  // the COM line's single exchange
  // From the discovery request on: the whole walk, with V3 (and P5 once found) between.
  auto first = std::find(polls.begin() + 1, polls.end(), "W1");
  ASSERT_NE(first, polls.end());
  const std::vector<std::string> walk(first, polls.end());
  EXPECT_TRUE(WalkWithKnownBetween(walk, WalkOrder(), {"V3", "P5"}));
  EXPECT_GT(std::count(walk.begin(), walk.end(), "V3"), 2);
  const std::vector<std::string> calls = host_.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "begin 0"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "register P5"), 1);
  EXPECT_EQ(calls.back(), "end 0 1");
  line_->Close();
  EXPECT_TRUE(Logged("shutting down"));
  EXPECT_TRUE(Logged("watchdog Suspend 504e4530"));
}

TEST_F(ComLineTest, AnAnswerFromAnotherAddressThanThePollsCountsForNoUnit) {
  // V3's poll is answered as V1: neither V3 nor V1 is registered by the discovery, and the
  // known V1, silent itself, gets no answer of V3's.
  StartSim("unit V3\nanswer V0=2,7,1\nfault addr always V1\n");
  CPNetUnitCore* v1 = host_.RegisterUnit("V1", line_.get());
  ASSERT_EQ(line_->StartThread(), S_OK);
  line_->RequestDiscovery();
  ASSERT_TRUE(host_.WaitFor("end 0 1"));
  EXPECT_TRUE(Logged("frame order - poll V3 answ V1"));
  EXPECT_EQ(log_->PriorityOf("frame order - poll V3 answ V1"), LOG_PRI_WARNING);
  EXPECT_FALSE(log_->Count("new unit: V3"));
  const std::vector<std::string> calls = host_.Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "register V3"), 0);
  EXPECT_NE(v1->Failures(), kUnitHealthy);
  line_->Close();
  v1->Release();
}

TEST_F(ComLineTest, SettingsOfTheNextCycleFrameOrderAndTimeSync) {
  zem::test::ScopedDebugMask link(kLinkDebugMask);  // the frame order and poll records
  StartSim("unit V1\nanswer V0=2,7,1\nfault addr always V2\n");
  CPNetUnitCore* v1 = host_.RegisterUnit("V1", line_.get());
  v1->Release();
  ASSERT_EQ(line_->StartThread(), S_OK);
  ASSERT_TRUE(Logged("frame order - poll V1 answ V2"));
  EXPECT_EQ(log_->Count("poll: [V1]"), 0);
  SetSettingDword("Poll", 1);
  EXPECT_TRUE(Logged("poll: [V1]"));
  SetSettingDword("Poll", 0);
  SetSettingDword("Delay", 777);
  ASSERT_TRUE(clock_.WaitedFor(777));

  Rescene("unit V1\nanswer V0=2,7,1\n");
  const std::uint32_t t = clock_.Now();
  clock_.Advance(250);
  ASSERT_EQ(line_->TimeSync(1000, t), S_OK);
  const Bytes sync = Data("@@", "T3>:");
  Bytes host = Wire(pnetsim::Direction::kFromHost, 0);
  for (int i = 0; i < 200 && std::search(host.begin(), host.end(), sync.begin(), sync.end()) == host.end(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    host = sim_->recorder().All(pnetsim::Direction::kFromHost);
  }
  EXPECT_NE(std::search(host.begin(), host.end(), sync.begin(), sync.end()), host.end());
  EXPECT_GE(sim_->Counters("V1").broadcasts, 1);

  // Broadcasts from another thread never come between a poll and its answer's ACK.
  SetSettingDword("Delay", 0);
  sim_->recorder().Clear();
  const int before = sim_->Counters("V1").polls;
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(line_->TimeSync(1000, clock_.Now()), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  ASSERT_TRUE(Eventually([&] { return sim_->Counters("V1").polls > before + 10; }));
  line_->Close();
  host = sim_->recorder().All(pnetsim::Direction::kFromHost);
  const Bytes poll = Poll("V1");
  int checked = 0;
  for (auto at = std::search(host.begin(), host.end(), poll.begin(), poll.end()); at != host.end();
       at = std::search(at + 1, host.end(), poll.begin(), poll.end())) {
    if (host.end() - at <= static_cast<std::ptrdiff_t>(poll.size())) break;
    EXPECT_EQ(*(at + static_cast<std::ptrdiff_t>(poll.size())), ACK);
    ++checked;
  }
  EXPECT_GT(checked, 3);
}

// A stop that finds the worker waiting for a silent unit's answer lets that wait end: the
// port stays the line's, and a later start polls on it again.
TEST_F(ComLineTest, StopInAnAnswerWaitKeepsThePortForTheNextStart) {
  SetSettingDword("ReconnectInterval", 1);
  StartSim("unit W1\n");
  CPNetUnitCore* v1 = host_.RegisterUnit("V1", line_.get());
  v1->SetNice(1);  // due every 500 ms, lost or not
  v1->Release();
  const auto v1Polls = [&] {
    const std::vector<std::string> polls = Polls();
    return std::count(polls.begin(), polls.end(), "V1");
  };
  clock_.SetRealCap(1000);  // the answer wait is as long as on the console
  ASSERT_EQ(line_->StartThread(), S_OK);
  ASSERT_TRUE(Eventually([&] { return v1Polls() > 0; }));
  EXPECT_EQ(line_->StopThread(), S_OK);
  const auto before = v1Polls();
  clock_.SetRealCap(100);
  ASSERT_EQ(line_->StartThread(), S_OK);
  EXPECT_TRUE(Eventually([&] { return v1Polls() > before; }));
  EXPECT_TRUE(line_->Port().IsOpen());
  line_->Close();
}

// A line whose only unit is lost waits out the reconnect interval in a few long cycles,
// not one tick at a time, and still polls the unit when the interval has run.
TEST_F(ComLineTest, ALostUnitsReconnectIntervalIsWaitedOutInFewCycles) {
  SetSettingDword("Delay", 0);
  // Past a lost unit's poll period (20000 ms and the random part, here 0).
  SetSettingDword("ReconnectInterval", 21100);
  StartSim("unit W1\n");
  CPNetUnitCore* v1 = host_.RegisterUnit("V1", line_.get());  // silent: lost from the start
  v1->Release();
  const auto v1Polls = [&] {
    const std::vector<std::string> polls = Polls();
    return std::count(polls.begin(), polls.end(), "V1");
  };
  ASSERT_EQ(line_->StartThread(), S_OK);
  ASSERT_TRUE(Eventually([&] { return v1Polls() >= 1; }));
  const int waits = clock_.Waits();
  const std::uint32_t t = clock_.Now();
  ASSERT_TRUE(Eventually([&] { return v1Polls() >= 2; }));
  EXPECT_GE(clock_.Now() - t, 21100u);
  // The answer wait, then cycles of at most 1000 ms, not 21100 cycles of one tick.
  EXPECT_LE(clock_.Waits() - waits, 30);
  EXPECT_TRUE(clock_.WaitedFor(kIdleWaitCapMs));
  line_->Close();
}

class UdpLineTest : public DatabaseFixture {
 protected:
  void SetUp() override {
    DatabaseFixture::SetUp();
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"test_fake_watchdog"}));
    clock_.SetRealCap(100);
    base_ = zem::test::ProcessLoopbackNet();
    SetSetting("", "Address", base_ + "1");
    SetSetting("", "Netmask", "255.255.255.128");
    SetSettingDword("Port", 3201);
    SetSettingDword("PeerPort", 3200);
    SetSettingDword("Speed", 0);
  }
  void TearDown() override {
    line_.reset();
    sim_.reset();
    DatabaseFixture::TearDown();
  }
  std::string base_;
  RecordingHost host_;
  ManualAddressChange* change_ = nullptr;
  std::unique_ptr<pnetsim::Simulator> sim_;
  std::unique_ptr<CPNetUdpInterface> line_;
};

TEST_F(UdpLineTest, SuspendsWithoutUnitsHandlesAnAddressChangeAndWakesForADiscovery) {
  root_->WriteFile("scene.txt", "unit B2\nip " + base_ + "10\nanswer B2,7,7,7\n");
  std::string error;
  sim_ = pnetsim::Simulator::StartUdp({(root_->path() / "scene.txt").string(), base_ + "127", 3200}, &error);
  ASSERT_TRUE(sim_) << error;
  auto change = std::make_unique<ManualAddressChange>();
  change_ = change.get();
  line_ = std::make_unique<CPNetUdpInterface>(&host_, std::move(change));
  ASSERT_EQ(line_->Open({1, "ETH1"}), S_OK);
  line_->ClearStale();
  ASSERT_EQ(line_->StartThread(), S_OK);
  ASSERT_TRUE(Logged("going to suspend due to no device"));
  EXPECT_TRUE(Logged("watchdog Resume 504e4531 10000"));
  EXPECT_TRUE(Logged("watchdog Suspend 504e4531"));
  EXPECT_EQ(line_->State(), kWorkerSuspend);

  change_->Trigger();
  ASSERT_TRUE(Logged("pnethub: ADDRESS_LIST_CHANGE"));
  EXPECT_EQ(log_->Count("wake up from suspend"), 0);
  EXPECT_EQ(line_->State(), kWorkerSuspend);

  line_->RequestDiscovery();
  ASSERT_TRUE(Logged("wake up from suspend"));
  ASSERT_TRUE(host_.WaitFor("end 0 1"));
  EXPECT_TRUE(Logged("new unit: B2"));
  EXPECT_EQ(line_->Port().PeerOf("B2"), ParseAddress(base_ + "10"));
  std::vector<std::string> polls = PolledAddresses(sim_->recorder().All(pnetsim::Direction::kFromHost));
  EXPECT_TRUE(WalkWithKnownBetween(polls, WalkOrder(), {"B2"}));

  // An address change forgets the learned peers.
  change_->Trigger();
  ASSERT_TRUE(log_->WaitFor("pnethub: ADDRESS_LIST_CHANGE", std::chrono::seconds(5), 2));
  line_->Close();
  EXPECT_TRUE(Logged("shutting down"));
}

}  // namespace
}  // namespace zem::pnet::test

namespace zem::pnet::test {
namespace {

TEST_F(UdpLineTest, AStopWakesASuspendedLine) {
  line_ = std::make_unique<CPNetUdpInterface>(&host_, std::make_unique<ManualAddressChange>());
  ASSERT_EQ(line_->Open({2, "ETH2"}), S_OK);
  line_->ClearStale();
  ASSERT_EQ(line_->StartThread(), S_OK);
  ASSERT_TRUE(Logged("going to suspend due to no device"));
  EXPECT_EQ(line_->State(), kWorkerSuspend);
  EXPECT_EQ(line_->StopThread(), S_OK);
  EXPECT_EQ(line_->State(), kWorkerStop);
  EXPECT_TRUE(Logged("shutting down"));
}

}  // namespace
}  // namespace zem::pnet::test
