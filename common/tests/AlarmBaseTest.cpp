// The alarm state machine of both builds against the real event manager (EventUnit by
// ProgID) on a temporary system.db, with the manual clock: each case feeds values and
// steps and checks the state and the tb_alarm row of the alarm's event after every one.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/AlarmBase.h"
#include "common/interfaces/EventManager.h"
#include "platform/com/Activation.h"
#include "platform/com/Object.h"
#include "platform/os/Registry.h"
#include "platform/time/ZemTime.h"
#include "tests/support/LogCollector.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"

namespace zem {
namespace {

using com::ComPtr;

// Has two uses: fed to Process it is a missing reading, and in Case::worst it means that the worst
// value is not checked.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The defaults give an alarm above 10 with no hysteresis and no delays, so a test names only what
// it changes. As the cases show, kind 0 is equal, 1 below, 2 above and 3 any value. The type,
// sourceId and channel defaults reappear in the expected rows and log lines.
struct AlarmConfig {
  std::int32_t kind = 2;
  double threshold = 10;
  double hysteresis = 0;
  std::uint32_t startDelay = 0;
  std::uint32_t endDelay = 0;
  std::int32_t flags = 0;
  std::int32_t type = 33;
  std::int32_t sourceId = 7;
  std::int32_t channel = 1;
};

// Answers AlarmBase's questions from a configuration fixed at construction, so all that varies
// during a test is the clock, the values fed and the link.
class TestAlarm final : public AlarmBase {
 public:
  TestAlarm(AlarmBuild build, const AlarmConfig& c) : AlarmBase(build), c_(c) {}
  std::int32_t Type() override { return c_.type; }
  std::int32_t Class() override { return 7; }
  std::int32_t SourceType() override { return 2; }
  std::int32_t SourceId() override { return c_.sourceId; }
  std::int32_t CompareKind() override { return c_.kind; }
  double Threshold() override { return c_.threshold; }
  std::int32_t SourceChannel() override { return c_.channel; }
  double Hysteresis() override { return c_.hysteresis; }
  std::int32_t ThresholdFlags() override { return c_.flags; }
  std::uint32_t StartDelay() override { return c_.startDelay; }
  std::uint32_t EndDelay() override { return c_.endDelay; }
  void OnAlarmChange() override { ++changes; }
  // Counts OnAlarmChange calls. Entering the start delay adds nothing; becoming active adds one.
  int changes = 0;

 private:
  AlarmConfig c_;
};

// An event of the real manager whose Begin is refused while refusals are left.
class RefusingEvent final : public com::Object<RefusingEvent, IEvent> {
 public:
  RefusingEvent(ComPtr<IEvent> real, int* refusals, int* begins) : real_(std::move(real)), refusals_(refusals), begins_(begins) {}
  HRESULT Begin() override {
    // Counted before the refusal is decided, so refused and passed calls both show up in begins.
    ++*begins_;
    if (*refusals_ > 0) {
      --*refusals_;
      return E_FAIL;
    }
    return real_->Begin();
  }
// These pass a call to real_ and return its result unchanged, so the wrapped event differs from
// the real one in Begin alone. RefusingManager uses them too, which is why they are undefined only
// after its forwards.
#define ZEM_FORWARD0(name) \
  HRESULT name() override { return real_->name(); }
#define ZEM_FORWARD(name, type) \
  HRESULT name(type v) override { return real_->name(v); }
  ZEM_FORWARD0(End)
  ZEM_FORWARD0(Momentary)
  ZEM_FORWARD0(Acknowledge)
  ZEM_FORWARD(get_Id, std::int32_t*)
  ZEM_FORWARD(get_Class, std::int32_t*)
  ZEM_FORWARD(put_Class, std::int32_t)
  ZEM_FORWARD(get_Type, std::int32_t*)
  ZEM_FORWARD(put_Type, std::int32_t)
  ZEM_FORWARD(get_SourceType, std::int32_t*)
  ZEM_FORWARD(put_SourceType, std::int32_t)
  ZEM_FORWARD(get_SourceId, std::int32_t*)
  ZEM_FORWARD(put_SourceId, std::int32_t)
  ZEM_FORWARD(get_Overstep, float*)
  ZEM_FORWARD(put_Overstep, float)
  ZEM_FORWARD(get_StartTimeSystem, std::int64_t*)
  ZEM_FORWARD(put_StartTimeSystem, std::int64_t)
  ZEM_FORWARD(get_EndTimeSystem, std::int64_t*)
  ZEM_FORWARD(put_EndTimeSystem, std::int64_t)
  ZEM_FORWARD(get_AckTimeSystem, std::int64_t*)
  ZEM_FORWARD(get_StartTimeUser, com::Variant*)
  ZEM_FORWARD(put_StartTimeUser, const com::Variant&)
  ZEM_FORWARD(get_EndTimeUser, com::Variant*)
  ZEM_FORWARD(put_EndTimeUser, const com::Variant&)
  ZEM_FORWARD(get_AckTimeUser, com::Variant*)
  ZEM_FORWARD(get_State, std::int32_t*)
  ZEM_FORWARD(get_Link, std::int32_t*)
  ZEM_FORWARD(put_Link, std::int32_t)
  ZEM_FORWARD(get_SourceChannel, std::int32_t*)
  ZEM_FORWARD(put_SourceChannel, std::int32_t)
  ZEM_FORWARD(get_AckUserId, std::int32_t*)
  ZEM_FORWARD(put_AckUserId, std::int32_t)
  ZEM_FORWARD(get_EndStatus, std::int32_t*)
  ZEM_FORWARD(put_EndStatus, std::int32_t)
  ZEM_FORWARD(get_Threshold, float*)
  ZEM_FORWARD(put_Threshold, float)

