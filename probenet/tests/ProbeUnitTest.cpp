// The probe interface unit on a recording line and host, with the manual clock: its
// status answer and configuration, the connector table, the commands byte for byte,
// automatic and forced finds (new devices, moves, refusals, overload, the deadline),
// the device service and its periods, and what a lost unit does to its connectors.
#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "platform/os/Clock.h"
#include "platform/os/Tick.h"
#include "probenet/ProbeConnector.h"
#include "probenet/ProbeDevice.h"
#include "probenet/ProbeUnitCommands.h"
#include "probenet/SensorConnector.h"
#include "probenet/tests/ProbeUnitTestSupport.h"
#include "tools/pnetsim/VwAnswers.h"

namespace zem::pnet::test {
namespace {

using pnetsim::Nibble;

// Feeds answer texts straight into ProcessAnswer and checks what comes out: commands recorded by
// line_, discovery calls recorded by host_, and the state of the unit and its connectors. SetUp
// leaves the unit unconfigured, so cases that run a find first call Configured(), and Known()
// fills the connector table as the configuration would. Sent() empties the record, so an
// expectation covers only the commands since the last read. Time moves only through clock_, which
// makes deadlines and periods exact to the millisecond.
class ProbeUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.SetTickCount(0x100000);
    unit_ = MakeProbeUnit("V1", &host_, &line_);
  }
  void TearDown() override { unit_->Release(); }
  void Answer(const std::string& text) { unit_->ProcessAnswer(text.data(), text.size()); }
  // The unit reports itself configured (firmware 2.10).
  void Configured() { Answer("V0" + Nibble(210) + ",7,1"); }
  // A probe of the configuration at (c, i), as the host registers it.
  CProbeConnector* Known(int c, int i, const std::string& serial, int code = 3) {
    // The id carries the position: (2, 3) gives 0x561000 | 0x200 | 0x30 = 0x561230. The result is
    // used unchecked, so the position must exist on the unit and must not hold another device
    // kind.
    CConnector* made = unit_->CreateConnector(code, 0x561000u | (c << 8) | (i << 4), serial);
    made->SetNewObjectMark(false);
    // Clearing the mark here lets a later IsStale() prove that a forced find set it.
    made->ClearStale();
    return static_cast<CProbeConnector*>(made);
  }
  // The serial is a number here and text in Known(); a known probe is recognised when the text is
  // its decimal form, as 1234567 and "1234567".
  std::string Identity(int c, int i, std::uint32_t serial) {
    pnetsim::SimDevice d;
    d.connector = c;
    d.index = i;
    d.serial = serial;
    return pnetsim::IdentityAnswer(d);
  }
  std::vector<std::string> Sent() { return std::exchange(line_.sent, {}); }

  zem::test::TempRoot root_;
  zem::os::ManualClock clock_;
  // Declared after clock_, which it refers to, and so destroyed before it.
  zem::os::ScopedClockSource source_{clock_};
  UnitHost host_;
  CommandLine line_{&host_};
  // Released in TearDown, before the members are destroyed, so the line and host outlive it.
  CPNetProbeUnit* unit_ = nullptr;
};

TEST_F(ProbeUnitTest, NotConfiguredStatusIsAnsweredWithTheConfigurationInTheSameStep) {
  Answer("V0" + Nibble(210) + ",7,0," + Nibble(0x103) + ",2,sim");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"C@@D1,1/0"}));
  EXPECT_EQ(unit_->FirmwareVersion(), 210u);
  EXPECT_EQ(unit_->HardwareVersion(), 300u);
  EXPECT_EQ(unit_->Qf(), 7u);
  EXPECT_FALSE(unit_->Configured());
  Configured();
  EXPECT_TRUE(unit_->Configured());
  // With no known connectors the configured status starts no find; with one known probe the same
  // status would send F@@.
  EXPECT_TRUE(Sent().empty());
}

TEST_F(ProbeUnitTest, UnitWithoutFirmwareGoesOffLineAndOneAskingForAnImageIsDisabled) {
  Answer("");
  EXPECT_EQ(unit_->Failures(), kUnitLost);
  Answer("V1");  // an image of kind 1: none is stored
  EXPECT_EQ(unit_->Failures(), kUnitDisabled);
}

