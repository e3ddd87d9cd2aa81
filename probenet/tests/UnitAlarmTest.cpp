// The lost-connection alarm of a unit with the real EventUnit on a schema database,
// reached through the InterfaceManager stand-in as the host hands it out: raised once,
// ended by the next answer, retried when the raise failed, and kept across a restart in
// the unit's state file or found again in tb_alarm.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "common/interfaces/EventManager.h"
#include "platform/com/Activation.h"
#include "platform/com/Object.h"
#include "platform/os/Paths.h"
#include "probenet/PNetComInterface.h"
#include "probenet/UnitStateFile.h"
#include "probenet/tests/PtyFixture.h"
#include "probenet/tests/WorkerTestSupport.h"
#include "tests/support/fakes/FakeInterfaceManager.h"

namespace zem::pnet::test {
namespace {

using zem::com::ComPtr;

class UnitAlarmTest : public DatabaseFixture {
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
    SetPollRandom([] { return 0u; });
  }
  void TearDown() override {
    SetPollRandom(nullptr);
    line_.reset();
    sim_.reset();
    interfaces_.reset();
    if (events_) {
      events_->Stop(CMD_STOP);
      events_->Stop(CMD_FINI);
    }
    events_ = nullptr;
    DatabaseFixture::TearDown();
  }
  // Active alarms of the unit's key, and all its alarms.
  int Active(int letter, int digit) {
    return std::stoi(db_->Scalar("SELECT count(*) FROM tb_alarm WHERE alm_state = 1 AND alm_class = 9 AND alm_signal = 1 "
                                 "AND alm_object = 9 AND alm_objectid = " + std::to_string(letter) +
                                 " AND alm_objectsubid = " + std::to_string(digit))
                         .value_or("0"));
  }
  int All() { return std::stoi(db_->Scalar("SELECT count(*) FROM tb_alarm").value_or("0")); }
  bool Eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 1000; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
  }
  CPNetUnit* Make(const char* address) {
    auto* u = static_cast<CPNetUnit*>(CreatePNetUnit(address, &host_, nullptr));
    u->ClearStale();
    return u;
  }
  std::filesystem::path StateFile(std::uint32_t id) { return *zem::os::MapPath(UnitStatePath(id)); }

  ComPtr<IEventManager> events_;
  // Hands out the event manager; refuses with E_FAIL.
  std::unique_ptr<zem::test::FakeInterfaceManager> interfaces_;
  RecordingHost host_;
  std::unique_ptr<pnetsim::Simulator> sim_;
  std::unique_ptr<CPNetComInterface> line_;
};

TEST_F(UnitAlarmTest, ASilencedUnitOnAPtyLineRaisesOneAlarmAndItsNextAnswerEndsIt) {
  SetSettingDword("AnswerDeadline", 3000);
  SetSettingDword("ReconnectInterval", 3100);
  SetSettingDword("Delay", 500);
  clock_.SetRealCap(100);
  AddSerialRow("COM7:", 115200, 8, 1, "N");
  const auto scene = root_->path() / "scene.txt";
  root_->WriteFile("scene.txt", "unit V1\nanswer V0=2,7,1\n");
  std::string error;
  sim_ = pnetsim::Simulator::StartPty({scene.string(), false}, &error);
  ASSERT_TRUE(sim_) << error;
  SetSetting("Ports", "COM7:", sim_->Where());
  line_ = std::make_unique<CPNetComInterface>(&host_);
  ASSERT_EQ(line_->Open({0, "COM7:"}), S_OK);
  line_->ClearStale();
  host_.RegisterUnit("V1", line_.get())->Release();
  ASSERT_EQ(line_->StartThread(), S_OK);
  ASSERT_TRUE(Eventually([&] { return sim_->Counters("V1").polls >= 2; }));

  int loads = sim_->SceneLoads();
  root_->WriteFile("scene.txt", "unit V1\nfault silent always\n");
  ASSERT_TRUE(sim_->WaitForSceneLoads(loads + 1));
  ASSERT_TRUE(log_->WaitFor("lost connection to unit V1", std::chrono::seconds(30)));
  ASSERT_TRUE(Eventually([&] { return Active('V', 1) == 1; }));
  // Polled again at the reconnect interval: still one alarm.
  const int polls = sim_->Counters("V1").polls;
  ASSERT_TRUE(Eventually([&] { return sim_->Counters("V1").polls >= polls + 2; }));
  EXPECT_EQ(All(), 1);

  loads = sim_->SceneLoads();
  root_->WriteFile("scene.txt", "unit V1\nanswer V0=2,7,1\n");
  ASSERT_TRUE(sim_->WaitForSceneLoads(loads + 1));
  EXPECT_TRUE(Eventually([&] { return Active('V', 1) == 0; }));
  EXPECT_EQ(All(), 1);
  EXPECT_EQ(log_->Count("lost connection to unit V1"), 1);
}