 private:
  ComPtr<IEvent> real_;
  // Points, like begins_, at a counter inside the RefusingManager that made this event. A test can
  // therefore order refusals after the event exists, but the manager must outlive its events.
  int* refusals_;
  int* begins_;
};

// The real manager, handing out its events through RefusingEvent.
class RefusingManager final : public com::Object<RefusingManager, IEventManager> {
 public:
  explicit RefusingManager(ComPtr<IEventManager> real) : real_(std::move(real)) {}
  HRESULT Create(std::int32_t id, IEvent** event) override {
    ComPtr<IEvent> e;
    const HRESULT hr = real_->Create(id, e.put());
    // Without a real event there is nothing to wrap: the manager's own result goes back and *event
    // is not written here.
    if (FAILED(hr) || !e) return hr;
    *event = com::MakeObject<RefusingEvent>(e, &refusals, &begins).Detach();
    return hr;
  }
  ZEM_FORWARD0(Reload)
  ZEM_FORWARD(Start, std::int32_t)
  ZEM_FORWARD(Stop, std::int32_t)
  ZEM_FORWARD(Remove, std::int32_t)
  ZEM_FORWARD(NumberOfEvents, std::int32_t*)
  HRESULT get_ById(std::int32_t id, IEvent** e) override { return real_->get_ById(id, e); }
  HRESULT get_Event(std::int32_t index, IEvent** e) override { return real_->get_Event(index, e); }
  // The lookups return the real events unwrapped. Only an event obtained through Create can refuse
  // its Begin, so an alarm that took up an existing event on Attach would meet no refusals.
  HRESULT FindActive(std::int32_t t, std::int32_t st, std::int32_t si, IEvent** e) override {
    return real_->FindActive(t, st, si, e);
  }
  HRESULT FindActiveInChannel(std::int32_t t, std::int32_t st, std::int32_t si, std::int32_t ch, IEvent** e) override {
    return real_->FindActiveInChannel(t, st, si, ch, e);
  }
#undef ZEM_FORWARD
#undef ZEM_FORWARD0
  // Public so that a test can set it midway. Each refused Begin takes one off, and at zero Begin
  // reaches the real event again.
  int refusals = 0;
  int begins = 0;