TEST_F(ProbeUnitTest, ConnectorCountsOfVAndW) {
  CPNetProbeUnit* w = MakeProbeUnit("W1", &host_, &line_);
  EXPECT_EQ(w->NumberOfConnectors(), 4);
  const std::string status = "W0" + Nibble(210) + ",7,0," + Nibble(0x103) + ",2,";
  // The 6 is the length of "3,rest". The temporary string lives until the call returns, so its
  // pointer stays valid.
  w->ProcessAnswer((status + "3,rest").data(), status.size() + 6);
  EXPECT_EQ(w->NumberOfConnectors(), 3);
  EXPECT_EQ(w->BarrierSlots(), 3);
  w->ProcessAnswer((status + "C,rest").data(), status.size() + 6);
  EXPECT_EQ(w->NumberOfConnectors(), 8);
  w->Release();

  EXPECT_EQ(unit_->NumberOfConnectors(), 8);
  Known(2, 0, "1");
  Known(2, 3, "2");
  Known(4, 1, "3");
  // The argument may be an id, a plain connector number or -1 for the whole unit: 0x561200 selects
  // connector 2, which holds two devices.
  EXPECT_EQ(unit_->NumberOfDevices(0x561200), 2);
  EXPECT_EQ(unit_->NumberOfDevices(4), 1);
  EXPECT_EQ(unit_->NumberOfDevices(-1), 3);
  // The count is the highest used index plus one, gaps included: indexes 0 and 3 give 4, though
  // positions 1 and 2 are empty.
  EXPECT_EQ(unit_->CountAt(2), 4);
  EXPECT_EQ(unit_->ConnectorAt(2, 1), nullptr);
  EXPECT_EQ(unit_->ConnectorAt(8, 0), nullptr);
  // Another device kind at a taken position, and a connector beyond the unit's.
  EXPECT_EQ(unit_->CreateConnector(1, 0x561200, "9"), nullptr);
  EXPECT_EQ(unit_->CreateConnector(3, 0x561800, "9"), nullptr);
  // A request of the same kind at a taken position returns the existing connector, even when the
  // serial differs.
  EXPECT_EQ(unit_->CreateConnector(3, 0x561200, "other"), unit_->ConnectorAt(2, 0));
}

TEST(ProbeUnitCommands, BytesOfEveryCommand) {
  EXPECT_EQ(FindRequestCommand(-1, -1), "F@@");
  EXPECT_EQ(FindRequestCommand(3, -1), "F3@");
  // A position is one character, '0' plus the number: 11 becomes ';' and 15 becomes '?'. The '@'
  // that follows them stands for -1, meaning all.
  EXPECT_EQ(FindRequestCommand(2, 11), "F2;");
  EXPECT_EQ(UnitConfigurationCommand(), "C@@D1,1/0");
  CNativeProbeConnector own;
  own.SetFprio(5);
  EXPECT_EQ(ProbeConfigurationCommand(0, 1, own), "C01P5,5?");
  // The priority goes out as two characters when it needs them, each '0' plus a hex digit: 26 is
  // 0x1A and becomes "1:". In the same way 60 is 0x3C and becomes "3<" for the sensor below.
  own.SetFprio(26);
  own.tprio = 0x13;
  EXPECT_EQ(ProbeConfigurationCommand(7, 15, own), "C7?P1:,3?");
  struct Model {
    const char* model;
    const char* sent;
  } models[] = {{"7101V150R5-F2L300", "7100V150R5-F2L300"},
                {"7100V150R5-F2L300", "7100V150R5-F2L300"},
                {"M3150-4100", "M3150-4100"}};
  for (const Model& m : models) {
    CForeignProbeConnector foreign;
    foreign.SetFprio(5);
    foreign.velocity = 0x1234;
    foreign.SetModel(m.model);
    // The connector keeps the model as set; 7101 turns into 7100 only while the command is built.
    ASSERT_EQ(foreign.Model(), m.model);
    EXPECT_EQ(ProbeConfigurationCommand(1, 0, foreign), std::string("C10P5,5?,1234,") + m.sent) << m.model;
  }
  CNativeSensorConnector sensor;
  sensor.SetFprio(60);
  EXPECT_EQ(SensorConfigurationCommand(2, 0, sensor), "C20S3<");
  CForeignSensorConnector legacy;
  legacy.SetFprio(1);
  EXPECT_EQ(SensorConfigurationCommand(2, 1, legacy), "C21R1");
}

