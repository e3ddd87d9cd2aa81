// The UDP transport on loopback with pnetsim. Every test process takes its own /25 of
// 127.0.0.0/8 (from its pid), so parallel tests never share an address.
#include <unistd.h>

#include <gtest/gtest.h>

#include "probenet/PNetUdpPort.h"
#include "probenet/tests/PtyFixture.h"
#include "tests/support/LoopbackPort.h"

namespace zem::pnet::test {
namespace {

class UdpPortTest : public DatabaseFixture {
 protected:
  void SetUp() override {
    DatabaseFixture::SetUp();
    base_ = zem::test::ProcessLoopbackNet();
    SetSetting("", "Address", Ip(1));
    SetSetting("", "Netmask", "255.255.255.128");
    SetSettingDword("Port", 3201);
    SetSettingDword("PeerPort", 3200);
  }
  void TearDown() override {
    link_.reset();
    port_.reset();
    sim_.reset();
    DatabaseFixture::TearDown();
  }
  std::string Ip(int last) const { return base_ + std::to_string(last); }
  void Start(const std::string& scene) {
    root_->WriteFile("scene.txt", scene);
    std::string error;
    sim_ = pnetsim::Simulator::StartUdp({(root_->path() / "scene.txt").string(), Ip(127), 3200}, &error);
    ASSERT_TRUE(sim_) << error;
    OpenPort();
  }
  void OpenPort() {
    link_.reset();
    port_ = std::make_unique<CPNetUdpPort>(&clock_);
    ASSERT_EQ(port_->Open("ETH1", 1000), S_OK);
    link_ = std::make_unique<CPNetFrameLink>(port_.get(), &clock_);
  }
  void Rescene(const std::string& scene) {
    const int loads = sim_->SceneLoads();
    root_->WriteFile("scene.txt", scene);
    ASSERT_TRUE(sim_->WaitForSceneLoads(loads + 1));
  }
  HRESULT PollV1(std::string* payload = nullptr) {
    char buffer[128];
    std::size_t length = 0;
    if (link_->SendPoll("V1", false) != S_OK) return E_UNEXPECTED;
    const HRESULT hr = link_->ReadFrame(buffer, sizeof buffer, &length, nullptr);
    if (payload) payload->assign(buffer, length);
    return hr;
  }
  std::string PeerV1() const { return port_->PeerOf("V1") ? DottedAddress(port_->PeerOf("V1")) : ""; }