 private:
  ComPtr<IEventManager> real_;
};

class AlarmBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manual clock goes in before the manager is created, so that no time stamp comes from the
    // real clock.
    zem::time::SetClockSource(&clock_);
    root_ = std::make_unique<zem::test::TempRoot>();
    zem::os::CloseRegistryStore();
    db_ = std::make_unique<zem::test::TestDatabase>(*root_);
    root_->MakeDir("Disk/ZEM/Tmp");
    // Registration has to come before CreateInstance, which finds the event manager by its ProgID.
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess", "EventUnit"}));
    ASSERT_EQ(com::CreateInstance<IEventManager>(kEventManagerProgId, &manager_), S_OK);
    ASSERT_EQ(manager_->Start(CMD_INIT), S_OK);
  }
  void TearDown() override {
    // TearDown also runs when an assertion in SetUp failed, and then there may be no manager to
    // stop.
    if (manager_) manager_->Stop(CMD_FINI);
    // The manager is let go before the database and the directory it works on are removed.
    manager_ = nullptr;
    zem::os::CloseRegistryStore();
    db_.reset();
    root_.reset();
    // clock_ is a member of the fixture and dies with it, so the global clock source must not keep
    // pointing at it.
    zem::time::SetClockSource(nullptr);
  }
  void Advance(int seconds) { clock_.Advance(static_cast<std::int64_t>(seconds) * kZemTimeUnitsPerSecond); }
  std::optional<std::string> Column(std::int32_t id, const std::string& column) const {
    return db_->Scalar("SELECT " + column + " FROM tb_alarm WHERE alm_id = " + std::to_string(id));
  }
  // The row of the alarm's last event: "-" none yet, "gone" deleted, else alm_state.
  std::string Row(std::int32_t lastId) const {
    if (lastId == 0) return "-";
    return Column(lastId, "alm_state").value_or("gone");
  }
  // Gives a null pointer when the manager hands out no event for the id; callers check before use.
  ComPtr<IEvent> Event(std::int32_t id) {
    ComPtr<IEvent> e;
    manager_->get_ById(id, e.put());
    return e;
  }

  std::unique_ptr<zem::test::TempRoot> root_;
  std::unique_ptr<zem::test::TestDatabase> db_;
  zem::time::ManualClock clock_;
  ComPtr<IEventManager> manager_;
};

// One step of a case: advance the clock, then Process the value (or Step only), then
// expect the alarm's state and its last event's row.
struct Op {
  // Seconds, applied before the value is processed. The expected state is 0 normal, 1 start
  // pending, 2 end pending or 3 active. The row has its own scale: "0" pending, "1" begun, "2"
  // ended, so an alarm waiting out its end delay is state 2 while its row still says "1".
  int advance;
  double value;
  bool stepOnly;
  std::int32_t state;
  const char* row;
};
constexpr bool P = false;  // Process
constexpr bool S = true;   // Step

struct Case {
  const char* name;
  AlarmConfig config;
  std::vector<Op> ops;
  double worst = kNaN;  // checked when not NaN, after the last op (and on the ended row)
};

// The numbers sit close to the limits on purpose. Above 10 with hysteresis 1, the alarm starts at
// 10.5, holds at 9.5 and ends at 8.9, below 10 - 1. With a start delay of 30, steps of 10 and 19
// seconds leave it pending at 29, and one more second activates it. A worst value of 15 is not
// replaced by 15.0005, so the row keeps 15.0.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"above with hysteresis", {.kind = 2, .threshold = 10, .hysteresis = 1},
       {{0, 10.5, P, 3, "1"}, {0, 9.5, P, 3, "1"}, {0, 8.9, P, 0, "2"}}},
      {"below with hysteresis", {.kind = 1, .threshold = 5, .hysteresis = 1},
       {{0, 4.0, P, 3, "1"}, {0, 5.5, P, 3, "1"}, {0, 6.01, P, 0, "2"}}},
      {"equal within the tolerance", {.kind = 0, .threshold = 3},
       {{0, 3.000004, P, 3, "1"}, {0, 3.1, P, 0, "2"}}},
      {"at the threshold is neither above nor below", {.kind = 2, .threshold = 10},
       {{0, 10.000004, P, 0, "-"}, {0, 10.0001, P, 3, "1"}}},
      {"any value, zero included; NaN holds", {.kind = 3},
       {{0, kNaN, P, 0, "-"}, {0, 0.0, P, 3, "1"}, {0, kNaN, P, 3, "1"}}},
      {"unknown kind changes nothing", {.kind = 5}, {{0, 100.0, P, 0, "-"}}},
      {"start delay: withdrawn start removes its event, NaN lets the delay run", {.startDelay = 30},
       {{0, 11, P, 1, "0"},
        {10, 9, P, 0, "gone"},
        {0, 11, P, 1, "0"},
        {10, kNaN, P, 1, "0"},
        {19, kNaN, P, 1, "0"},
        {1, 0, S, 3, "1"},
        // Active without a value so far: the first value seen becomes the worst one.
        {0, 12, P, 3, "1"},
        {0, 9, P, 0, "2"}},
       12.0},
      {"end delay: withdrawn end, then the end after the delay", {.endDelay = 20},
       {{0, 11, P, 3, "1"},
        {0, 9, P, 2, "1"},
        {10, 11, P, 3, "1"},
        {0, 9, P, 2, "1"},
        {19, kNaN, P, 2, "1"},
        {1, 0, S, 0, "2"}}},
      {"worst value, small moves not taken", {.kind = 2, .threshold = 10, .endDelay = 5},
       {{0, 12, P, 3, "1"}, {0, 15, P, 3, "1"}, {0, 14, P, 3, "1"}, {0, 15.0005, P, 3, "1"}, {0, 5, P, 2, "1"},
        {5, 0, S, 0, "2"}},
       15.0},
      {"worst value below", {.kind = 1, .threshold = 10},
       {{0, 8, P, 3, "1"}, {0, 6, P, 3, "1"}, {0, 7, P, 3, "1"}, {0, 11, P, 0, "2"}}, 6.0},
  };
  return cases;
}