TEST_F(ProbeUnitTest, ForeignProbeWithoutVelocityOrModelIsNotConfigured) {
  Configured();
  auto* analog = Known(1, 0, "", 4);
  // Starts true so that the check proves the call cleared it. The return value 1 is not an error
  // code, so only this flag tells the caller that nothing was sent.
  bool sent = true;
  EXPECT_EQ(unit_->ConfigureConnector(1, 0, analog, &sent), 1);
  EXPECT_FALSE(sent);
  EXPECT_TRUE(Sent().empty());
}

TEST_F(ProbeUnitTest, AutomaticFindAfterConfigurationBringsTheKnownProbesBack) {
  auto* probe = Known(0, 1, "1234567");
  Answer("V0" + Nibble(210) + ",7,0");
  ASSERT_EQ(Sent(), (std::vector<std::string>{"C@@D1,1/0"}));
  EXPECT_TRUE(unit_->DevicesKnown());
  Configured();
  EXPECT_EQ(Sent(), (std::vector<std::string>{"F@@"}));
  EXPECT_FALSE(unit_->DevicesKnown());
  // One bit per connector: a find over all eight gives 0xFF, one on connector 0 alone gives 1.
  EXPECT_EQ(unit_->PendingMask(), 0xFF);
  // While the find runs, a known probe sits in the discovery table instead of the connector table.
  // Its identity answer moves the same object back, so pointers to it stay valid.
  EXPECT_EQ(unit_->ConnectorAt(0, 1), nullptr);
  EXPECT_EQ(unit_->DiscoveryAt(0, 1), probe);
  // A forced find is refused while it runs.
  EXPECT_EQ(unit_->Discover(2), E_ACCESSDENIED);
  Answer(Identity(0, 1, 1234567));
  EXPECT_EQ(unit_->ConnectorAt(0, 1), probe);
  EXPECT_EQ(probe->LinkState(), CConnector::kConnected);
  for (int c = 0; c < 8; ++c) Answer(std::to_string(c) + "/C@U");
  EXPECT_EQ(unit_->PendingMask(), 0);
  EXPECT_TRUE(host_.calls.empty());  // automatic: no host discovery
}

TEST_F(ProbeUnitTest, ForcedFindCreatesNewProbesMovesKnownOnesAndDropsNothingElse) {
  Configured();
  auto* moved = Known(3, 2, "555");
  auto* stays = Known(1, 1, "777");
  // Outside a forced find an unknown probe is dropped.
  ASSERT_EQ(unit_->FindRequest(1, -1, true), S_OK);
  Answer(Identity(1, 3, 999));
  EXPECT_EQ(unit_->ConnectorAt(1, 3), nullptr);
  Answer("1/C@U");
  EXPECT_EQ(stays->LinkState(), CConnector::kNoAnswer);  // not found: known but unanswered
  // Discards the F1@ of the first find, so that the next check sees only the forced one.
  Sent();

  ASSERT_EQ(unit_->Discover(-1), S_OK);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"F@@"}));
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"begin 1"}));
  EXPECT_TRUE(moved->IsStale());  // to be registered again
  Answer(Identity(1, 0, 555));    // the probe of (3, 2) now answers at (1, 0)
  EXPECT_EQ(unit_->ConnectorAt(1, 0), moved);
  // The id follows the move: (3, 2) was 0x561320, (1, 0) is 0x561100.
  EXPECT_EQ(moved->PNetID(), 0x561100u);
  EXPECT_EQ(unit_->DiscoveryAt(3, 2), nullptr);
  Answer(Identity(1, 3, 999));  // new under the forced find
  CConnector* fresh = unit_->ConnectorAt(1, 3);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->Serial(), "999");
  EXPECT_EQ(fresh->PNetID(), 0x561130u);
  // Identity answers end nothing; a connector stays in the mask until its own end or overload
  // answer.
  EXPECT_EQ(unit_->ForcedMask(), 0xFF);
  // Connector 2 overloads; every other connector ends.
  Answer("2/C@O");
  for (int c : {0, 1, 3, 4, 5, 6}) Answer(std::to_string(c) + "/C@U");
  // Seven of the eight connectors have finished, the overloaded one among them, and the host must
  // not hear of an end before the last.
  EXPECT_EQ(host_.calls.size(), 1u);
  Answer("7/C@U");
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"begin 1", "end 1 1"}));
  EXPECT_EQ(unit_->ForcedMask(), 0);
  EXPECT_EQ(unit_->ConnectorAt(1, 1), stays);
}

