// Alarms and the alarm list on a real system.db: transitions with their tb_alarm rows and
// events, the list operations, and the load and save of the module protocol.

#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "platform/log/Log.h"
#include "tests/support/LogCollector.h"

#include "events/tests/EventsTestSupport.h"

namespace zem::events::test {
namespace {

using Lines = std::vector<std::string>;

// Adds nothing to EventsFixture except the suite name. Each test gets a new fixture object, so it
// starts with a new temporary root and database, and no manager exists until the test calls
// Manager().
class EventTest : public EventsFixture {};

TEST_F(EventTest, VersionLineAndInvalidSignalAreLogged) {
  // The collector must exist before Manager(): the version line is expected without any Start
  // call, so a collector opened later could miss it.
  zem::test::LogCollector log;
  ASSERT_TRUE(log.Ok());
  CEventManager& m = Manager();
  zem::test::LogLine version;
  ASSERT_TRUE(log.WaitForPrefix("event: version ", &version));
  EXPECT_EQ(version.priority, LOG_PRI_INFO);
  EXPECT_TRUE(version.text.ends_with(" - 2010.03.10")) << version.text;

  // Type 0 is the invalid signal here. Begin still answers S_OK, so the warning in the log is the
  // only thing that tells the caller's mistake; the 0 at its end is this Type.
  ComPtr<IEvent> e = NewAlarm(m, 0, 1, 1);
  EXPECT_EQ(e->Begin(), S_OK);
  zem::test::LogLine invalid;
  ASSERT_TRUE(log.WaitForPrefix("event: invalid signal received ", &invalid));
  EXPECT_EQ(invalid.priority, LOG_PRI_WARNING);
  EXPECT_EQ(invalid.text, "event: invalid signal received 0");
}

TEST_F(EventTest, LifecycleWritesTheRowAndFiresSaveThenChangeToEverySink) {
  CEventManager& m = Manager();
  auto a = Subscribe(m);
  auto b = Subscribe(m);
  // What the row says at the moment Save arrives.
  std::vector<std::string> statesAtSave;
  // The hook reads the row from inside Save, so a row written after the notification would show up
  // as an old state. A missing row is recorded as "?" rather than ending the test.
  a->onSave = [&](std::int32_t id) { statesAtSave.push_back(Column(id, "alm_state").value_or("?")); };

  ComPtr<IEvent> e = NewAlarm(m, 48, 0, 3);
  ASSERT_TRUE(e);
  const std::int32_t id = IdOf(e.get());
  EXPECT_GT(id, 0);
  // Created from an empty record: the start date is written as a date even when 0, the
  // end and acknowledgement dates stay NULL; ts is the stamp of the insert.
  EXPECT_EQ(Column(id, "alm_state"), "0");
  // NewAlarm has already put a start time on the object, but Create inserted the row before that
  // and the put calls do not write. The row therefore still holds 0 until the first transition.
  EXPECT_EQ(Column(id, "alm_occurs_ct"), "0");
  // Day 0 of an OLE date is 1899-12-30, which is how a start date of 0 reads as text.
  EXPECT_EQ(Column(id, "alm_occurs"), "1899-12-30 00:00:00");
  EXPECT_EQ(Column(id, "alm_ends"), std::nullopt);
  EXPECT_EQ(Column(id, "alm_checkedout"), std::nullopt);
  EXPECT_EQ(Column(id, "ts"), std::to_string(Now()));
  e->put_Overstep(2.5f);
  e->put_Threshold(1.25f);
  e->put_Link(7);
  // Both sinks were subscribed before NewAlarm, so this single line also shows that the put calls
  // in NewAlarm, and those for Threshold and Link, fire nothing.
  EXPECT_EQ(a->Take(), (Lines{"Change 48,0,3,0 state 0"}));  // Overstep fires Change, writes nothing
  EXPECT_EQ(Column(id, "alm_overstep"), "0.0");
  // Empties the second sink of the Overstep line, so that its next Take holds only what Begin
  // fires.
  b->Take();

  std::int64_t start = 0;
  e->get_StartTimeSystem(&start);
  Variant startUser;
  e->get_StartTimeUser(&startUser);
  // The manual clock moves only when told to. Without this step the ts check after Begin would
  // also pass with the stamp left over from the insert.
  Advance(1);
  ASSERT_EQ(e->Begin(), S_OK);
  const std::string sid = std::to_string(id);
  EXPECT_EQ(a->Take(), (Lines{"Save " + sid, "Change 48,0,3,0 state 1"}));
  EXPECT_EQ(b->Take(), (Lines{"Save " + sid, "Change 48,0,3,0 state 1"}));
  EXPECT_EQ(Column(id, "alm_state"), "1");
  EXPECT_EQ(Column(id, "alm_signal || ',' || alm_object || ',' || alm_objectid || ',' || alm_objectsubid"),
            "48,0,3,0");
  EXPECT_EQ(Column(id, "alm_occurs_ct"), std::to_string(start));
  EXPECT_EQ(Column(id, "alm_occurs"), DateText(startUser.date()));
  EXPECT_EQ(Column(id, "alm_overstep"), "2.5");
  EXPECT_EQ(Column(id, "alm_threshold"), "1.25");
  EXPECT_EQ(Column(id, "alm_link"), "7");
  EXPECT_EQ(Column(id, "alm_ends"), std::nullopt);
  EXPECT_EQ(Column(id, "alm_checkedout"), std::nullopt);
  EXPECT_EQ(Column(id, "alm_checkedout_ct"), "0");
  EXPECT_EQ(Column(id, "ts"), std::to_string(Now()));

  Advance(5);
  ASSERT_EQ(e->Acknowledge(), S_OK);
  // Acknowledging sends the same Save and Change pair as the other transitions, but the state
  // stays 1: the acknowledgement lives in its own columns and not in alm_state.
  EXPECT_EQ(a->Take(), (Lines{"Save " + sid, "Change 48,0,3,0 state 1"}));
  std::int64_t ack = 0;
  e->get_AckTimeSystem(&ack);
  // Acknowledge takes its time from the clock itself. The end time is different: the caller has to
  // set it before End.
  EXPECT_EQ(static_cast<std::uint64_t>(ack), GetClassZEMTime().system.Value());
  EXPECT_EQ(Column(id, "alm_checkedout_ct"), std::to_string(ack));
  EXPECT_EQ(Column(id, "alm_state"), "1");
  EXPECT_EQ(Column(id, "alm_ends"), std::nullopt);
  EXPECT_EQ(Column(id, "ts"), std::to_string(Now()));
  Variant ackUser;
  e->get_AckTimeUser(&ackUser);
  EXPECT_EQ(ackUser.vt(), VT_DATE);
  double ackDate = 0;
  FileTimeToVariantDate(GetClassZEMTime().user.Value(), &ackDate);
  EXPECT_DOUBLE_EQ(ackUser.date(), ackDate);  // the same instant as the system form
  EXPECT_EQ(Column(id, "alm_checkedout"), DateText(ackDate));

  Advance(5);
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  double endDate = 0;
  FileTimeToVariantDate(now.user.Value(), &endDate);
  // End stores the times it finds on the object, so the system and user forms are both put first,
  // taken from one clock reading so that they name the same instant.
  e->put_EndTimeSystem(static_cast<std::int64_t>(now.system.Value()));
  e->put_EndTimeUser(Variant::Date(endDate));
  e->put_EndStatus(1);
  ASSERT_EQ(e->End(), S_OK);
  EXPECT_EQ(a->Take(), (Lines{"Save " + sid, "Change 48,0,3,0 state 2"}));
  // This sink was last emptied after Begin, so it holds two lines from Acknowledge and two from
  // End.
  EXPECT_EQ(b->Take().size(), 4u);
  EXPECT_EQ(Column(id, "alm_state"), "2");
  EXPECT_EQ(Column(id, "alm_ends_ct"), std::to_string(now.system.Value()));
  EXPECT_EQ(Column(id, "alm_ends"), DateText(endDate));
  EXPECT_EQ(Column(id, "alm_status"), "1");
  EXPECT_EQ(Column(id, "alm_occurs_ct"), std::to_string(start));
  EXPECT_EQ(Column(id, "alm_checkedout_ct"), std::to_string(ack));
  EXPECT_EQ(Column(id, "ts"), std::to_string(Now()));
  // The row was written before each Save.
  EXPECT_EQ(statesAtSave, (Lines{"1", "1", "2"}));
}

TEST_F(EventTest, RepeatedAndRefusedTransitionsChangeNothing) {
  CEventManager& m = Manager();
  auto sink = Subscribe(m);
  ComPtr<IEvent> e = NewAlarm(m, 5, 1, 2);
  const std::string sid = std::to_string(IdOf(e.get()));

  // The refusal leaves no trace in the sink either: the Take after Momentary shows nothing from
  // this call.
  EXPECT_EQ(e->Acknowledge(), E_INVALIDARG);  // a new alarm cannot be acknowledged
  EXPECT_EQ(e->Begin(), S_OK);
  EXPECT_EQ(e->Begin(), S_OK);
  EXPECT_EQ(e->Momentary(), S_OK);
  // Four calls were made, but only the first Begin changed anything. The second Begin and
  // Momentary on an active alarm answer S_OK and fire nothing.
  EXPECT_EQ(sink->Take(), (Lines{"Save " + sid, "Change 5,1,2,0 state 1"}));
  EXPECT_EQ(e->Acknowledge(), S_OK);
  EXPECT_EQ(e->Acknowledge(), S_OK);
  EXPECT_EQ(sink->Take().size(), 2u);
  EXPECT_EQ(e->End(), S_OK);
  EXPECT_EQ(e->End(), S_OK);
  // An ended alarm does not come back to life: Begin answers S_OK, yet the state stays 2 and no
  // third line reaches the sink.
  EXPECT_EQ(e->Begin(), S_OK);
  EXPECT_EQ(sink->Take(), (Lines{"Save " + sid, "Change 5,1,2,0 state 2"}));
  EXPECT_EQ(StateOf(e.get()), 2);
}

TEST_F(EventTest, BeginOfTypeZeroIsRefusedAndEndOfANewAlarmStoresIt) {
  CEventManager& m = Manager();
  auto sink = Subscribe(m);
  ComPtr<IEvent> zero = NewAlarm(m, 0, 1, 1);
  EXPECT_EQ(zero->Begin(), S_OK);
  EXPECT_EQ(StateOf(zero.get()), 0);
  EXPECT_EQ(Column(IdOf(zero.get()), "alm_state"), "0");
  EXPECT_TRUE(sink->Take().empty());
  // Momentary does not refuse Type 0.
  EXPECT_EQ(zero->Momentary(), S_OK);
  EXPECT_EQ(StateOf(zero.get()), 2);
  sink->Take();

  ComPtr<IEvent> e = NewAlarm(m, 9, 1, 1);
  // End needs no Begin before it: the alarm goes straight from state 0 to 2, with one Save and one
  // Change.
  EXPECT_EQ(e->End(), S_OK);
  EXPECT_EQ(Column(IdOf(e.get()), "alm_state"), "2");
  EXPECT_EQ(Column(IdOf(e.get()), "alm_ends"), std::nullopt);  // no end time was set
  EXPECT_EQ(sink->Take().size(), 2u);
}

TEST_F(EventTest, ATransitionGoesOnWhenItsRowCannotBeWritten) {
  // The rule carries -1 as object id and sub-id and still fires for an alarm of source 1, channel
  // 0. Its first argument, 8, comes back as the id in the output call.
  AddRule(1, 11, 1, -1, -1, "B", 0, "N", 2, 8, 1);
  CEventManager& m = Manager();
  m.Start(CMD_INIT);
  auto sink = Subscribe(m);
  ComPtr<IEvent> e = NewAlarm(m, 11, 1, 1);
  const std::int32_t id = IdOf(e.get());
  // Removes the row behind the manager's back, so the write in Begin finds nothing to update while
  // the alarm object lives on in the list.
  db_->Exec("DELETE FROM tb_alarm WHERE alm_id = " + std::to_string(id));
  EXPECT_EQ(e->Begin(), S_OK);
  EXPECT_EQ(StateOf(e.get()), 1);
  EXPECT_EQ(sink->Take(), (Lines{"Save " + std::to_string(id), "Change 11,1,1,0 state 1"}));
  // The calls are read straight after Begin with no wait, so a rule with delay 0 is expected to
  // have run by the time Begin returns.
  EXPECT_EQ(Calls(), (Lines{"output id=8 state=1"}));
  EXPECT_EQ(Column(id, "alm_id"), std::nullopt);  // nothing inserted in its place
}

TEST_F(EventTest, SaveIsFiredWithoutTheListLock) {
  CEventManager& m = Manager();
  auto sink = Subscribe(m);
  // A subscriber that needs the manager from another thread inside Save.
  bool answered = false;
  sink->onSave = [&](std::int32_t) {
    // The call must come from another thread. On the notifying thread a recursive lock would let
    // it through, and the test would not notice that the lock was held.
    auto f = std::async(std::launch::async, [&m] {
      std::int32_t n = 0;
      return m.NumberOfEvents(&n);
    });
    answered = f.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
  };
  ComPtr<IEvent> e = NewAlarm(m, 1, 10, 4);
  e->Begin();
  // The flag starts as false, so this also fails when Save never arrives at all.
  EXPECT_TRUE(answered);
}

TEST_F(EventTest, FindActiveReturnsTheLastMatchOfTheKey) {
  CEventManager& m = Manager();
  ComPtr<IEvent> first = NewAlarm(m, 1, 10, 4);
  ComPtr<IEvent> second = NewAlarm(m, 1, 10, 4);
  // Same key as the other two but in channel 2, and created last. It tells a search that heeds the
  // channel from one that simply takes the newest alarm.
  ComPtr<IEvent> channel2 = NewAlarm(m, 1, 10, 4, 2);
  first->Begin();
  second->Begin();
  channel2->Begin();

  ComPtr<IEvent> found;
  EXPECT_EQ(m.FindActive(1, 10, 4, found.put()), S_OK);
  // FindActive passes over the newer alarm in channel 2 and returns the later of the two in
  // channel 0.
  EXPECT_EQ(IdOf(found.get()), IdOf(second.get()));
  EXPECT_EQ(m.FindActiveInChannel(1, 10, 4, 2, found.put()), S_OK);
  EXPECT_EQ(IdOf(found.get()), IdOf(channel2.get()));

  second->End();
  EXPECT_EQ(m.FindActive(1, 10, 4, found.put()), S_OK);
  EXPECT_EQ(IdOf(found.get()), IdOf(first.get()));
  first->End();
  EXPECT_EQ(m.FindActive(1, 10, 4, found.put()), S_FALSE);
  // A search without a match also clears the out pointer, which still held the first alarm.
  EXPECT_FALSE(found);
  EXPECT_EQ(m.FindActiveInChannel(1, 10, 5, 2, found.put()), S_FALSE);

  // New (not begun) alarms count as active.
  ComPtr<IEvent> fresh = NewAlarm(m, 1, 10, 4);
  EXPECT_EQ(m.FindActive(1, 10, 4, found.put()), S_OK);
  EXPECT_EQ(IdOf(found.get()), IdOf(fresh.get()));
}

TEST_F(EventTest, CreateAddsAndLoadsAndPrunesEndedAlarms) {
  CEventManager& m = Manager();
  ComPtr<IEvent> a, b;
  ASSERT_EQ(m.Create(0, a.put()), S_OK);
  ASSERT_EQ(m.Create(0, b.put()), S_OK);
  EXPECT_NE(IdOf(a.get()), IdOf(b.get()));
  std::int32_t n = 0;
  m.NumberOfEvents(&n);
  EXPECT_EQ(n, 2);

  // An ended alarm stored earlier, not in the list: Create(Id) loads it.
  db_->Exec("INSERT INTO tb_alarm (alm_id, alm_state, alm_signal, alm_object, alm_objectid, alm_objectsubid, "
            "alm_checkedout_ct, alm_occurs_ct) VALUES (500, 2, 7, 1, 3, 0, 0, 1234)");
  ComPtr<IEvent> old;
  ASSERT_EQ(m.Create(500, old.put()), S_OK);
  std::int32_t type = 0;
  old->get_Type(&type);
  EXPECT_EQ(type, 7);
  std::int64_t start = 0;
  old->get_StartTimeSystem(&start);
  EXPECT_EQ(start, 1234);
  m.NumberOfEvents(&n);
  EXPECT_EQ(n, 3);
  ComPtr<IEvent> again;
  ASSERT_EQ(m.Create(500, again.put()), S_OK);
  // The ended alarm is now in the list, so the same Id gives the same object rather than a second
  // copy loaded from the row.
  EXPECT_EQ(again.get(), old.get());
  // Both pointers refer to the one alarm. Each must be released before the manager can see that no
  // client holds it.
  again = nullptr;

  // Once the client let go, the next Create prunes it.
  old = nullptr;
  ComPtr<IEvent> c;
  // Asking for an alarm already in the list adds none, but the call still prunes: three items less
  // the released ended one leaves two.
  ASSERT_EQ(m.Create(IdOf(a.get()), c.put()), S_OK);
  m.NumberOfEvents(&n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(m.Create(4711, c.put()), E_INVALIDARG);
  EXPECT_FALSE(c);

  // An insert that fails gives its code, no event and no list item.
  db_->Exec("ALTER TABLE tb_alarm RENAME TO tb_alarm_gone");
  EXPECT_TRUE(FAILED(m.Create(0, c.put())));
  EXPECT_FALSE(c);
  m.NumberOfEvents(&n);
  EXPECT_EQ(n, 2);
}

TEST_F(EventTest, RemoveOnlyNewAlarmsAndIndexErrors) {
  CEventManager& m = Manager();
  ComPtr<IEvent> fresh = NewAlarm(m, 3, 1, 1);
  ComPtr<IEvent> active = NewAlarm(m, 3, 1, 2);
  active->Begin();
  const std::int32_t freshId = IdOf(fresh.get());
  const std::int32_t activeId = IdOf(active.get());

  EXPECT_EQ(m.Remove(0), E_INVALIDARG);
  EXPECT_EQ(m.Remove(9999), E_INVALIDARG);
  // Once begun, an alarm can no longer be removed, and the refused call leaves its row as it was.
  EXPECT_EQ(m.Remove(activeId), E_INVALIDARG);
  EXPECT_EQ(Column(activeId, "alm_state"), "1");
  EXPECT_EQ(m.Remove(freshId), S_OK);
  EXPECT_EQ(Column(freshId, "alm_id"), std::nullopt);

  ComPtr<IEvent> e;
  EXPECT_EQ(m.get_ById(freshId, e.put()), E_INVALIDARG);
  EXPECT_FALSE(e);
  // Removing the first alarm moved the remaining one to index 0, which makes index 1 the first one
  // out of range.
  EXPECT_EQ(m.get_Event(0, e.put()), S_OK);
  EXPECT_EQ(IdOf(e.get()), activeId);
  EXPECT_EQ(m.get_Event(1, e.put()), DISP_E_BADINDEX);
  EXPECT_FALSE(e);
}

TEST_F(EventTest, InitLoadsOpenAlarmsAndFiniSavesAndEmptiesTheList) {
  // The states are 0, 1, 2 and 1. The ended row 3 is not loaded, which leaves three alarms. Rows 2
  // and 4 share one key, so the search below must return 4, the last match.
  db_->Exec("INSERT INTO tb_alarm (alm_id, alm_state, alm_signal, alm_object, alm_objectid, alm_objectsubid) VALUES "
            "(1, 0, 4, 1, 1, 0), (2, 1, 4, 1, 2, 0), (3, 2, 4, 1, 3, 0), (4, 1, 4, 1, 2, 0)");
  CEventManager& m = Manager();
  EXPECT_EQ(m.Start(CMD_INIT), S_OK);
  std::int32_t n = 0;
  m.NumberOfEvents(&n);
  EXPECT_EQ(n, 3);
  ComPtr<IEvent> e;
  EXPECT_EQ(m.FindActive(4, 1, 2, e.put()), S_OK);
  EXPECT_EQ(IdOf(e.get()), 4);
  EXPECT_EQ(StateOf(e.get()), 1);

  // A change without transition is written back at CMD_FINI.
  e->put_AckUserId(33);
  e = nullptr;
  EXPECT_EQ(m.Stop(CMD_STOP), S_OK);
  EXPECT_EQ(m.Stop(CMD_FINI), S_OK);
  m.NumberOfEvents(&n);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(Column(4, "alm_uid"), "33");
  EXPECT_EQ(Column(2, "alm_uid"), std::nullopt);  // unchanged rows are not written
  EXPECT_TRUE(std::filesystem::exists(root_->path() / "Disk/ZEM/Tmp/action.tmp"));

  // The next start reads and deletes the mark file.
  EXPECT_EQ(m.Start(CMD_INIT), S_OK);
  EXPECT_FALSE(std::filesystem::exists(root_->path() / "Disk/ZEM/Tmp/action.tmp"));
  m.NumberOfEvents(&n);
  // The same three alarms return because stopping saves them without ending them.
  EXPECT_EQ(n, 3);
}

TEST_F(EventTest, RestartReloadsTheOpenAlarmsWithTheirValues) {
  std::int32_t freshId = 0, activeId = 0, endedId = 0;
  std::int64_t start = 0, ack = 0;
  Variant startUser;
  {
    CEventManager& m = Manager();
    m.Start(CMD_INIT);
    ComPtr<IEvent> fresh = NewAlarm(m, 6, 1, 1);
    ComPtr<IEvent> active = NewAlarm(m, 6, 1, 2, 3);
    ComPtr<IEvent> ended = NewAlarm(m, 6, 1, 4);
    freshId = IdOf(fresh.get());
    activeId = IdOf(active.get());
    endedId = IdOf(ended.get());
    active->put_Link(12);
    active->Begin();
    // Separates the acknowledgement time from the start time, so that a mix-up of the two after
    // the reload would show.
    Advance(3);
    active->Acknowledge();
    active->put_Threshold(4.5f);  // changed after the last transition: saved at CMD_FINI
    active->get_StartTimeSystem(&start);
    active->get_StartTimeUser(&startUser);
    active->get_AckTimeSystem(&ack);
    ended->Begin();
    ended->End();
    // Destroys the manager, so m must not be used after this. The alarm pointers are released only
    // at the closing brace.
    Shutdown();
  }
  // With the clock moved on, a start or acknowledgement time stamped anew during loading would
  // differ from the saved one.
  Advance(10);
  CEventManager& m = Manager();
  auto sink = Subscribe(m);
  ASSERT_EQ(m.Start(CMD_INIT), S_OK);
  std::int32_t n = 0;
  m.NumberOfEvents(&n);
  EXPECT_EQ(n, 2);
  ComPtr<IEvent> e;
  EXPECT_EQ(m.get_ById(endedId, e.put()), E_INVALIDARG);
  ASSERT_EQ(m.get_ById(freshId, e.put()), S_OK);
  EXPECT_EQ(StateOf(e.get()), 0);
  ASSERT_EQ(m.FindActiveInChannel(6, 1, 2, 3, e.put()), S_OK);
  EXPECT_EQ(IdOf(e.get()), activeId);
  EXPECT_EQ(StateOf(e.get()), 1);
  std::int64_t t = 0;
  e->get_StartTimeSystem(&t);
  EXPECT_EQ(t, start);
  e->get_AckTimeSystem(&t);
  EXPECT_EQ(t, ack);
  Variant v;
  e->get_StartTimeUser(&v);
  // Compared as text because the row keeps dates to the whole second, so a fraction in the
  // original value does not survive the reload.
  EXPECT_EQ(DateText(v.date()), DateText(startUser.date()));
  std::int32_t link = 0;
  e->get_Link(&link);
  EXPECT_EQ(link, 12);
  float threshold = 0;
  e->get_Threshold(&threshold);
  EXPECT_FLOAT_EQ(threshold, 4.5f);

  // The reloaded alarm goes on where it was.
  EXPECT_EQ(e->End(), S_OK);
  EXPECT_EQ(sink->Take(), (Lines{"Save " + std::to_string(activeId), "Change 6,1,2,3 state 2"}));
  EXPECT_EQ(Column(activeId, "alm_state"), "2");
}

TEST_F(EventTest, ThroughInvoke) {
  CEventManager& m = Manager();
  auto sink = Subscribe(m);
  IDispatch* mgr = m.DefaultDispatch();
  Variant result;
  // From here on members are called by number, as a script client would, which ties the test to
  // the dispatch ids as well as to the behaviour.
  ASSERT_EQ(com::InvokeMethod(mgr, 4, {Variant::I4(0)}, &result), S_OK);  // Create(0)
  ASSERT_EQ(result.vt(), VT_DISPATCH);
  ComPtr<IDispatch> ev(result.pdispVal());
  ASSERT_TRUE(ev);
  EXPECT_EQ(com::InvokePut(ev.get(), 7, Variant::I4(12)), S_OK);   // Type
  EXPECT_EQ(com::InvokePut(ev.get(), 8, Variant::I4(3)), S_OK);    // SourceType
  EXPECT_EQ(com::InvokePut(ev.get(), 9, Variant::I4(2)), S_OK);    // SourceId
  EXPECT_EQ(com::InvokePut(ev.get(), 19, Variant::I4(1)), S_OK);   // SourceChannel
  EXPECT_EQ(com::InvokePut(ev.get(), 11, Variant::I8(777)), S_OK);  // StartTimeSystem
  EXPECT_EQ(com::InvokePut(ev.get(), 14, Variant::Date(45000.5)), S_OK);
  // A value that cannot become a date is refused and leaves the earlier one in place: the read
  // after Begin still gives 45000.5.
  EXPECT_EQ(com::InvokePut(ev.get(), 14, Variant("not a date")), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(com::InvokeMethod(ev.get(), 1), S_OK);  // Begin

  Variant v;
  ASSERT_EQ(com::InvokeGet(ev.get(), 17, &v), S_OK);  // State
  EXPECT_EQ(v.i4(), 1);
  ASSERT_EQ(com::InvokeGet(ev.get(), 14, &v), S_OK);
  EXPECT_EQ(v.vt(), VT_DATE);
  EXPECT_DOUBLE_EQ(v.date(), 45000.5);
  ASSERT_EQ(com::InvokeGet(ev.get(), 5, &v), S_OK);
  const std::int32_t id = v.i4();
  // 45000 days after 1899-12-30 is 2023-03-15, and the half day is noon. The system time 777 is
  // stored as given, since neither form is worked out from the other.
  EXPECT_EQ(Column(id, "alm_occurs"), "2023-03-15 12:00:00");
  EXPECT_EQ(Column(id, "alm_occurs_ct"), "777");

  ASSERT_EQ(com::InvokeMethod(mgr, 10, {Variant::I4(12), Variant::I4(3), Variant::I4(2), Variant::I4(1)}, &v), S_OK);
  EXPECT_EQ(v.vt(), VT_DISPATCH);
  // The search without a channel misses this alarm because it sits in channel 1; the call before
  // it, which names the channel, finds it.
  EXPECT_EQ(com::InvokeMethod(mgr, 9, {Variant::I4(12), Variant::I4(3), Variant::I4(2)}, &v), S_FALSE);
  ASSERT_EQ(com::InvokeMethod(mgr, 8, {}, &v), S_OK);  // NumberOfEvents
  EXPECT_EQ(v.i4(), 1);
  EXPECT_EQ(com::InvokeGet(mgr, 7, &v, {Variant::I4(5)}), DISP_E_BADINDEX);
  EXPECT_EQ(com::InvokeMethod(ev.get(), 4), S_OK);  // Acknowledge
  EXPECT_EQ(com::InvokeMethod(ev.get(), 2), S_OK);  // End
  // Begin, Acknowledge and End give two lines each, so the property puts made through Invoke added
  // none.
  EXPECT_EQ(sink->Take().size(), 6u);
}

}  // namespace
}  // namespace zem::events::test
