// The worker's choices on a fake tick, without a thread: the most overdue unit, the
// reconnect interval, disabled units, the poll periods, the discovery walk, the
// time-sync payload, the link settings, failure counting and a stop of a stuck line.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "probenet/DiscoveryWalk.h"
#include "probenet/PNetComInterface.h"
#include "probenet/tests/PtyFixture.h"
#include "probenet/tests/WorkerTestSupport.h"
#include "tests/support/DebugMask.h"

namespace zem::pnet::test {
namespace {

class WorkerScheduleTest : public DatabaseFixture {
 protected:
  void SetUp() override {
    DatabaseFixture::SetUp();
    transport_ = std::make_unique<MemoryTransport>(clock_);
    line_ = std::make_unique<TestLine>(&host_, transport_.get());
  }
  void TearDown() override {
    SetPollRandom(nullptr);
    line_.reset();
    DatabaseFixture::TearDown();
  }
  CPNetUnit* Add(const char* address) {
    CPNetUnitCore* u = CreatePNetUnit(address, &host_, line_.get());
    line_->AddUnit(u);
    u->Release();
    return static_cast<CPNetUnit*>(u);
  }
  std::string Picked() {
    CPNetUnitCore* u = line_->PickOverdueUnit(line_->UnitCount());
    if (!u) return "none";
    std::string a(u->Address(), 2);
    u->Release();
    return a;
  }