TEST_F(ProbeUnitTest, ProbeOfTheWrongMakeIsRefused) {
  Configured();
  auto* analog = Known(2, 0, "", 4);
  ASSERT_EQ(unit_->FindRequest(2, -1, true), S_OK);
  Answer(Identity(2, 0, 31));  // an own-make probe where the configuration has another make
  EXPECT_EQ(analog->LinkState(), CConnector::kRefused);
  EXPECT_EQ(unit_->ConnectorAt(2, 0), nullptr);
}

TEST_F(ProbeUnitTest, FindThatNeverEndsTimesOutOnTheTick) {
  Configured();
  auto* probe = Known(0, 1, "1234567");
  ASSERT_EQ(unit_->Discover(0), S_OK);
  Configured();
  EXPECT_EQ(unit_->PendingMask(), 1);
  // The deadline is tested when a status answer is processed: one millisecond short leaves the
  // find pending, and exactly kDiscoveryDeadlineMs ends it.
  clock_.AdvanceMs(CPNetProbeUnit::kDiscoveryDeadlineMs - 1);
  Configured();
  EXPECT_EQ(unit_->PendingMask(), 1);
  clock_.AdvanceMs(1);
  Configured();
  EXPECT_EQ(unit_->PendingMask(), 0);
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"begin 1", "end 1 0"}));
  // The timeout returns the probe to the connector table as unanswered instead of losing it.
  EXPECT_EQ(unit_->ConnectorAt(0, 1), probe);
  EXPECT_EQ(probe->LinkState(), CConnector::kNoAnswer);
}

TEST_F(ProbeUnitTest, FindThatCannotBeSentPutsTheConnectorsBack) {
  Configured();
  auto* probe = Known(0, 1, "1234567");
  line_.sendResult = E_FAIL;
  EXPECT_EQ(unit_->FindRequest(0, -1, true), E_FAIL);
  // The failed send undoes the move into the discovery table and clears the pending bit; otherwise
  // the probe would wait for answers to a find that never went out.
  EXPECT_EQ(unit_->ConnectorAt(0, 1), probe);
  EXPECT_EQ(unit_->DiscoveryAt(0, 1), nullptr);
  EXPECT_EQ(unit_->PendingMask(), 0);
}

TEST_F(ProbeUnitTest, ServicePeriodsAndTheBoundedRetryFactor) {
  CNativeProbeConnector c;
  c.SetLinkState(CConnector::kConnected);
  EXPECT_EQ(CPNetProbeUnit::ServicePeriod(c, 1), CPNetProbeUnit::kNever);
  c.SetDirty(true);
  EXPECT_EQ(CPNetProbeUnit::ServicePeriod(c, 1), 500u);
  c.SetLinkState(CConnector::kNeverAnswered);
  // The connector is still dirty, yet the long period applies: the 500 ms one needs a connected
  // probe.
  EXPECT_EQ(CPNetProbeUnit::ServicePeriod(c, 1), 90000u);
  // No answer: the interval doubles from 2 on each one (4, 8, 16, 32, 32).
  const std::uint32_t alone[] = {360000, 720000, 1440000, 2880000, 2880000};
  // With two devices on the connector the factor is 2 to the power of the interval, with the
  // exponent held at 8: interval 4 gives 16, 8 gives 256, and 16 or 32 stay at 256.
  const std::uint32_t shared[] = {90000u * 16, 90000u * 256, 90000u * 256, 90000u * 256, 90000u * 256};
  for (int k = 0; k < 5; ++k) {
    // Setting the same state again still doubles the interval, while the two ServicePeriod calls
    // only read it.
    c.SetLinkState(CConnector::kNoAnswer);
    EXPECT_EQ(CPNetProbeUnit::ServicePeriod(c, 1), alone[k]) << c.RetryInterval();
    EXPECT_EQ(CPNetProbeUnit::ServicePeriod(c, 2), shared[k]) << c.RetryInterval();
  }
}