TEST_F(AlarmBaseTest, CasesOfBothBuilds) {
  // Each case its own alarm key: an alarm left open by one case would be taken up by the
  // next one's Attach.
  int type = 100;
  // Both builds must give the same states and rows for the whole table; where they differ is left
  // to the next test. Ten cases for two builds use the types 101 to 120.
  for (const AlarmBuild build : {AlarmBuild::kLinked, AlarmBuild::kSensor}) {
    for (const Case& c : Cases()) {
      SCOPED_TRACE(std::string(c.name) + (build == AlarmBuild::kLinked ? " (linked)" : " (sensor)"));
      AlarmConfig config = c.config;
      config.type = ++type;
      TestAlarm alarm(build, config);
      alarm.Attach(manager_.get());
      std::int32_t lastId = 0;
      for (std::size_t i = 0; i < c.ops.size(); ++i) {
        SCOPED_TRACE("op " + std::to_string(i));
        const Op& op = c.ops[i];
        Advance(op.advance);
        if (op.stepOnly) alarm.Step();
        else alarm.Process(op.value);
        // The alarm drops its event id when it returns to normal. The last one is kept here so
        // that Row can still tell an ended row ("2") from a removed one ("gone").
        if (alarm.EventId() != 0) lastId = alarm.EventId();
        EXPECT_EQ(alarm.State(), op.state);
        EXPECT_EQ(Row(lastId), op.row);
        if (op.state == AlarmBase::kActive && op.row == std::string("1")) {
          // Checks that the event carries the alarm's key, in column order: type, source type 2,
          // source id 7, channel 1, class 7.
          EXPECT_EQ(Column(lastId, "alm_signal || ',' || alm_object || ',' || alm_objectid || ',' || alm_objectsubid || "
                                   "',' || alm_class"),
                    std::to_string(type) + ",2,7,1,7");
        }
      }
      if (!std::isnan(c.worst)) {
        // The worst values in the table are whole numbers, so 12 becomes "12.0", the text SQLite
        // gives for a REAL.
        EXPECT_EQ(Column(lastId, "alm_overstep"), std::to_string(static_cast<int>(c.worst)) + ".0");
      }
      alarm.Detach();
    }
  }
}