  RecordingHost host_;
  std::unique_ptr<MemoryTransport> transport_;
  std::unique_ptr<TestLine> line_;
};

TEST_F(WorkerScheduleTest, PicksTheMostOverdueUnitAndSkipsLostAndDisabledOnes) {
  zem::test::ScopedDebugMask link(kLinkDebugMask);  // the reconnect try's record
  // Periods 500 ms (nice 1); last exchanges 700, 700 and 200 ms ago: the first of the
  // two 200 ms overdue wins.
  CPNetUnit* a = Add("V1");
  CPNetUnit* b = Add("V2");
  CPNetUnit* c = Add("B1");
  for (CPNetUnit* u : {a, b, c}) u->SetNice(1);
  a->OnResume();
  b->OnResume();
  clock_.Advance(500);
  c->OnResume();
  clock_.Advance(200);
  EXPECT_EQ(Picked(), "V1");
  b->OnResume();
  a->OnResume();
  c->OnResume();
  EXPECT_EQ(Picked(), "none");  // nobody overdue yet

  // A lost unit waits the reconnect interval (31 s) after its last attempt.
  b->Disable();
  c->Disable();
  a->OnError(PNET_E_NOANSWER);
  a->OnError(PNET_E_NOANSWER);
  a->OnError(PNET_E_NOANSWER);
  a->OnError(PNET_E_NOANSWER);
  ASSERT_EQ(a->Failures(), kUnitLost);
  clock_.Advance(30000);
  EXPECT_EQ(Picked(), "none");
  clock_.Advance(1000);
  EXPECT_EQ(Picked(), "V1");
  EXPECT_TRUE(Logged("try reconnect unit V1"));
  // Disabled units are never polled.
  clock_.Advance(1000000);
  a->Disable();
  EXPECT_EQ(Picked(), "none");
}

// How long a cycle that found nobody due may wait: only what is certain counts, as any
// unit that is neither lost nor disabled has its period drawn again at the next pick.
TEST_F(WorkerScheduleTest, HowLongNoUnitCanBeDue) {
  const auto quiet = [&] {
    std::uint32_t ms = 0;
    CPNetUnitCore* u = line_->PickOverdueUnit(line_->UnitCount(), &ms);
    if (u) u->Release();
    return ms;
  };
  EXPECT_EQ(quiet(), 1u);  // no unit: the line suspends after this cycle
  CPNetUnit* lost = Add("V1");
  lost->OnError(PNET_E_NOANSWER);  // lost since its making: the reconnect interval runs
  clock_.Advance(10000);
  EXPECT_EQ(quiet(), 21000u);
  CPNetUnit* disabled = Add("V2");
  disabled->Disable();
  clock_.Advance(20500);
  EXPECT_EQ(quiet(), 500u);  // the disabled unit sets no bound
  CPNetUnit* healthy = Add("B1");
  healthy->SetNice(1);
  healthy->OnResume();
  EXPECT_EQ(quiet(), 1u);
  healthy->Disable();
  lost->Disable();
  EXPECT_EQ(quiet(), UINT32_MAX);
}

// A unit registered while the worker waits with no unit due (here a disabled one only) is
// polled at once, not when that wait would have run out; a stop ends the wait too.
TEST_F(WorkerScheduleTest, AUnitAddedDuringAnIdleWaitIsPolledAtOnce) {
  std::mutex lock;
  std::vector<std::pair<std::string, std::uint32_t>> polls;  // address and tick of each poll
  transport_->onWrite = [&](const std::vector<std::uint8_t>& frame) {
    if (frame.size() != 5 || frame[0] != EOT) return;
    std::lock_guard<std::mutex> guard(lock);
    polls.emplace_back(std::string(frame.begin() + 1, frame.begin() + 3), clock_.Now());
  };
  const auto firstPollOf = [&](const std::string& address) -> std::optional<std::uint32_t> {
    std::lock_guard<std::mutex> guard(lock);
    for (const auto& [a, tick] : polls)
      if (a == address) return tick;
    return std::nullopt;
  };
  Add("V1")->Disable();
  line_->Open({0, "MEMORY"});
  ASSERT_EQ(line_->StartThread(), S_OK);
  ASSERT_TRUE(clock_.WaitedFor(kIdleWaitCapMs));
  CPNetUnitCore* v2 = host_.RegisterUnit("V2", line_.get());
  ASSERT_NE(v2, nullptr);
  v2->Release();
  // Taken after the registration: a wait that ran out before it moved the clock already.
  const std::uint32_t added = clock_.Now();
  std::optional<std::uint32_t> polled;
  for (int i = 0; i < 1000 && !(polled = firstPollOf("V2")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(polled);
  EXPECT_LT(static_cast<std::int32_t>(*polled - added), static_cast<std::int32_t>(kIdleWaitCapMs));
  line_->Close();
  EXPECT_EQ(line_->State(), kWorkerStop);
  EXPECT_EQ(firstPollOf("V1"), std::nullopt);
}

TEST_F(WorkerScheduleTest, PollPeriodsByPriorityFailuresAndUnitCount) {
  struct Case {
    int nice, failures, units;
    std::uint32_t random, period;
  } cases[] = {
      {0, 0, 1, 1023, 1023}, {0, 0, 4, 0, 0},      {1, 0, 4, 7, 500},     {0, 1, 1, 7, 500},
      {0, 1, 3, 0, 5000},    {0, 1, 3, 1023, 6023}, {0, 2, 2, 10, 10010}, {0, 4, 2, 0, 20000},
  };
  CPNetUnit* u = Add("I3");
  for (const Case& c : cases) {
    SetPollRandom([&] { return c.random; });
    u->SetNice(c.nice);
    u->OnResume();
    for (int i = 0; i < c.failures; ++i) u->OnError(PNET_E_NOANSWER);
    EXPECT_EQ(u->PollPeriod(c.units), c.period) << c.nice << " " << c.failures << " " << c.units;
  }
}

TEST_F(WorkerScheduleTest, TheDiscoveryWalkAndKnownUnitsBetweenItsAddresses) {
  DiscoveryWalk walk;
  std::string order;
  for (int i = 0; i < 33; ++i) {
    char a[2];
    walk.Next(a);
    order += std::string(a, 2) + " ";
  }
  EXPECT_EQ(order,
            "W1 V1 B1 P1 I1 V2 B2 P2 I2 V3 B3 P3 I3 V4 B4 P4 I4 V5 B5 P5 I5 V6 B6 P6 I6 V7 B7 P7 I7 V8 B8 P8 I8 ");

  // A known unit 2000 ms or more since its last exchange is polled between the walk's
  // addresses, and the walk does not advance for it.
  SetPollRandom([] { return 0u; });
  CPNetUnit* v3 = Add("V3");
  v3->OnResume();
  char address[2];
  auto step = [&] {
    CPNetUnitCore* u = line_->LocateNextUnit(address);
    if (u) u->Release();
    return std::string(address, 2);
  };
  EXPECT_EQ(step(), "W1");  // V3 answered just now
  clock_.Advance(2000);
  EXPECT_EQ(step(), "V3");
  EXPECT_EQ(step(), "V3");  // still 2000 ms since its last exchange
  v3->OnResume();
  EXPECT_EQ(step(), "V1");
}

TEST_F(WorkerScheduleTest, TimeSyncAddsTheWaitInTenthsOfASecond) {
  const std::uint32_t t = clock_.Now();
  clock_.Advance(250);
  ASSERT_EQ(line_->TimeSync(1000, t), S_OK);
  ASSERT_EQ(transport_->writes_.size(), 1u);
  // 1002 as the nibble digits 3, > and :, no terminator.
  EXPECT_EQ(transport_->writes_[0], Data("@@", "T3>:"));
}

TEST_F(WorkerScheduleTest, LinkSettingsFromTheRegistry) {
  auto line = std::make_unique<CPNetComInterface>(&host_);
  EXPECT_EQ(line->ReadLinkSettings(), 50u);  // no key
  EXPECT_FALSE(line->PollRecords());
  SetSettingDword("Delay", 120);
  EXPECT_EQ(line->ReadLinkSettings(), 120u);
  EXPECT_FALSE(line->PollRecords());
  SetSettingDword("Poll", 1);
  SetSettingDword("Delay", 0);
  EXPECT_EQ(line->ReadLinkSettings(), 0u);
  EXPECT_TRUE(line->PollRecords());
  // The key deleted and made again between cycles: the new one's values count.
  zem::os::RegKey(zem::os::Hive::LocalMachine).DeleteKey(kPNetKey);
  EXPECT_EQ(line->ReadLinkSettings(), 50u);
  SetSettingDword("Delay", 30);
  EXPECT_EQ(line->ReadLinkSettings(), 30u);
  EXPECT_FALSE(line->PollRecords());
}

TEST_F(WorkerScheduleTest, SilenceCountsBadFramesDoNotAndTheDeadlineMakesTheUnitLost) {
  zem::test::ScopedDebugMask comm(kCommDebugMask);  // the broken exchanges' record
  CPNetUnit* u = Add("V1");
  u->OnResume();
  u->OnError(PNET_E_CHECKSUM);
  u->OnError(E_FAIL);
  EXPECT_EQ(u->Failures(), 0);
  u->OnError(PNET_E_NOANSWER);
  u->OnError(PNET_E_TRANSPORT);  // a dead line counts like silence
  u->OnError(PNET_E_NOANSWER);
  EXPECT_EQ(u->Failures(), 3);
  EXPECT_TRUE(Logged("comm with V1 brk 3 times"));
  EXPECT_EQ(log_->Count("lost connection to unit V1"), 0);
  clock_.Advance(30000);
  u->OnError(PNET_E_NOANSWER);
  EXPECT_EQ(u->Failures(), kUnitLost);
  EXPECT_FALSE(u->Configured());
  EXPECT_TRUE(Logged("lost connection to unit V1"));
  // No event manager here: the raise fails with an error record, and is tried again.
  EXPECT_TRUE(Logged("unit V1: lost alarm not raised, error 80004002"));
  u->OnError(PNET_E_NOANSWER);
  EXPECT_TRUE(log_->WaitFor("unit V1: lost alarm not raised, error 80004002", std::chrono::seconds(3), 2));
  EXPECT_EQ(log_->Count("lost connection to unit V1"), 1);
}

TEST_F(WorkerScheduleTest, CommandsCountLikePollsAndTheUnitsRecords) {
  CPNetUnit* u = Add("P2");
  u->OnResume();
  transport_->onWrite = [&](const Bytes& w) {
    if (w.size() > 5 && w[0] == STX && (w[3] == 'A' || w[3] == 'P')) transport_->Queue({ACK});
  };
  EXPECT_EQ(u->SendCommand("A1", 2), S_OK);
  EXPECT_EQ(transport_->writes_.back(), Data("P2", "A1"));
  EXPECT_EQ(u->Failures(), 0);
  EXPECT_EQ(u->SendCommand("B1", 2), PNET_E_NOANSWER);  // three sends, no ACK
  EXPECT_EQ(u->Failures(), 1);
  CPNetUnit* loose = static_cast<CPNetUnit*>(CreatePNetUnit("P3", &host_, nullptr));
  EXPECT_EQ(loose->SendCommand("A1", 2), E_FAIL);
  loose->Release();

  u->OnResume();
  const char status[] = "P06<,0";  // firmware 1.08, not configured: the control register goes out
  u->ProcessAnswer(status, sizeof status - 1);
  EXPECT_TRUE(Logged("resume connection with unit: P2"));
  u->SetConfigured(true);
  u->ConfigurationResult(S_OK);
  EXPECT_TRUE(Logged("unit: P2 configured"));
  u->ConfigurationResult(E_FAIL);
  EXPECT_TRUE(Logged("unit: P2 error 80004005 on configuration"));
  u->Disable();
  EXPECT_TRUE(Logged("unexpected error. disable unit P2"));
  EXPECT_FALSE(u->Configured());
  u->ConfigurationResult(E_FAIL);  // a disabled unit reports nothing more
  EXPECT_EQ(log_->Count("unit: P2 error 80004005 on configuration"), 1);
}

TEST_F(WorkerScheduleTest, StopThreadClosesTheTransportUnderAStuckRead) {
  BlockingTransport stuck;
  TestLine line(&host_, &stuck);
  line.Open({3, "STUCK"});
  CPNetUnitCore* u = CreatePNetUnit("V1", &host_, &line);
  line.AddUnit(u);
  u->Release();
  ASSERT_EQ(line.StartThread(), S_OK);
  ASSERT_TRUE(stuck.WaitForRead());
  EXPECT_EQ(line.StopThread(), S_OK);
  EXPECT_TRUE(stuck.closed);
  EXPECT_EQ(line.State(), kWorkerStop);

  // A transport that stays stuck: the stop gives up at its bound with the line's name.
  BlockingTransport stubborn;
  stubborn.stubborn = true;
  TestLine other(&host_, &stubborn);
  other.Open({4, "STUBBORN"});
  other.SetStopBoundMs(400);
  CPNetUnitCore* w = CreatePNetUnit("W1", &host_, &other);
  other.AddUnit(w);
  w->Release();
  ASSERT_EQ(other.StartThread(), S_OK);
  ASSERT_TRUE(stubborn.WaitForRead());
  EXPECT_EQ(other.StopThread(), E_FAIL);
  EXPECT_TRUE(Logged("line STUBBORN: worker did not stop in 400 ms"));
  stubborn.Release();  // the destructor then waits for the worker
}

}  // namespace
}  // namespace zem::pnet::test
