// The line interface units P with the real EventUnit on a schema database: the control
// command, state and error reports with their ' ' rules, the STP alarms of malfunctions
// and their restore after 3.1 s on the fake tick, the firmware warnings, the state
// synthesised after lost frames, and the state file.
#include <gtest/gtest.h>

#include "common/PNetDataStatus.h"
#include "common/interfaces/EventManager.h"
#include "common/interfaces/Pnethub.h"
#include "platform/com/Activation.h"
#include "probenet/PNetFrame.h"
#include "probenet/UnitStateFile.h"
#include "probenet/tests/IoTestSupport.h"
#include "probenet/tests/ProbeUnitTestSupport.h"
#include "probenet/tests/PtyFixture.h"
#include "tests/support/fakes/FakeInterfaceManager.h"
#include "tools/pnetsim/VwAnswers.h"

namespace zem::pnet::test {
namespace {

using zem::com::ComPtr;
constexpr std::int32_t kP1 = 0x501000;

std::string Status(int firmware, bool configured) {
  return "P0" + pnetsim::Nibble(static_cast<std::uint32_t>(firmware)) + "," + (configured ? "1" : "0");
}
// "S0" or "S1" and one position per character of `values` (each followed by '/'), then
// the four times.
std::string Report(char kind, const std::string& values, const std::string& times = "0,0,0,0,") {
  std::string out = std::string("S") + kind;
  for (char c : values) out += std::string(1, c) + "/";
  return out + times;
}

class LimUnitTest : public DatabaseFixture {
 protected:
  void SetUp() override {
    DatabaseFixture::SetUp();
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"EventUnit"}));
    ASSERT_EQ(zem::com::CreateInstance<IEventManager>(kEventManagerProgId, &events_), S_OK);
    ASSERT_EQ(events_->Start(CMD_INIT), S_OK);
    ASSERT_EQ(events_->Start(CMD_START), S_OK);
    interfaces_ = std::make_unique<zem::test::FakeInterfaceManager>();
    interfaces_->Offer(kEventManagerProgId, events_.get());
    ASSERT_TRUE(interfaces_->Register());
  }
  void TearDown() override {
    if (unit_) unit_->Release();
    unit_ = nullptr;
    interfaces_.reset();
    if (events_) {
      events_->Stop(CMD_STOP);
      events_->Stop(CMD_FINI);
    }
    events_ = nullptr;
    DatabaseFixture::TearDown();
  }
  CPNetLimUnit* Make() {
    unit_ = MakeUnit<CPNetLimUnit>("P1", &host_, &line_);
    return unit_;
  }
  // Configured with firmware 1.08, the events so far taken.
  CPNetLimUnit* MakeConfigured() {
    Make();
    Answer(Status(108, false));
    Answer(Status(108, true));
    clock_.Advance(kLimRestoreMs);
    Answer(Status(108, true));
    line_.sent.clear();
    host_.Take();
    return unit_;
  }
  void Answer(const std::string& text) { unit_->ProcessAnswer(text.data(), text.size()); }
  std::vector<std::int32_t> LimWords() {
    std::vector<std::int32_t> words;
    for (const FiredEvent& e : host_.Take())
      if (e.dispid == DISPID_PNET_ONDATALIM && e.first == kP1) words.push_back(e.second);
    return words;
  }
  int ActiveStp(int channel) {
    return std::stoi(db_->Scalar("SELECT count(*) FROM tb_alarm WHERE alm_state = 1 AND alm_class = 10 AND "
                                 "alm_signal = 6 AND alm_object = 18 AND alm_objectid = 1 AND alm_objectsubid = " +
                                 std::to_string(channel))
                         .value_or("0"));
  }

  ComPtr<IEventManager> events_;
  std::unique_ptr<zem::test::FakeInterfaceManager> interfaces_;
  ChannelHost host_;
  CommandLine line_{&host_};
  CPNetLimUnit* unit_ = nullptr;
};