TEST_F(AlarmBaseTest, EventFieldsOfTheBuildsAndThePendingStamps) {
  // Linked: Threshold and Link written at activation; pending stamps in the event.
  TestAlarm linked(AlarmBuild::kLinked, {.startDelay = 10, .endDelay = 10});
  linked.Attach(manager_.get());
  linked.SetLink(5);
  // The clock stands still until Advance, so the time read here is exactly the one Process stamps
  // on the event.
  const CZemTime startSeen = GetClassContinueTime();
  linked.Process(12);
  ComPtr<IEvent> e = Event(linked.EventId());
  ASSERT_TRUE(e);
  std::int64_t t = 0;
  e->get_StartTimeSystem(&t);
  EXPECT_EQ(static_cast<std::uint64_t>(t), startSeen.Value());
  // Ten seconds use up the start delay. Step brings no value, so the overstep of 12.0 checked
  // below must come from the earlier Process.
  Advance(10);
  linked.Step();
  const std::int32_t id = linked.EventId();
  EXPECT_EQ(Column(id, "alm_state"), "1");
  EXPECT_EQ(Column(id, "alm_threshold"), "10.0");
  EXPECT_EQ(Column(id, "alm_link"), "5");
  EXPECT_EQ(Column(id, "alm_overstep"), "12.0");
  EXPECT_EQ(linked.changes, 1);
  Advance(1);
  const CZemTime endSeen = GetClassContinueTime();
  // A value of 1 is not above 10, so the end delay starts and the event gets its end stamp
  // although its row has not ended.
  linked.Process(1);
  e->get_EndTimeSystem(&t);
  EXPECT_EQ(static_cast<std::uint64_t>(t), endSeen.Value());
  linked.Process(12);  // the end withdrawn clears the stamp
  e->get_EndTimeSystem(&t);
  EXPECT_EQ(t, 0);

  // Sensor with threshold flag bit 0: no Threshold, never a Link; log lines first.
  zem::test::LogCollector log;
  ASSERT_TRUE(log.Ok());
  TestAlarm sensor(AlarmBuild::kSensor, {.threshold = 2, .flags = 1, .type = 40, .sourceId = 9, .channel = 0});
  sensor.Attach(manager_.get());
  sensor.SetLink(5);
  sensor.Process(3);
  const std::int32_t sid = sensor.EventId();
  EXPECT_EQ(Column(sid, "alm_state"), "1");
  // The column may be empty or zero; both count as not written. The same goes for the link below,
  // although SetLink(5) was called.
  EXPECT_EQ(Column(sid, "alm_threshold").value_or("0.0"), "0.0");
  EXPECT_EQ(Column(sid, "alm_link").value_or("0"), "0");
  // No end delay is configured here, so the first value not above 2 closes the event at once.
  sensor.Process(1);
  EXPECT_EQ(Column(sid, "alm_state"), "2");
  ASSERT_TRUE(log.WaitFor("#{SNR;3;9/0;40;3.000000}#"));
  // Comparing the whole list also fails on an extra or repeated line, and it fixes the order:
  // activation before closing.
  EXPECT_EQ(log.TextsStartingWith("sensor 9"),
            (std::vector<std::string>{"sensor 9 (0) activates event 40", "sensor 9 (0) closes event 40"}));
  EXPECT_EQ(log.Count("#{SNR;3;9/0;40;3.000000;2.000000}#"), 1);
  EXPECT_FALSE(sensor.Momentary());

  // Without an event manager the states still run, and the sensor lines are still logged.
  TestAlarm alone(AlarmBuild::kSensor, {.type = 41, .sourceId = 9});
  // No Attach was called, so there is no event and the id stays 0, yet the alarm becomes active.
  alone.Process(11);
  EXPECT_EQ(alone.State(), AlarmBase::kActive);
  EXPECT_EQ(alone.EventId(), 0);
  EXPECT_TRUE(log.WaitFor("sensor 9 (1) activates event 41"));
}

TEST_F(AlarmBaseTest, MomentaryRaisesAnEndedEventAndResets) {
  TestAlarm alarm(AlarmBuild::kLinked, {.type = 24, .sourceId = 3, .channel = 0});
  alarm.Attach(manager_.get());
  alarm.SetLink(12);
  alarm.Process(11);
  ASSERT_EQ(alarm.State(), AlarmBase::kActive);
  const std::int32_t active = alarm.EventId();
  // Raises a second, already ended event beside the active one and sets the alarm back to normal.
  // The alarm forgets its own event without ending it, so that row stays at 1.
  EXPECT_TRUE(alarm.Momentary());
  EXPECT_EQ(alarm.State(), AlarmBase::kNormal);
  EXPECT_EQ(alarm.EventId(), 0);
  EXPECT_EQ(alarm.Link(), 0);
  EXPECT_EQ(Column(active, "alm_state"), "1");  // the alarm's own event is not consulted
  // Type 24 is used by this test alone and the first event is in state 1, so the query can only
  // find the momentary one. It takes over the alarm's link 12, threshold 10 and last value 11.
  const auto momentary = db_->Scalar("SELECT alm_id FROM tb_alarm WHERE alm_state = 2 AND alm_signal = 24");
  ASSERT_TRUE(momentary);
  EXPECT_EQ(Column(std::stoi(*momentary), "alm_link || ',' || alm_threshold || ',' || alm_overstep"), "12,10.0,11.0");
  // One change for the activation and one for the return to normal.
  EXPECT_EQ(alarm.changes, 2);
}