TEST_F(ProbeUnitTest, DeviceServiceConfiguresADirtyProbeWithinItsPeriodAndRetriesAFoundOne) {
  Configured();
  auto* probe = Known(0, 1, "1234567");
  probe->SetLinkState(CConnector::kConnected);
  probe->SetDirty(true);
  probe->SetFprio(5);
  probe->SetLastService(zem::os::GetTickCount());
  EXPECT_EQ(unit_->Poll(), S_OK);  // not due yet: the plain poll
  EXPECT_EQ(line_.polls, 1);
  clock_.AdvanceMs(500);
  // Poll returns 1 when it sent a service command in place of the plain poll.
  EXPECT_EQ(unit_->Poll(), 1);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"C01P5,5?"}));
  EXPECT_FALSE(probe->Dirty());
  EXPECT_EQ(unit_->Poll(), S_OK);  // connected and clean: no service
  // Not answering on a connector of its own: again after 90 s x its retry interval.
  probe->SetLinkState(CConnector::kNoAnswer);
  probe->SetLastService(zem::os::GetTickCount());
  // The first missing answer doubles the interval from 2 to 4, so the period is 360000 ms, and one
  // millisecond less must not trigger it.
  clock_.AdvanceMs(90000u * 4 - 1);
  EXPECT_EQ(unit_->Poll(), S_OK);
  clock_.AdvanceMs(1);
  EXPECT_EQ(unit_->Poll(), 1);
  // An unanswered probe is looked for again with a find over its whole connector, not configured.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"F0@"}));
}

TEST_F(ProbeUnitTest, LostUnitTurnsItsConnectorsUnknownAndEndsItsForcedFind) {
  Configured();
  auto* connected = Known(0, 1, "1");
  connected->SetLinkState(CConnector::kConnected);
  auto* unanswered = Known(0, 2, "2");
  unanswered->SetLinkState(CConnector::kNoAnswer);
  ASSERT_EQ(unit_->Discover(3), S_OK);
  unit_->PostEvent();
  EXPECT_EQ(connected->LinkState(), CConnector::kNeverAnswered);
  // Only the connected probe loses its state; one already marked unanswered keeps that mark.
  EXPECT_EQ(unanswered->LinkState(), CConnector::kNoAnswer);
  EXPECT_EQ(unit_->ForcedMask(), 0);
  // The loss still closes the forced find, so the host's begin gets its matching end.
  EXPECT_EQ(host_.calls, (std::vector<std::string>{"begin 1", "end 1 1"}));
  EXPECT_FALSE(unit_->Configured());
  EXPECT_EQ(unit_->Discover(-1), E_ACCESSDENIED);
}

// The host retires devices on its configuration thread while the worker may let go of
// their unit: a connector that still holds a device outlives the unit, and each goes
// once, whichever thread comes first.
TEST(ProbeUnitLifetime, UnitReleasedWhileItsDevicesDetachOnAnotherThread) {
  zem::test::TempRoot root;
  UnitHost host;
  CommandLine line{&host};
  const auto probesOn = [](CPNetProbeUnit* unit, int n) {
    std::vector<CProbeDevice*> probes;
    for (int c = 0; c < n; ++c) {
      auto* probe = new CProbeDevice(1);
      // The test's own reference keeps the probe alive after Detach, so its Connector() can still
      // be checked.
      probe->AddRef();
      unit->CreateConnector(3, 0x561000u | (static_cast<std::uint32_t>(c) << 8), std::to_string(c))->Attach(probe);
      probes.push_back(probe);
    }
    return probes;
  };

  CPNetProbeUnit* unit = MakeProbeUnit("V1", &host, &line);
  CProbeDevice* probe = probesOn(unit, 1)[0];
  CConnector* connector = probe->Connector();
  unit->Release();
  ASSERT_EQ(probe->Connector(), connector);
  // The local connector pointer dangles after this call, so the next check goes through the probe.
  connector->Detach(probe);  // deletes the connector without reaching the unit
  EXPECT_EQ(probe->Connector(), nullptr);
  probe->Release();

  for (int round = 0; round < 200; ++round) {
    unit = MakeProbeUnit("V1", &host, &line);
    const std::vector<CProbeDevice*> probes = probesOn(unit, 8);
    // Both threads wait here, so Release and the Detach calls start together; the order varies
    // from round to round, hence the repetition.
    std::latch go(2);
    std::thread retire([&] {
      go.arrive_and_wait();
      for (CProbeDevice* p : probes)
        if (CConnector* c = p->Connector()) c->Detach(p);
    });
    go.arrive_and_wait();
    unit->Release();
    // The join must come before the checks and releases, because the other thread still uses the
    // probes and captures go and probes by reference.
    retire.join();
    for (CProbeDevice* p : probes) {
      EXPECT_EQ(p->Connector(), nullptr) << round;
      p->Release();
    }
  }
}

}  // namespace
}  // namespace zem::pnet::test