  std::string base_;
  std::unique_ptr<pnetsim::Simulator> sim_;
  std::unique_ptr<CPNetUdpPort> port_;
  std::unique_ptr<CPNetFrameLink> link_;
};

TEST_F(UdpPortTest, LearnsTheFirstSenderAndWarnsOfASecondOne) {
  Start("unit V1\nip " + Ip(10) + "\nanswer A1\n");
  EXPECT_TRUE(Logged("pnethub: net: " + Ip(1) + "/255.255.255.128"));
  EXPECT_EQ(port_->BroadcastAddress(), ParseAddress(Ip(127)));
  std::string payload;
  ASSERT_EQ(PollV1(&payload), S_OK);  // to the broadcast address: no peer yet
  EXPECT_EQ(payload, "A1");
  EXPECT_EQ(PeerV1(), Ip(10));

  // A second IP answering for V1 is heard and warned of, never learned.
  Rescene("unit V1\nip " + Ip(10) + "\nanswer A2\nfault from 1 " + Ip(12) + "\n");
  ASSERT_EQ(PollV1(&payload), S_OK);
  EXPECT_EQ(payload, "A2");
  EXPECT_TRUE(Logged("pnethub: [V1] answers from " + Ip(12) + ", learned from " + Ip(10)));
  EXPECT_EQ(log_->PriorityOf("pnethub: [V1] answers from " + Ip(12) + ", learned from " + Ip(10)), LOG_PRI_WARNING);
  EXPECT_EQ(PeerV1(), Ip(10));

  // The unit moves: polls still go to the learned address (nobody there) until cleared.
  Rescene("unit V1\nip " + Ip(11) + "\nanswer A3\n");
  EXPECT_EQ(PollV1(), PNET_E_NOANSWER);
  port_->ClearPeers();
  EXPECT_EQ(PeerV1(), "");
  ASSERT_EQ(PollV1(&payload), S_OK);
  EXPECT_EQ(PeerV1(), Ip(11));

  // An address change clears the table and reads the own address again.
  SetSetting("", "Address", Ip(2));
  port_->AddressChanged();
  EXPECT_TRUE(Logged("pnethub: ADDRESS_LIST_CHANGE"));
  EXPECT_EQ(PeerV1(), "");
  EXPECT_EQ(DottedAddress(port_->OwnAddress()), Ip(2));
}

TEST_F(UdpPortTest, DropsTheOwnTheBroadcastAndOutsideSenders) {
  Start("unit W1\nip " + Ip(10) + "\n");
  for (const std::string& from : {Ip(1), Ip(127), Ip(130)}) {
    SCOPED_TRACE(from);
    Rescene("unit V1\nip " + Ip(10) + "\nanswer A1\nfault from always " + from + "\n");
    EXPECT_EQ(PollV1(), PNET_E_NOANSWER);
    EXPECT_EQ(PeerV1(), "");
    EXPECT_GE(sim_->Counters("V1").polls, 1);  // the unit did answer
  }
  EXPECT_TRUE(log_->TextsStartingWith("pnethub: [V1]").empty());  // dropped without a record
}

TEST_F(UdpPortTest, ADatagramLongerThanAFrameIsDroppedWholeAndTheNextAnswerIsTheUnits) {
  // 1100 bytes of payload: a 1105-byte datagram, past the 1024-byte frame buffer.
  Start("unit V1\nip " + Ip(10) + "\nanswer A1\nanswer A2\nfault oversize 1 1100\n");
  EXPECT_EQ(PollV1(), PNET_E_NOANSWER);
  EXPECT_TRUE(Logged("pnethub: datagram of 1105 bytes from " + Ip(10) + " dropped, longer than a frame"));
  // Nothing of it is left to be read as the next frame: the next poll gets the unit's
  // next answer, without a stray byte before it.
  std::string payload;
  HRESULT hr = PNET_E_NOANSWER;
  for (int i = 0; i < 5 && hr == PNET_E_NOANSWER; ++i) hr = PollV1(&payload);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(payload, "A1");
  ASSERT_EQ(PollV1(&payload), S_OK);
  EXPECT_EQ(payload, "A2");
  EXPECT_TRUE(log_->TextsStartingWith("unexpected char").empty());
  EXPECT_TRUE(log_->TextsStartingWith("too long frame").empty());
}

TEST_F(UdpPortTest, PinnedUnitsTalkOnlyToTheirAddress) {
  SetSetting("Peers", "V1", Ip(11));
  Start("unit V1\nip " + Ip(10) + "\nanswer A1\n");
  EXPECT_EQ(PeerV1(), Ip(11));
  EXPECT_EQ(PollV1(), PNET_E_NOANSWER);  // sent to .11, not broadcast: V1 at .10 never hears it
  EXPECT_EQ(sim_->Counters("V1").polls, 0);

  Rescene("unit V1\nip " + Ip(11) + "\nanswer A1\nfault from 1 " + Ip(10) + "\n");
  EXPECT_EQ(PollV1(), PNET_E_NOANSWER);
  EXPECT_TRUE(Logged("pnethub: [V1] answers from " + Ip(10) + ", pinned to " + Ip(11) + ": dropped"));
  // The pinned address's answer is taken; on a loaded machine a poll may time out before it
  // arrives, and the next one takes it.
  std::string payload;
  HRESULT hr = PNET_E_NOANSWER;
  for (int i = 0; i < 5 && hr == PNET_E_NOANSWER; ++i) hr = PollV1(&payload);
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(payload, "A1");
  port_->ClearPeers();
  EXPECT_EQ(PeerV1(), Ip(11));  // a pin outlives clearing
}

TEST_F(UdpPortTest, BroadcastsReachTheUnitsAndEveryDatagramIsPaced) {
  Start("unit V1\nip " + Ip(10) + "\nunit V2\nip " + Ip(11) + "\n");
  std::size_t sent = 0;
  clock_.ClearSleeps();
  ASSERT_EQ(link_->SendBroadcast("T1", 2, &sent), S_OK);
  EXPECT_EQ(sent, 2u);
  EXPECT_TRUE(zem::test::WaitUntil([&] { return sim_->Counters("V1").broadcasts == 1 && sim_->Counters("V2").broadcasts == 1; }));
  EXPECT_EQ(clock_.Sleeps(), (std::vector<std::uint32_t>{20}));

  struct Case {
    std::optional<DWORD> speed;
    std::uint32_t pollPause, bigPause;
  } cases[] = {{std::nullopt, 20, 1020}, {1200, 20, 8020}, {0, 0, 0}};
  const std::string big(995, 'b');  // a 1000-byte datagram
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed ? std::to_string(*c.speed) : "default");
    if (c.speed) SetSettingDword("Speed", *c.speed);
    OpenPort();
    clock_.ClearSleeps();
    ASSERT_EQ(link_->SendPoll("V1", false), S_OK);
    ASSERT_EQ(link_->SendFrame(big.data(), big.size(), &sent, "V1"), S_OK);
    std::vector<std::uint32_t> expected;
    if (c.pollPause) expected = {c.pollPause, c.bigPause};
    EXPECT_EQ(clock_.Sleeps(), expected);
  }
}

TEST_F(UdpPortTest, AnAddressInUseFailsOpen) {
  Start("unit V1\nip " + Ip(10) + "\n");
  CPNetUdpPort second(&clock_);
  EXPECT_EQ(second.Open("ETH1", 1000), E_FAIL);
  EXPECT_TRUE(Logged("pnethub: cannot create socket. error 98"));
  EXPECT_EQ(second.Speed(), kDefaultSpeed);
}

}  // namespace
}  // namespace zem::pnet::test