TEST_F(LimUnitTest, ControlCommandsHaveSixteenCharacters) {
  EXPECT_EQ(LimControlCommand(0xF0), "P1/1/1/1/0/0/0/0");
  EXPECT_EQ(LimControlCommand(0x88), "P1/0/0/0/1/0/0/0");
  EXPECT_EQ(LimControlCommand(0x1FF), "P1/1/1/1/1/1/1/1");
}

TEST_F(LimUnitTest, AnUnconfiguredUnitGetsItsControlRegisterAndTheFirmwareWarnings) {
  struct Case {
    int firmware;
    const char* warning;
  } cases[] = {{106, "LIM firmware too old"}, {107, "LIM firmware buggy"}, {108, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firmware);
    log_->Clear();
    line_.sent.clear();
    Make();
    Answer(Status(c.firmware, false));
    EXPECT_EQ(line_.sent, std::vector<std::string>{"P1/1/1/1/0/0/0/0"});
    EXPECT_EQ(LimWords(), std::vector<std::int32_t>{0});
    EXPECT_TRUE(log_->WaitFor("IO firmware: " + std::to_string(c.firmware / 100) + ".0" +
                              std::to_string(c.firmware % 100)));
    const int too = log_->Count("LIM firmware too old"), buggy = log_->Count("LIM firmware buggy");
    EXPECT_EQ(too + buggy, c.warning ? 1 : 0);
    if (c.warning) {
      EXPECT_EQ(log_->Count(c.warning), 1);
    }
    unit_->MarkStale();
    unit_->Release();
    unit_ = nullptr;
  }
  // No firmware version: forced off line.
  Make();
  line_.sent.clear();
  Answer("P00,0");
  EXPECT_TRUE(log_->WaitFor("unit: P1 force off line"));
  EXPECT_TRUE(line_.sent.empty());
  EXPECT_EQ(LimWords(), std::vector<std::int32_t>{static_cast<std::int32_t>(PNET_LIM_LOST)});
}

TEST_F(LimUnitTest, StateReportsSetTheStateAndBlankPositionsFollowTheRules) {
  MakeConfigured();
  Answer(Report('0', "100011111000", "1,2,3,4,"));
  LimRegisters r = unit_->Registers();
  EXPECT_EQ(r.state, 0x8F8u);
  EXPECT_EQ(r.reported, 0xFFFu);
  EXPECT_EQ(LimWords(), std::vector<std::int32_t>{1});
  std::int32_t t = 0;
  EXPECT_EQ(unit_->EventTime(3, &t), S_OK);
  EXPECT_EQ(t, 4);

  struct Case {
    const char* name;
    std::string report;
    std::uint32_t state, reported;
  } cases[] = {
      // Relay 0 blank, control 0, line and enable of channel 0 on: the relay stays on.
      {"relay kept", Report('0', "10001111 000"), 0x8F8, 0xFF7},
      // The same with the enable reported off: the relay takes the control bit.
      {"relay follows control", Report('0', "10000111 000"), 0x870, 0xFF7},
      // A blank line state keeps its old value; so does a blank enable whose control bit
      // equals the old state.
      {"kept", Report('0', " 000 1110000"), 0x8F0, 0x77F},
      // A partial report without times: the positions it does not reach are 0.
      {"partial", Report('0', "1100", ""), 0xC00, 0xF00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer(Report('0', "100011111000"));
    Answer(c.report);
    r = unit_->Registers();
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.reported, c.reported);
  }
}

TEST_F(LimUnitTest, ABlankPositionFromAnUnconfiguredUnitMakesItLost) {
  Make();
  Answer(Status(108, false));
  host_.Take();
  Answer(Report('0', "1000 1111000"));
  EXPECT_EQ(unit_->Failures(), kUnitLost);
  EXPECT_EQ(unit_->Registers().state, 0u);
  EXPECT_EQ(LimWords().front(), static_cast<std::int32_t>(PNET_LIM_LOST));
}