TEST_F(UnitAlarmTest, NeverAnsweredAndLostEarlyUnitsRaiseOnceTheDeadlinePassed) {
  // Never answered: the deadline runs from the registration.
  CPNetUnit* quiet = Make("B2");
  quiet->OnError(PNET_E_NOANSWER);
  EXPECT_EQ(Active('B', 2), 0);
  clock_.Advance(31000);
  quiet->OnError(PNET_E_NOANSWER);
  EXPECT_EQ(Active('B', 2), 1);
  EXPECT_NE(quiet->OpenAlarmId(), 0);

  // Lost count reached within the deadline: no alarm until a failure finds it expired.
  CPNetUnit* early = Make("P4");
  early->OnResume();
  for (int i = 0; i < 5; ++i) early->OnError(PNET_E_NOANSWER);
  EXPECT_EQ(early->Failures(), kUnitLost);
  EXPECT_EQ(Active('P', 4), 0);
  clock_.Advance(30000);
  early->OnError(PNET_E_NOANSWER);
  early->OnError(PNET_E_NOANSWER);
  EXPECT_EQ(Active('P', 4), 1);
  EXPECT_EQ(All(), 2);

  const char answer[] = "P06<,1";  // a line interface unit's status: firmware 1.08, configured
  early->ProcessAnswer(answer, sizeof answer - 1);
  quiet->ProcessAnswer("", 0);
  EXPECT_EQ(Active('P', 4), 0);
  EXPECT_EQ(Active('B', 2), 0);
  EXPECT_EQ(early->OpenAlarmId(), 0);
  quiet->Release();
  early->Release();
}

TEST_F(UnitAlarmTest, AFailedRaiseIsRetriedOnceTheEventManagerIsBack) {
  CPNetUnit* u = Make("I1");
  u->OnResume();
  clock_.Advance(30000);
  interfaces_->Withhold(kEventManagerProgId);
  u->OnError(PNET_E_NOANSWER);
  EXPECT_TRUE(Logged("lost connection to unit I1"));
  EXPECT_TRUE(log_->WaitFor("unit I1: lost alarm not raised, error 80004002", std::chrono::seconds(3)));
  EXPECT_EQ(All(), 0);
  interfaces_->Withhold(kEventManagerProgId, false);
  u->OnError(PNET_E_NOANSWER);
  EXPECT_EQ(Active('I', 1), 1);
  u->OnError(PNET_E_NOANSWER);
  EXPECT_EQ(All(), 1);
  EXPECT_EQ(log_->Count("lost connection to unit I1"), 1);
  u->Release();
}

TEST_F(UnitAlarmTest, TheAlarmSurvivesARestartInTheStateFileOrInTbAlarm) {
  // An input/output unit that is not stale keeps its open alarm in PEER-491000.
  CPNetUnit* u = Make("I1");
  clock_.Advance(31000);
  u->OnError(PNET_E_NOANSWER);
  const std::int32_t id = u->OpenAlarmId();
  ASSERT_NE(id, 0);
  u->Release();
  ASSERT_TRUE(std::filesystem::exists(StateFile(0x491000)));

  // The next one reads it once, deletes it, and ends the alarm at its first answer.
  u = Make("I1");
  EXPECT_EQ(u->OpenAlarmId(), id);
  EXPECT_FALSE(std::filesystem::exists(StateFile(0x491000)));
  u->ProcessAnswer("", 0);
  EXPECT_EQ(Active('I', 1), 0);
  u->Release();
  // The layout is kept, the alarm is not.
  const auto kept = TakeUnitState(0x491000);
  ASSERT_TRUE(kept);
  EXPECT_EQ(std::vector<std::uint8_t>(kept->begin(), kept->begin() + 4), std::vector<std::uint8_t>(4, 0));

  // A probe interface unit writes no file: the next one finds its alarm in tb_alarm.
  u = Make("V1");
  clock_.Advance(31000);
  u->OnError(PNET_E_NOANSWER);
  const std::int32_t probeUnitAlarm = u->OpenAlarmId();
  ASSERT_NE(probeUnitAlarm, 0);
  u->Release();
  EXPECT_FALSE(std::filesystem::exists(StateFile(0x561000)));
  u = Make("V1");
  EXPECT_EQ(u->OpenAlarmId(), probeUnitAlarm);
  u->Release();

  // Without a file the active alarm is found in tb_alarm; a corrupt file is discarded
  // first; a file naming another unit's alarm is not taken.
  db_->Exec("INSERT INTO tb_alarm (alm_id, alm_state, alm_class, alm_signal, alm_object, alm_objectid, "
            "alm_objectsubid) VALUES (500, 1, 9, 1, 9, 86, 2), (501, 1, 9, 1, 9, 66, 1)");
  struct Case {
    const char* what;
    std::function<void()> prepare;
    const char* warning;
  } cases[] = {
      {"no file", [] {}, nullptr},
      {"corrupt", [&] { std::ofstream(StateFile(0x562000), std::ios::binary) << "\x01\x02\x03\x04\x05\x06\x07"; },
       "unit state file \\Disk\\ZEM\\Tmp\\pnethub\\PEER-562000 discarded"},
      {"foreign", [&] { ASSERT_TRUE(WriteUnitState(0x562000, {0xF5, 0x01, 0, 0})); },
       "unit V2: alarm 501 of the state file is not active, discarded"},
  };
  for (const Case& c : cases) {
    std::filesystem::create_directories(StateFile(0x562000).parent_path());
    c.prepare();
    CPNetUnit* v2 = Make("V2");
    EXPECT_EQ(v2->OpenAlarmId(), 500) << c.what;
    if (c.warning) {
      EXPECT_TRUE(Logged(c.warning)) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(StateFile(0x562000))) << c.what;
    v2->Release();  // a probe interface unit writes no file: the next case starts without one
    std::filesystem::remove(StateFile(0x562000));
  }

  // A stale unit ends its open alarm (EndStatus 1) and writes no file.
  CPNetUnit* gone = Make("V2");
  ASSERT_EQ(gone->OpenAlarmId(), 500);
  gone->MarkStale();
  gone->Release();
  EXPECT_EQ(Active('V', 2), 0);
  EXPECT_EQ(db_->Scalar("SELECT alm_status FROM tb_alarm WHERE alm_id = 500").value_or(""), "1");
  EXPECT_FALSE(std::filesystem::exists(StateFile(0x562000)));
}

}  // namespace
}  // namespace zem::pnet::test
