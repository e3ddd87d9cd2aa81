// Alarm action rules reaching the fake report and output servers: selection by key and
// on-state, immediate and delayed execution, cancellation by acknowledgement, the pass
// countdown, the mark-time file across a restart and a wall-clock change.
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "common/interfaces/OutputManager.h"
#include "events/tests/EventsTestSupport.h"

namespace zem::events::test {
namespace {

using Lines = std::vector<std::string>;

// An output server written against the output server's dispatch table alone (no C++
// interface of ours): it notes each Invoke as "<dispid> <flags> <id> <state>" and, while
// switching, asks the manager from another thread and notes whether it answered (it
// cannot while the alarm-list lock is held).
CEventManager* g_probed = nullptr;
// Gets one entry for each accepted Invoke made while g_probed is set: true when the manager
// answered in time.
std::vector<bool> g_answered;
std::vector<std::string> g_invoked;

// Type information and name lookup are refused, so a caller gets through only with the fixed
// dispatch id and the exact argument layout of a property put.
class CProbeOutput final : public com::Object<CProbeOutput, IDispatch> {
 public:
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, const char* const*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID dispid, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                 UINT*) override {
    // A property put: the value (named DISPID_PROPERTYPUT) first, then the index Id.
    if (!params || params->cArgs != 2 || params->cNamedArgs != 1 ||
        params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
      return DISP_E_BADPARAMCOUNT;
    // DISPPARAMS holds arguments last to first, so for the put of (Id, State) the state is at
    // index 0 and the id at index 1.
    com::Variant state(params->rgvarg[0]);
    com::Variant id(params->rgvarg[1]);
    // The caller may pass other variant types as long as they convert; after this line both values
    // have the types that ui4() and i4() read.
    if (FAILED(state.ChangeType(VT_I4)) || FAILED(id.ChangeType(VT_UI4))) return DISP_E_TYPEMISMATCH;
    // Noted before the probe runs, so the call itself is on record whatever the manager answers.
    g_invoked.push_back(std::to_string(dispid) + " " + std::to_string(flags) + " " + std::to_string(id.ui4()) +
                        " " + std::to_string(state.i4()));
    if (!g_probed) return E_UNEXPECTED;
    // The question must come from a second thread: the alarm-list lock is recursive, so this
    // thread would get through even while holding it.
    auto f = std::async(std::launch::async, [] {
      std::int32_t n = 0;
      return g_probed->NumberOfEvents(&n);
    });
    g_answered.push_back(f.wait_for(std::chrono::seconds(3)) == std::future_status::ready);
    return S_OK;
  }

 protected:
  ~CProbeOutput() override = default;
};

class ActionTest : public EventsFixture {
 protected:
  // A manager started as the host starts it (requester held, worker not needed: the
  // tests drive the passes with OnWorkerTimeout).
  CEventManager& Started(int countdown = 0) {
    // The INFINITE period keeps the worker from timing out on its own, so passes happen only where
    // a test asks for one and the results do not depend on timing.
    CEventManager& m = Manager(countdown, INFINITE);
    // CMD_INIT alone leaves the manager without a report requester; CMD_START is what adds it.
    // WithoutRequesterReportsAreSkippedAndFailingOutputsDoNotStopOthers relies on that difference.
    m.Start(CMD_INIT);
    m.Start(CMD_START);
    return m;
  }
  // Must match the text the fake output server logs, since the tests compare whole lines.
  static std::string Output(int id, int state) {
    return "output id=" + std::to_string(id) + " state=" + std::to_string(state);
  }
};

// Rules 4 and 5 each differ from rule 1 in a single key field, so a selection that ignored that
// field would show up as an extra output 5 or 6. A -1 in a rule matches any source or channel.
TEST_F(ActionTest, ImmediateRulesMatchTheKeyAndRunInOrder) {
  AddRule(1, 48, 0, -1, -1, "B", 0, "N", 1, 9, 0, "tank 3 high");  // report, any source
  AddRule(2, 48, 0, 5, -1, "B", 0, "N", 2, 3, 1);                  // relay, only SourceId 5
  AddRule(3, 48, 0, -1, 2, "B", 0, "N", 2, 4, 1);                  // relay, only channel 2
  AddRule(4, 48, 1, -1, -1, "B", 0, "N", 2, 5, 1);                 // another SourceType
  AddRule(5, 49, 0, -1, -1, "B", 0, "N", 2, 6, 1);                 // another Type
  CEventManager& m = Started();

  ComPtr<IEvent> five = NewAlarm(m, 48, 0, 5);
  five->Begin();
  const std::string id5 = std::to_string(IdOf(five.get()));
  // Source 5 on the default channel matches rules 1 and 2 but not 3. Calls hands over only what
  // was logged since it was last asked, so the expectation for alarm six below starts from an
  // empty list.
  EXPECT_EQ(Calls(), (Lines{"report user='' template=9 media=101 alarm=" + id5 + " p2=0 text='tank 3 high'",
                            Output(3, 1)}));
  // Source 6 on channel 2 matches the any-source rule 1 and the channel rule 3, while rule 2 drops
  // out.
  ComPtr<IEvent> six = NewAlarm(m, 48, 0, 6, 2);
  six->Begin();
  EXPECT_EQ(Calls(), (Lines{"report user='' template=9 media=101 alarm=" + std::to_string(IdOf(six.get())) +
                                " p2=0 text='tank 3 high'",
                            Output(4, 1)}));
}

// Five on-states meet three letters: "E" rules run at an end whether or not the alarm was
// acknowledged before, and "C" rules run at an acknowledgement before or after the end. Each rule
// switches the output of its own number, so the order of outputs is the order of the rules.
TEST_F(ActionTest, EachTransitionRunsTheRulesOfItsOnState) {
  AddRule(1, 7, 1, -1, -1, "B", 0, "N", 2, 1, 1);
  AddRule(2, 7, 1, -1, -1, "E", 0, "N", 2, 2, 1);
  AddRule(3, 7, 1, -1, -1, "C", 0, "N", 2, 3, 1);
  AddRule(4, 7, 1, -1, -1, "X", 0, "N", 2, 4, 1);  // no transition selects it
  CEventManager& m = Started();

  ComPtr<IEvent> a = NewAlarm(m, 7, 1, 1);
  a->Begin();
  a->Acknowledge();
  a->End();
  EXPECT_EQ(Calls(), (Lines{Output(1, 1), Output(3, 1), Output(2, 1)}));

  ComPtr<IEvent> b = NewAlarm(m, 7, 1, 2);
  b->Begin();
  b->End();
  b->Acknowledge();  // acknowledged after the end
  EXPECT_EQ(Calls(), (Lines{Output(1, 1), Output(2, 1), Output(3, 1)}));

  ComPtr<IEvent> c = NewAlarm(m, 7, 1, 3);
  // A momentary alarm runs its begin rules only; the "E" rule stays silent although the alarm is
  // over.
  c->Momentary();
  EXPECT_EQ(Calls(), (Lines{Output(1, 1)}));
}

// Rules 1 to 3 each fail in a different way, and only rule 4 leaves a line. It has the highest id,
// so a failure that ended the loop would lose it.
TEST_F(ActionTest, WithoutRequesterReportsAreSkippedAndFailingOutputsDoNotStopOthers) {
  AddRule(1, 8, 1, -1, -1, "B", 0, "N", 1, 9);
  AddRule(2, 8, 1, -1, -1, "B", 0, "N", 2, 99, 1);  // no such output
  AddRule(3, 8, 1, -1, -1, "B", 0, "N", 2, 5, 7);   // a state the output refuses
  AddRule(4, 8, 1, -1, -1, "B", 0, "N", 2, 6, 3);
  CEventManager& m = Manager(0, INFINITE);
  m.Start(CMD_INIT);  // no CMD_START: no report requester
  ComPtr<IEvent> e = NewAlarm(m, 8, 1, 1);
  e->Begin();
  EXPECT_EQ(Calls(), (Lines{Output(6, 3)}));
}

TEST_F(ActionTest, DelayedRuleRunsOnceAfterItsDelay) {
  AddRule(1, 20, 1, -1, -1, "B", 60, "N", 2, 1, 1);
  AddRule(2, 20, 1, -1, -1, "B", 0, "N", 2, 2, 1);
  CEventManager& m = Started();
  ComPtr<IEvent> e = NewAlarm(m, 20, 1, 1);
  e->Begin();
  EXPECT_EQ(Calls(), (Lines{Output(2, 1)}));
  // One second short of the delay: the pass must leave the entry queued, not drop it.
  Advance(59);
  m.OnWorkerTimeout();
  EXPECT_TRUE(Calls().empty());
  // At exactly 60 seconds the rule is due, so the comparison includes the limit.
  Advance(1);
  m.OnWorkerTimeout();
  EXPECT_EQ(Calls(), (Lines{Output(1, 1)}));
  // A rule that has run leaves the queue; otherwise this pass would switch output 1 again.
  Advance(30);
  m.OnWorkerTimeout();
  EXPECT_TRUE(Calls().empty());
}

// Both rules wait 30 seconds and differ only in the cancel flag. The acknowledgement comes at 10
// seconds and the pass at 35, when both would be due, so the missing output 1 can only come from
// the "Y".
TEST_F(ActionTest, AcknowledgementCancelsOnlyMarkedDelayedRules) {
  AddRule(1, 21, 1, -1, -1, "B", 30, "Y", 2, 1, 1);
  AddRule(2, 21, 1, -1, -1, "B", 30, "N", 2, 2, 1);
  CEventManager& m = Started();
  ComPtr<IEvent> e = NewAlarm(m, 21, 1, 1);
  e->Begin();
  Advance(10);
  e->Acknowledge();
  Advance(25);
  m.OnWorkerTimeout();
  EXPECT_EQ(Calls(), (Lines{Output(2, 1)}));
}

// The first alarm ends at 10 seconds, and the pass at 40 finds nothing although the rule does not
// have the cancel flag: End drops the queue regardless of it.
TEST_F(ActionTest, EndDropsQueuedRulesAndMomentaryRunsThemAtOnce) {
  AddRule(1, 22, 1, -1, -1, "B", 30, "N", 2, 1, 1);
  CEventManager& m = Started();
  ComPtr<IEvent> ended = NewAlarm(m, 22, 1, 1);
  ended->Begin();
  Advance(10);
  ended->End();
  Advance(30);
  m.OnWorkerTimeout();
  EXPECT_TRUE(Calls().empty());

  ComPtr<IEvent> momentary = NewAlarm(m, 22, 1, 2);
  // The same 30-second rule runs inside this call, with neither a wait nor a pass.
  momentary->Momentary();
  EXPECT_EQ(Calls(), (Lines{Output(1, 1)}));
}

// A queued entry keeps the rule's id, not its arguments. Rule 1 therefore runs with the state 4
// written after it was queued, and the deleted rule 2 yields nothing when it is looked up.
TEST_F(ActionTest, DueRulesAreReadAgainWhenTheyRun) {
  AddRule(1, 23, 1, -1, -1, "B", 5, "N", 2, 1, 1);
  AddRule(2, 23, 1, -1, -1, "B", 5, "N", 2, 2, 1);
  CEventManager& m = Started();
  ComPtr<IEvent> e = NewAlarm(m, 23, 1, 1);
  e->Begin();
  db_->Exec("UPDATE tb_actionarg SET arg_arg2 = 4 WHERE arg_actionid = 101");
  db_->Exec("DELETE FROM tb_action WHERE act_id = 2");
  Advance(5);
  m.OnWorkerTimeout();
  EXPECT_EQ(Calls(), (Lines{Output(1, 4)}));
}

TEST_F(ActionTest, OutputsAreSwitchedWithoutTheListLock) {
  AddRule(1, 29, 1, -1, -1, "B", 0, "N", 2, 1, 1);
  AddRule(2, 29, 1, -1, -1, "B", 5, "N", 2, 2, 1);
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(kOutputManagerProgId, &clsid), S_OK);
  DWORD cookie = 0;
  // From here on, activating the output manager's class reaches the probe instead of the fixture's
  // fake server, so Calls would show no outputs in this test.
  ASSERT_EQ(CoRegisterClassObject(clsid, com::ClassFactory<CProbeOutput>::Instance(), CLSCTX_LOCAL_SERVER,
                                  REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  CEventManager& m = Started();
  g_probed = &m;
  g_answered.clear();
  g_invoked.clear();
  ComPtr<IEvent> e = NewAlarm(m, 29, 1, 1);
  e->Begin();  // the immediate rule
  Advance(5);
  m.OnWorkerTimeout();  // the delayed one, from the pass
  // Cleared before the class is revoked, so no late call can reach a manager through a stale
  // pointer.
  g_probed = nullptr;
  CoRevokeClassObject(cookie);
  // One answer for the immediate path and one for the pass; both must have released the lock
  // before switching.
  EXPECT_EQ(g_answered, (std::vector<bool>{true, true}));
  // OutputState is a property put at DISPID 5 with (Id, State).
  EXPECT_EQ(g_invoked, (std::vector<std::string>{"5 4 1 1", "5 4 2 1"}));
}

TEST_F(ActionTest, ASubscriberEndingTheAlarmAtItsBeginLeavesNoDelayedRule) {
  AddRule(1, 30, 1, -1, -1, "B", 5, "N", 2, 1, 1);
  AddRule(2, 30, 1, -1, -1, "E", 0, "N", 2, 2, 1);
  CEventManager& m = Started();
  auto sink = Subscribe(m);
  ComPtr<IEvent> e = NewAlarm(m, 30, 1, 1);
  // Change of the Begin reaches the subscriber before the Begin rules run.
  sink->onChange = [&](std::int32_t state) {
    // Only the change to active ends the alarm; the Change fired by this End brings another state
    // and must not call End again.
    if (state == EVENT_STATE_ACTIVE) e->End();
  };
  e->Begin();
  // The handler refers to the local e, so it is removed before the test goes on.
  sink->onChange = nullptr;
  EXPECT_EQ(StateOf(e.get()), EVENT_STATE_ENDED);
  // The nested End ran the "E" rule. When Begin then reached its own rules the alarm was already
  // over, so the 5-second rule must not be queued: no later transition would remove it.
  EXPECT_EQ(Calls(), (Lines{Output(2, 1)}));
  Advance(10);
  m.OnWorkerTimeout();
  EXPECT_TRUE(Calls().empty());
}

TEST_F(ActionTest, PassesBeginAfterTheCountdown) {
  AddRule(1, 24, 1, -1, -1, "B", 1, "N", 2, 1, 1);
  CEventManager& m = Started(CEventManager::kInitialPassCountdown);
  ComPtr<IEvent> e = NewAlarm(m, 24, 1, 1);
  e->Begin();
  Advance(10);
  // The rule has long been due, so only the countdown holds it back: time-outs 1 to 60 count down
  // and number 61 runs the first pass.
  for (int i = 0; i < CEventManager::kInitialPassCountdown; ++i) m.OnWorkerTimeout();
  EXPECT_TRUE(Calls().empty());
  m.OnWorkerTimeout();
  EXPECT_EQ(Calls(), (Lines{Output(1, 1)}));
}

TEST_F(ActionTest, TheWorkerRunsThePasses) {
  AddRule(1, 25, 1, -1, -1, "B", 2, "N", 2, 1, 1);
  // The 20 ms period runs in real time, while the rule's delay is measured on the test clock that
  // Advance moves.
  CEventManager& m = Manager(0, 20);
  m.Start(CMD_INIT);
  ComPtr<IEvent> e = NewAlarm(m, 25, 1, 1);
  e->Begin();
  Advance(2);
  m.Start(CMD_START);
  Lines calls;
  // Polls for at most about two seconds (200 times 10 ms) and leaves at the first logged call, so
  // a slow machine does not fail the test.
  for (int i = 0; i < 200 && calls.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    calls = Calls();
  }
  EXPECT_EQ(calls, (Lines{Output(1, 1)}));
  m.Stop(CMD_STOP);
}

// Timeline in seconds from the start of the alarm: rule 2 runs at 30, the manager is down from 30
// to 35, the pass at 55 runs nothing, and rule 1 runs at 60. Rule 2 must not run again after the
// restart, although the alarm is reloaded and its delay is long over.
TEST_F(ActionTest, DelayedRuleRunsOnceAcrossARestartInsideTheDelay) {
  AddRule(1, 26, 1, -1, -1, "B", 60, "N", 2, 1, 1);
  AddRule(2, 26, 1, -1, -1, "B", 20, "N", 2, 2, 1);  // due before the restart
  {
    CEventManager& m = Started();
    ComPtr<IEvent> e = NewAlarm(m, 26, 1, 1);
    e->Begin();
    Advance(30);
    m.OnWorkerTimeout();
    EXPECT_EQ(Calls(), (Lines{Output(2, 1)}));
    // Gives up the test's reference before the shutdown, so no event outlives the manager it
    // points to.
    e = nullptr;
    Shutdown();
  }
  Advance(5);  // the console is down for a while
  CEventManager& m = Started();
  std::int32_t n = 0;
  m.NumberOfEvents(&n);
  EXPECT_EQ(n, 1);
  Advance(20);  // 55 s after the start
  m.OnWorkerTimeout();
  EXPECT_TRUE(Calls().empty());
  Advance(5);
  m.OnWorkerTimeout();
  EXPECT_EQ(Calls(), (Lines{Output(1, 1)}));
  Advance(60);
  m.OnWorkerTimeout();
  EXPECT_TRUE(Calls().empty());
}

TEST_F(ActionTest, DelayCountsOnTheContinuousClockAcrossWallClockChanges) {
  AddRule(1, 27, 1, -1, -1, "B", 60, "N", 2, 1, 1);
  CEventManager& m = Started();
  ComPtr<IEvent> e = NewAlarm(m, 27, 1, 1);
  e->Begin();
  const std::uint64_t wall = clock_.UtcFileTime();
  // The day forward would make the rule due at once if the delay were taken from the wall clock;
  // the hour back below would hold it up. Neither may happen.
  clock_.SetUtc(wall + 24ULL * 3600 * kZemTimeUnitsPerSecond);  // set a day forward
  m.OnWorkerTimeout();
  EXPECT_TRUE(Calls().empty());
  clock_.SetUtc(wall - 3600ULL * kZemTimeUnitsPerSecond);  // and an hour back
  Advance(60);
  m.OnWorkerTimeout();
  EXPECT_EQ(Calls(), (Lines{Output(1, 1)}));
}

// The new delay counts from the start of the alarm, not from the reload: 10 seconds before plus 10
// after make the 20 now required.
TEST_F(ActionTest, ReloadTakesChangedDelays) {
  AddRule(1, 28, 1, -1, -1, "B", 100, "N", 2, 1, 1);
  CEventManager& m = Started();
  ComPtr<IEvent> e = NewAlarm(m, 28, 1, 1);
  e->Begin();
  Advance(10);
  m.OnWorkerTimeout();
  db_->Exec("UPDATE tb_action SET act_delay = 20 WHERE act_id = 1");
  EXPECT_EQ(m.Reload(), S_OK);
  Advance(10);
  m.OnWorkerTimeout();
  EXPECT_EQ(Calls(), (Lines{Output(1, 1)}));
}

TEST_F(ActionTest, MarkFileFormats) {
  const auto file = root_->path() / "Disk/ZEM/Tmp/action.tmp";
  auto write = [&](const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  };
  CZemTime mark;
  // The digits of the tag differ from those WriteMarkFile writes, yet the file is accepted.
  std::string other = "ACTION07";
  const std::uint64_t v = 0x0102030405060708ULL;
  // Appends the value lowest byte first, so the byte 0x08 directly follows the tag.
  for (int i = 0; i < 8; ++i) other.push_back(static_cast<char>(v >> (8 * i)));
  write(other);
  EXPECT_TRUE(ReadMarkFile(&mark));
  EXPECT_EQ(mark.Value(), v);
  EXPECT_FALSE(std::filesystem::exists(file));

  // Eleven bytes instead of sixteen: the tag is right but the value is incomplete. The file is
  // deleted all the same, so it cannot be met again at the next start.
  write("ACTION01abc");  // shortened
  EXPECT_FALSE(ReadMarkFile(&mark));
  EXPECT_FALSE(std::filesystem::exists(file));
  // Sixteen bytes, so the length is right and only the tag can be the reason for the refusal. The
  // mark must keep the value of the first read.
  write("FOREIGN!12345678");
  EXPECT_FALSE(ReadMarkFile(&mark));
  EXPECT_EQ(mark.Value(), v);

  ASSERT_TRUE(WriteMarkFile(CZemTime(v)));
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Eight bytes of tag and eight of value.
  EXPECT_EQ(bytes.size(), 16u);
  EXPECT_EQ(bytes.substr(0, 8), "ACTION01");
  EXPECT_EQ(static_cast<unsigned char>(bytes[8]), 0x08);
}

}  // namespace
}  // namespace zem::events::test