// A restart: a fresh alarm object attached to the running event manager takes up the
// state its predecessor left in each event state, and completes the delay that remained.
TEST_F(AlarmBaseTest, AttachResumesFromEachEventState) {
  const AlarmConfig config{.startDelay = 30, .endDelay = 20};
  {  // start pending
    TestAlarm before(AlarmBuild::kLinked, config);
    before.Attach(manager_.get());
    before.Process(11);
    const std::int32_t id = before.EventId();
    // Detach leaves the event open. That is what lets the next object with the same type and
    // source find it and go on.
    before.Detach();
    // The delay counts from the first alarm's start, not from the new Attach: 20 + 9 = 29 seconds
    // are still pending, and one more makes 30.
    Advance(20);
    TestAlarm after(AlarmBuild::kLinked, config);
    after.Attach(manager_.get());
    EXPECT_EQ(after.State(), AlarmBase::kStartPending);
    EXPECT_EQ(after.EventId(), id);
    Advance(9);
    after.Step();
    EXPECT_EQ(after.State(), AlarmBase::kStartPending);
    // Set while the start is pending, the link is written to the event at activation, where the
    // next object reads it back.
    after.SetLink(4);
    Advance(1);
    after.Step();
    EXPECT_EQ(after.State(), AlarmBase::kActive);
    EXPECT_EQ(Column(id, "alm_state"), "1");

    // active, with the worst value and the link
    after.Process(13);
    after.Detach();
    TestAlarm active(AlarmBuild::kLinked, config);
    active.Attach(manager_.get());
    EXPECT_EQ(active.State(), AlarmBase::kActive);
    EXPECT_EQ(active.Worst(), 13.0f);
    EXPECT_EQ(active.Link(), 4);

    // end pending
    Advance(1);
    active.Process(1);
    active.Detach();
    // The end delay resumes in the same way: 15 seconds before the restart and 5 after it make the
    // full 20.
    Advance(15);
    TestAlarm ending(AlarmBuild::kLinked, config);
    ending.Attach(manager_.get());
    EXPECT_EQ(ending.State(), AlarmBase::kEndPending);
    Advance(5);
    ending.Step();
    EXPECT_EQ(ending.State(), AlarmBase::kNormal);
    EXPECT_EQ(Column(id, "alm_state"), "2");
  }
  // No open event of the key: the state stays as it was.
  TestAlarm fresh(AlarmBuild::kLinked, config);
  // The event of this key was ended just above, and an ended event is not taken up again.
  fresh.Attach(manager_.get());
  EXPECT_EQ(fresh.State(), AlarmBase::kNormal);
  EXPECT_EQ(fresh.EventId(), 0);
  fresh.Attach(nullptr);
  EXPECT_EQ(fresh.EventManager(), nullptr);
}

TEST_F(AlarmBaseTest, ARefusedCreateIsTriedAgainWhileTheAlarmLasts) {
  zem::test::LogCollector log;
  ASSERT_TRUE(log.Ok());
  TestAlarm alarm(AlarmBuild::kSensor, {.startDelay = 10});
  alarm.Attach(manager_.get());
  // Renaming the table makes the manager's Create fail while the manager itself keeps running. The
  // alarm must still walk through its states, only without an event id.
  db_->Exec("ALTER TABLE tb_alarm RENAME TO tb_alarm_away");
  alarm.Process(11);
  EXPECT_EQ(alarm.State(), AlarmBase::kStartPending);
  EXPECT_EQ(alarm.EventId(), 0);
  Advance(10);
  alarm.Process(12);  // active now, still without an event
  EXPECT_EQ(alarm.State(), AlarmBase::kActive);
  EXPECT_EQ(alarm.EventId(), 0);
  db_->Exec("ALTER TABLE tb_alarm_away RENAME TO tb_alarm");
  // One Step makes up for both missed calls: the event is created and begun at once, so the row
  // appears directly in state 1 with the latest value, 12.
  alarm.Step();
  ASSERT_NE(alarm.EventId(), 0);
  EXPECT_EQ(Column(alarm.EventId(), "alm_state || ',' || alm_signal || ',' || alm_overstep"), "1,33,12.0");
  // Creation failed at both Process calls, but the failure is logged once and not at every try.
  EXPECT_EQ(log.TextsStartingWith("alarm 33 ").size(), 1u);
}