TEST_F(LimUnitTest, AMalfunctionRaisesOneAlarmAndTheRestoreCheckEndsIt) {
  MakeConfigured();
  Answer(Report('1', "10001000", "5,6,7,8,"));
  EXPECT_EQ(LimWords(), std::vector<std::int32_t>{static_cast<std::int32_t>(PNET_LIM_ERROR)});
  EXPECT_EQ(unit_->Registers().error, 0x88u);
  EXPECT_TRUE(log_->WaitFor("STP OFF malfunction on unit P1 slot 1"));
  EXPECT_TRUE(log_->WaitFor("STP ON malfunction on unit P1 slot 1"));
  EXPECT_EQ(ActiveStp(0), 1);
  EXPECT_EQ(db_->Scalar("SELECT alm_overstep FROM tb_alarm WHERE alm_class = 10"), "0.0");
  std::int32_t t = 0;
  EXPECT_EQ(unit_->ErrorTime(0, &t), S_OK);
  EXPECT_EQ(t, 5);
  const std::int32_t id = unit_->StpAlarmId(0);
  EXPECT_NE(id, 0);

  // The relay of channel 0 reported off; 3.1 s later any answer clears the OFF bit.
  Answer(Report('0', "100010000000"));
  clock_.Advance(kLimRestoreMs - 1);
  Answer(Status(108, true));
  EXPECT_EQ(unit_->Registers().error, 0x88u);
  host_.Take();
  clock_.Advance(1);
  Answer(Status(108, true));
  EXPECT_EQ(unit_->Registers().error, 0x08u);
  EXPECT_EQ(LimWords(), std::vector<std::int32_t>{static_cast<std::int32_t>(PNET_LIM_ERROR)});
  EXPECT_TRUE(log_->WaitFor("STP OFF restored on unit P1 slot 1"));
  EXPECT_EQ(ActiveStp(0), 1);

  // Relay on: the ON bit clears and the alarm ends.
  Answer(Report('0', "100010001000"));
  clock_.Advance(kLimRestoreMs);
  Answer(Status(108, true));
  EXPECT_EQ(unit_->Registers().error, 0u);
  EXPECT_TRUE(log_->WaitFor("STP ON restored on unit P1 slot 1"));
  EXPECT_EQ(ActiveStp(0), 0);
  EXPECT_EQ(unit_->StpAlarmId(0), 0);
  EXPECT_EQ(db_->Scalar("SELECT count(*) FROM tb_alarm"), "1");
}

TEST_F(LimUnitTest, AnOnMalfunctionAloneHasOverstepOneAndEachChannelItsAlarm) {
  MakeConfigured();
  Answer(Report('1', "00100001"));  // OFF of channel 2, ON of channel 3
  EXPECT_TRUE(log_->WaitFor("STP OFF malfunction on unit P1 slot 3"));
  EXPECT_TRUE(log_->WaitFor("STP ON malfunction on unit P1 slot 4"));
  EXPECT_EQ(ActiveStp(2), 1);
  EXPECT_EQ(ActiveStp(3), 1);
  EXPECT_EQ(db_->Scalar("SELECT alm_overstep FROM tb_alarm WHERE alm_objectsubid = 3"), "1.0");
  // Reported again: no second alarm.
  Answer(Report('1', "00100001"));
  EXPECT_EQ(db_->Scalar("SELECT count(*) FROM tb_alarm"), "2");
}

TEST_F(LimUnitTest, RegisterPutsSendOnlyChangesAndWaitWhileTheUnitIsLost) {
  MakeConfigured();
  EXPECT_EQ(unit_->PutEnableBit(0, true), S_OK);  // unchanged
  EXPECT_TRUE(line_.sent.empty());
  EXPECT_EQ(unit_->PutRelayState(0, true), S_OK);
  EXPECT_EQ(line_.sent, std::vector<std::string>{"P1/1/1/1/1/0/0/0"});
  for (std::uint32_t id : {4u, 100u}) {
    std::int32_t v = 0;
    EXPECT_EQ(unit_->LineState(id, &v), E_INVALIDARG);
    EXPECT_EQ(unit_->PutEnableBit(id, false), E_INVALIDARG);
    EXPECT_EQ(unit_->PutRelayState(id, false), E_INVALIDARG);
    EXPECT_EQ(unit_->EventTime(id, &v), E_INVALIDARG);
  }
  EXPECT_EQ(unit_->LineState(0, nullptr), E_POINTER);

  unit_->PostEvent();
  line_.sent.clear();
  EXPECT_EQ(unit_->PutRelayState(1, true), E_PENDING);
  EXPECT_EQ(unit_->Registers().control, 0xFCu);
  EXPECT_EQ(unit_->PutStateRegister(0x1F0), E_PENDING);
  EXPECT_EQ(unit_->Registers().control, 0xF0u);
  EXPECT_TRUE(line_.sent.empty());
  // Back: the kept register goes out with the configuration.
  Answer(Status(108, false));
  EXPECT_EQ(line_.sent, std::vector<std::string>{"P1/1/1/1/0/0/0/0"});
}