TEST_F(AlarmBaseTest, ARefusedBeginIsTriedAgainWhileTheAlarmLasts) {
  zem::test::LogCollector log;
  ASSERT_TRUE(log.Ok());
  ComPtr<RefusingManager> refusing = com::MakeObject<RefusingManager>(manager_);
  TestAlarm alarm(AlarmBuild::kLinked, {.startDelay = 10});
  alarm.Attach(refusing.get());
  alarm.Process(11);
  // The event is created during the start delay and keeps this id throughout; only its Begin will
  // be refused, so no second event may appear.
  const std::int32_t id = alarm.EventId();
  ASSERT_NE(id, 0);
  EXPECT_EQ(Row(id), "0");
  // Refused at the activation and at the retries of that step and the next one.
  refusing->refusals = 3;
  Advance(10);
  alarm.Process(12);
  EXPECT_EQ(alarm.State(), AlarmBase::kActive);
  EXPECT_EQ(Row(id), "0");
  alarm.Step();
  EXPECT_EQ(Row(id), "0");
  // Zero left shows that the retries really reached Begin: two refusals went to Process(12), the
  // third to this Step.
  EXPECT_EQ(refusing->refusals, 0);
  alarm.Step();  // begun now, on the same event
  EXPECT_EQ(alarm.EventId(), id);
  EXPECT_EQ(Column(id, "alm_state || ',' || alm_signal || ',' || alm_overstep"), "1,33,12.0");
  // Once a Begin has succeeded, more values and steps must not call it again.
  const int begins = refusing->begins;
  alarm.Process(13);  // no Begin owed any more
  alarm.Step();
  EXPECT_EQ(refusing->begins, begins);
  const std::vector<std::string> lines = log.TextsStartingWith("alarm 33 ");
  // Three refusals leave a single log line.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("event Begin failed"), std::string::npos) << lines[0];
  alarm.Detach();
}

TEST_F(AlarmBaseTest, CompareDoublesAndReset) {
  // The result is 2 when either side is NaN, otherwise the sign of the difference beyond the
  // tolerance. With 0.1, 1.2 against 1 gives 1, 0.8 gives -1 and 1.05 counts as equal.
  EXPECT_EQ(AlarmBase::CompareDoubles(kNaN, 1, 0.1), 2);
  EXPECT_EQ(AlarmBase::CompareDoubles(1, kNaN, 0.1), 2);
  EXPECT_EQ(AlarmBase::CompareDoubles(1.2, 1, 0.1), 1);
  EXPECT_EQ(AlarmBase::CompareDoubles(0.8, 1, 0.1), -1);
  EXPECT_EQ(AlarmBase::CompareDoubles(1.05, 1, 0.1), 0);
  TestAlarm alarm(AlarmBuild::kLinked, {.startDelay = 5});
  alarm.Attach(manager_.get());
  alarm.SetLink(3);
  alarm.Process(11);
  const std::int32_t id = alarm.EventId();
  // Reset clears only the alarm's own fields. The pending event stays in the table with state 0,
  // unlike a withdrawn start, which removes its row.
  alarm.Reset();
  EXPECT_EQ(alarm.State(), 0);
  EXPECT_EQ(alarm.EventId(), 0);
  EXPECT_EQ(alarm.Link(), 0);
  EXPECT_EQ(alarm.StateTime(), CZemTime(0));
  EXPECT_EQ(Column(id, "alm_state"), "0");  // no event touched
}

}  // namespace
}  // namespace zem