TEST_F(LimUnitTest, ALostFrameShowsTheControlBitsInTheStateLoggedOncePerChange) {
  MakeConfigured();
  Answer(Report('0', "100011110000"));
  ASSERT_EQ(unit_->PutRelayState(0, true), S_OK);
  unit_->OnError(PNET_E_CHECKSUM);
  EXPECT_EQ(unit_->Registers().state, 0x8F8u);
  unit_->OnError(E_FAIL);
  EXPECT_TRUE(log_->WaitFor("unit P1: lost frame", std::chrono::seconds(3), 2));
  EXPECT_EQ(log_->Count("unit P1: state register 8F8 synthesised from the control register after a lost frame"), 1);
  // A failed poll changes nothing.
  ASSERT_EQ(unit_->PutRelayState(1, true), S_OK);
  unit_->OnError(PNET_E_NOANSWER);
  EXPECT_EQ(unit_->Registers().state, 0x8F8u);
}

TEST_F(LimUnitTest, TheStateFileRestoresTheRegistersWithTheRelaysOff) {
  std::vector<std::uint8_t> body(16, 0);
  body[4] = 0x0F;  // control: relays on, enables off
  body[8] = 0x23;
  body[9] = 0x01;  // state 0x123
  ASSERT_TRUE(WriteUnitState(kP1, body));
  Make();
  LimRegisters r = unit_->Registers();
  EXPECT_EQ(r.control, 0x00u);
  EXPECT_EQ(r.state, 0x123u);
  EXPECT_EQ(r.error, 0u);
  unit_->MarkStale();
  unit_->Release();
  unit_ = nullptr;

  // A file of the wrong length reaches no register.
  ASSERT_TRUE(WriteUnitState(kP1, {1, 0, 0, 0, 0x0F}));
  Make();
  EXPECT_EQ(unit_->Registers().control, 0xF0u);
  EXPECT_TRUE(log_->WaitFor("unit P1: state file of 5 bytes discarded"));
}

TEST_F(LimUnitTest, ARestartKeepsAnOpenMalfunctionAndEndsOneThatWasRestored) {
  MakeConfigured();
  Answer(Report('1', "10000100"));  // OFF of channel 0, ON of channel 1
  const std::int32_t id0 = unit_->StpAlarmId(0);
  ASSERT_NE(id0, 0);
  unit_->Release();  // not stale: registers and alarm stay for the next process
  unit_ = nullptr;
  // Meanwhile channel 1's bits were cleared in the file: its alarm ends at the load.
  auto body = TakeUnitState(kP1);
  ASSERT_TRUE(body);
  (*body)[12] = 0x80;
  ASSERT_TRUE(WriteUnitState(kP1, *body));
  Make();
  EXPECT_EQ(unit_->StpAlarmId(0), id0);
  EXPECT_EQ(unit_->StpAlarmId(1), 0);
  EXPECT_EQ(ActiveStp(0), 1);
  EXPECT_EQ(ActiveStp(1), 0);
  EXPECT_EQ(unit_->Registers().error, 0x80u);
  // Removed from the configuration: every alarm ends.
  unit_->MarkStale();
  unit_->Release();
  unit_ = nullptr;
  EXPECT_EQ(ActiveStp(0), 0);
}

}  // namespace
}  // namespace zem::pnet::test
