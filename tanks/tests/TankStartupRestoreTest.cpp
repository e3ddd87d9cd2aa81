// The start-up restore over a real system database and the real EventUnit: the rows of
// tanks that do not continue from their state are ended, closed or marked, the others
// stay; the failure rules; the delivery and statistical-test row operations; the
// density-meter event slots.
#include <gtest/gtest.h>

#include <fstream>

#include "common/interfaces/EventManager.h"
#include "common/interfaces/ModuleControl.h"
#include "platform/com/Activation.h"
#include "platform/os/Clock.h"
#include "platform/time/OleDate.h"
#include "tanks/TankCalcFile.h"
#include "tanks/TankStartupRestore.h"
#include "tanks/tests/TankTestSupport.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TestDatabase.h"

namespace zem::tanks::test {
namespace {

// Puts alarm, delivery and leak test rows into a test database, runs the restore functions on them
// and reads the rows back as text. The real event unit takes part only in tests that call
// StartEventUnit; the others show what happens without an event manager. The clock is set by hand
// and stands still during a call, so the end times written to the rows can be compared exactly.
// The derived fixture further down adds one tank with density meters and follows its events from
// raising to ending, including their state file.
class TankStartupRestoreTest : public TankFixture {
 protected:
  void SetUp() override {
    TankFixture::SetUp();
    // The tank state files are looked for in this directory, so it has to exist before a test
    // saves one.
    root_->MakeDir("Disk/ZEM/Tmp");
    db_ = std::make_unique<zem::test::TestDatabase>(*root_);
    // Only the data access is registered here. An event manager must stay unavailable until a test
    // asks for it.
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess"}));
  }
  // Takes things down in reverse: the event unit is stopped with CMD_STOP and CMD_FINI and
  // released while its database still exists, then the database goes, and the base fixture comes
  // last.
  void TearDown() override {
    if (events_) {
      ComPtr<IModuleControl> control;
      if (SUCCEEDED(events_.As(&control))) {
        control->Stop(CMD_STOP);
        control->Stop(CMD_FINI);
      }
      events_ = nullptr;
    }
    db_.reset();
    TankFixture::TearDown();
  }
  // Registers and starts the real event unit, CMD_INIT before CMD_START. A failed ASSERT leaves
  // just this helper and not the calling test.
  void StartEventUnit() {
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess", "EventUnit"}));
    IEventManager::Describe();
    ASSERT_EQ(com::CreateInstance<IEventManager>(kEventManagerProgId, &events_), S_OK);
    ComPtr<IModuleControl> control;
    ASSERT_EQ(events_.As(&control), S_OK);
    ASSERT_EQ(control->Start(CMD_INIT), S_OK);
    ASSERT_EQ(control->Start(CMD_START), S_OK);
  }
  // Swaps in a data access that fails as told by a rules file in the root directory. The caller
  // removes the file again, since it would outlast the case.
  void FailDataAccess(const std::string& rules) {
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess", "test_fake_failing_dataaccess"}));
    std::ofstream(root_->path() / "fail-dataaccess.txt") << rules;
  }
  // Inserts an open alarm, state 1. Object 1 stands for a tank and 2 for a sensor, and the type
  // goes into alm_signal.
  void Alarm(int id, int object, int tank, int type = 18) const {
    db_->Exec("INSERT INTO tb_alarm (alm_id, alm_state, alm_class, alm_signal, alm_object, alm_objectid, "
              "alm_objectsubid, alm_occurs_ct, alm_occurs) VALUES (" + std::to_string(id) + ", 1, 1, " +
              std::to_string(type) + ", " + std::to_string(object) + ", " + std::to_string(tank) +
              ", 0, 5, '2026-01-01 00:00:00')");
  }
  // Rows that share a dryid belong to one delivery over several tanks. The fixed end count of 77
  // shows later whether closing a row kept its end time or wrote a new one.
  void Delivery(int id, int dryid, int tank, int state) const {
    db_->Exec("INSERT INTO tb_delivery (dry_id, dry_dryid, dry_tankid, dry_state, dry_ends, dry_ends_ct) VALUES (" +
              std::to_string(id) + ", " + std::to_string(dryid) + ", " + std::to_string(tank) + ", " +
              std::to_string(state) + ", '2026-01-01 00:00:00', 77)");
  }
  // The end values follow from the id, so a result can be traced to its row: id 2 ends on
  // 2026-02-03 with count 1002. The remainder of 9 keeps the day a single digit from 1 to 9.
  void LeakTest(int id, int tank, int type, int status, const std::string& occurs = "2026-01-01 00:00:00") const {
    db_->Exec("INSERT INTO tb_tleakreport (rpt_id, rpt_tankid, rpt_type, rpt_leak_status, rpt_occurs, rpt_ends, "
              "rpt_ends_ct) VALUES (" + std::to_string(id) + ", " + std::to_string(tank) + ", " + std::to_string(type) +
              ", " + std::to_string(status) + ", '" + occurs + "', '2026-02-0" + std::to_string(id % 9 + 1) +
              " 10:00:00', " + std::to_string(1000 + id) + ")");
  }
  std::string Row(const std::string& table, const std::string& columns, const std::string& where) const {
    return db_->Scalar("SELECT " + columns + " FROM " + table + " WHERE " + where).value_or("<none>");
  }
  // The manager's first tank (after CMD_INIT) with a density meter in slot 0 and an open wrong-density event
  // kept for a meter that the set-up no longer has.
  CTank& TankWithOrphanEvent(CTankManager& m) {
    CTankManager::TankListLock lock(m);
    CTank& t = m.TankAt(0);
    t.SetMeterAddress(0, 0x570001);
    // Event id and meter address belong together as a pair: the address tells later whose event it
    // is. 0x570009 is in no slot, which makes the pair an orphan.
    t.Calculated().SetWrongDensityEventId(1, 55);
    t.Calculated().SetWrongDensityAddress(1, 0x570009);
    return t;
  }

  // Must be declared before source_, which is built on it and has to be destroyed first.
  zem::os::ManualClock clock_;
  zem::os::ScopedClockSource source_{clock_};
  std::unique_ptr<zem::test::TestDatabase> db_;
  // Null until StartEventUnit has run, which is what TearDown tests. It hides the member of the
  // same name inherited from TankFixture.
  ComPtr<IEventManager> events_;
};

// Each row differs from a row that must change in one point, such as tank, object, type or state,
// so a condition missing from the restore would show up as a wrong row.
TEST_F(TankStartupRestoreTest, TheRowsOfUnlistedTanksAreClosedAndTheOthersStay) {
  StartEventUnit();
  Alarm(1, 1, 1);       // listed tank 1
  Alarm(2, 1, 2);       // unlisted tank 2
  Alarm(3, 1, 9, 27);   // a tank whose row is gone, raised by anyone
  Alarm(4, 2, 2);       // a sensor 2, not a tank
  Delivery(10, 10, 1, 1);
  Delivery(11, 11, 2, 1);
  Delivery(12, 12, 2, 2);  // provisionally ended
  Delivery(13, 13, 2, 3);  // closed already
  LeakTest(20, 1, 1, 7);
  LeakTest(21, 2, 1, 7);
  LeakTest(22, 2, 2, 7);
  LeakTest(23, 2, 3, 7);   // statistical
  LeakTest(24, 2, 4, 7);   // a line test
  LeakTest(25, 2, 1, 0);   // ended

  CTankManager& m = Manager();
  // Read before the restore. The clock does not move in between, so this is the very time the
  // restore writes as the end.
  const ZEMTIME_CZEMTIME at = GetClassZEMTime();
  StartupRestore(m, {1, 3});
  const std::string restart = std::to_string(at.system.Value());

  EXPECT_EQ(Row("tb_alarm", "alm_state", "alm_id = 1"), "1");
  for (const char* id : {"2", "3"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Row("tb_alarm", "alm_state || ',' || alm_status || ',' || alm_ends_ct", std::string("alm_id = ") + id),
              "2,1," + restart);
  }
  EXPECT_EQ(Row("tb_alarm", "alm_state", "alm_id = 4"), "1");

  EXPECT_EQ(Row("tb_delivery", "dry_state || ',' || dry_ends_ct", "dry_id = 10"), "1,77");
  // An open delivery goes from state 1 to 0 and gets the restart as its end.
  EXPECT_EQ(Row("tb_delivery", "dry_state || ',' || dry_ends_ct", "dry_id = 11"), "0," + restart);
  // A provisionally ended one goes from 2 to 3 and keeps the end it already had, in both end
  // columns.
  EXPECT_EQ(Row("tb_delivery", "dry_state || ',' || dry_ends_ct || ',' || dry_ends", "dry_id = 12"),
            "3,77,2026-01-01 00:00:00");
  EXPECT_EQ(Row("tb_delivery", "dry_state || ',' || dry_ends_ct", "dry_id = 13"), "3,77");
  EXPECT_NE(Row("tb_delivery", "dry_ends", "dry_id = 11"), "2026-01-01 00:00:00");

  EXPECT_EQ(Row("tb_tleakreport", "rpt_leak_status", "rpt_id = 20"), "7");
  // Leak tests of types 1 and 2 go from status 7 to 6 and end at the restart.
  EXPECT_EQ(Row("tb_tleakreport", "rpt_leak_status || ',' || rpt_ends_ct", "rpt_id = 21"), "6," + restart);
  EXPECT_EQ(Row("tb_tleakreport", "rpt_leak_status || ',' || rpt_ends_ct", "rpt_id = 22"), "6," + restart);
  for (const char* id : {"23", "24"}) EXPECT_EQ(Row("tb_tleakreport", "rpt_leak_status", std::string("rpt_id = ") + id), "7");
  // An ended test keeps its own end count, 1000 + 25.
  EXPECT_EQ(Row("tb_tleakreport", "rpt_leak_status || ',' || rpt_ends_ct", "rpt_id = 25"), "0,1025");

  // An empty list closes every open tank row.
  Delivery(14, 14, 1, 1);
  StartupRestore(m, {});
  EXPECT_EQ(Row("tb_delivery", "dry_state", "dry_id = 10"), "0");
  EXPECT_EQ(Row("tb_alarm", "alm_state", "alm_id = 1"), "2");
  SyncLog();
  EXPECT_TRUE(log_->TextsStartingWith("Tank ").empty());  // the restore writes no line of its own
}

// The cases show the order of the updates: open deliveries, then provisionally ended ones, then
// leak tests. If the second fails, row 11 is already closed while row 12 and the leak test stay as
// they were. If the database does not open, none of the three changes.
TEST_F(TankStartupRestoreTest, FailuresEndThePassesButTheDensityStepStillRuns) {
  struct Case {
    const char* name;
    std::string rules;
    const char* delivery11, *delivery12, *leakTest;
  };
  const std::vector<Case> cases = {
      {"no event manager", "", "0", "3", "6"},
      {"the second update fails", "Update 2 0x80004005", "0", "2", "7"},
      {"the database does not open", "Open 0 0x80004005", "1", "2", "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one database and reuse the same ids, so the rows of the case before have to
    // go first.
    db_->Exec("DELETE FROM tb_alarm; DELETE FROM tb_delivery; DELETE FROM tb_tleakreport;");
    Alarm(1, 1, 2);
    Delivery(11, 11, 2, 1);
    Delivery(12, 12, 2, 2);
    LeakTest(21, 2, 1, 7);
    if (!c.rules.empty()) FailDataAccess(c.rules);
    CTankManager& m = Manager({{1, 0x561010}});
    ASSERT_EQ(m.Start(CMD_INIT), S_OK);
    CTank& tank = TankWithOrphanEvent(m);
    const std::filesystem::path state = CalcFilePath("\\Disk\\ZEM\\Tmp", 1, false);
    // The file must be absent before the restore. Otherwise its existence afterwards would not
    // prove that this run saved the state.
    std::filesystem::remove(state);
    StartupRestore(m, {1});
    // Alarms are ended through the event manager. None is registered in these cases, so the row
    // stays open even when the database works.
    EXPECT_EQ(Row("tb_alarm", "alm_state", "alm_id = 1"), "1");
    EXPECT_EQ(Row("tb_delivery", "dry_state", "dry_id = 11"), c.delivery11);
    EXPECT_EQ(Row("tb_delivery", "dry_state", "dry_id = 12"), c.delivery12);
    EXPECT_EQ(Row("tb_tleakreport", "rpt_leak_status", "rpt_id = 21"), c.leakTest);
    // The orphan's end found no event manager: forgotten, and the state saved.
    EXPECT_EQ(tank.Calculated().WrongDensityEventId(1), 0);
    EXPECT_TRUE(std::filesystem::exists(state));
    std::filesystem::remove(root_->path() / "fail-dataaccess.txt");
  }
}

// The tank only selects the deliveries; closing then covers every row with the same dryid. Row 11
// belongs to tank 2 but closes with tank 1's delivery 10, while tank 2's own delivery 12 stays
// open.
TEST_F(TankStartupRestoreTest, CloseOpenDeliveriesClosesEveryRowOfTheTanksOpenDeliveries) {
  Delivery(10, 10, 1, 2);  // a manifold delivery of tanks 1 and 2
  Delivery(11, 10, 2, 2);
  Delivery(12, 12, 2, 1);  // tank 2 alone
  Delivery(13, 13, 1, 3);  // tank 1, closed long ago
  // With false the rows get state 3 and keep their end time.
  CloseOpenDeliveries(1, false);
  for (const char* id : {"10", "11"})
    EXPECT_EQ(Row("tb_delivery", "dry_state || ',' || dry_ends_ct", std::string("dry_id = ") + id), "3,77");
  EXPECT_EQ(Row("tb_delivery", "dry_state", "dry_id = 12"), "1");
  EXPECT_EQ(Row("tb_delivery", "dry_state", "dry_id = 13"), "3");
  SyncLog();
  EXPECT_EQ(log_->TextsStartingWith("Tank 1 - close delivery "),
            (std::vector<std::string>{"Tank 1 - close delivery 10", "Tank 1 - close delivery 11"}));
  EXPECT_EQ(log_->PriorityOf("Tank 1 - close delivery 10"), 5);

  // Opens both rows of the shared delivery again, so that it can be reached from the other tank.
  db_->Exec("UPDATE tb_delivery SET dry_state = 2 WHERE dry_dryid = 10");
  clock_.AdvanceMs(60000);
  const std::string now = std::to_string(GetClassZEMTime().system.Value());
  // With true the rows get state 0 and the current time as their end. Tank 2 leads to delivery 10
  // through row 11 and to its own delivery 12. Row 13 is closed already and stays out.
  CloseOpenDeliveries(2, true);
  for (const char* id : {"10", "11", "12"})
    EXPECT_EQ(Row("tb_delivery", "dry_state || ',' || dry_ends_ct", std::string("dry_id = ") + id), "0," + now);
  EXPECT_EQ(Row("tb_delivery", "dry_state", "dry_id = 13"), "3");
}

// Row 2 is the answer, although rows 3, 4 and 5 all start later. Each of those misses one
// condition, the status, the type or the tank, so dropping any of the three would return a wrong
// row.
TEST_F(TankStartupRestoreTest, TheLatestPassedStatisticalTestByItsStart) {
  LeakTest(1, 1, 3, 0, "2026-03-01 08:00:00");
  LeakTest(2, 1, 3, 0, "2026-03-05 08:00:00");  // the newest passed
  LeakTest(3, 1, 3, 1, "2026-03-07 08:00:00");  // failed
  LeakTest(4, 1, 1, 0, "2026-03-08 08:00:00");  // a timed test
  LeakTest(5, 2, 3, 0, "2026-03-09 08:00:00");  // another tank
  LeakTestReportEnd found;
  // A value the row does not hold, so the 0 below must have been written by the call.
  found.status = 9;
  ASSERT_TRUE(ReadLatestPassedStatisticalTest(1, &found));
  EXPECT_EQ(found.status, 0u);
  EXPECT_EQ(found.ends.system.Value(), 1002u);
  zem::time::CalendarTime ends;
  ASSERT_TRUE(zem::time::FileTimeToCalendar(found.ends.user.Value(), &ends));
  EXPECT_EQ(ends.day, 3);  // '2026-02-03 10:00:00'
  EXPECT_EQ(ends.hour, 10);
  // The matching row exists here, yet without a place for the result the answer is false. Tank 3
  // below has no rows at all.
  EXPECT_FALSE(ReadLatestPassedStatisticalTest(1, nullptr));
  EXPECT_FALSE(ReadLatestPassedStatisticalTest(3, &found));
}

// One tank with id 4 and no manager, with meters 0x570001 to 0x570003 in slots 0 to 2 and slot 3
// left empty. The event unit runs for every test, so the alarm rows are real ones.
class TankDensityEventTest : public TankStartupRestoreTest {
 protected:
  void SetUp() override {
    TankStartupRestoreTest::SetUp();
    StartEventUnit();
    tank_ = ComPtr<CTank>(new CTank(4, 0x561010));
    tank_->Setup().serial = 7;
    for (int s = 0; s < 3; ++s) tank_->SetMeterAddress(s, 0x570001 + static_cast<std::uint32_t>(s));
    tank_->Initialize(4, nullptr);
  }
  void TearDown() override {
    // The tank is released before the base fixture stops the event unit and removes the database.
    tank_ = nullptr;
    TankStartupRestoreTest::TearDown();
  }
  // Reads columns of one alarm row. It hides the base fixture's Alarm, which inserts a row.
  std::string Alarm(std::int32_t id, const std::string& columns) const {
    return Row("tb_alarm", columns, "alm_id = " + std::to_string(id));
  }
  std::filesystem::path StateFile() const { return CalcFilePath("\\Disk\\ZEM\\Tmp", 4, false); }
  ComPtr<CTank> tank_;
};

// The first argument 1 raises the event of a slot and 2 ends it. Both save the tank's state, so
// the open event's id is also in the file.
TEST_F(TankDensityEventTest, RaiseAndEndOneSlotsEvent) {
  EXPECT_EQ(tank_->DensityMeterEvent(1, 3), -1);  // slot 3 has no meter
  ASSERT_EQ(tank_->DensityMeterEvent(1, 1), 0);
  const std::int32_t id = tank_->Calculated().WrongDensityEventId(1);
  ASSERT_NE(id, 0);
  EXPECT_EQ(tank_->Calculated().WrongDensityAddress(1), 0x570002u);
  // The alarm carries the tank id as its object id and the meter address as its sub id, which
  // tells the meters of one tank apart.
  EXPECT_EQ(Alarm(id, "alm_state || ',' || alm_class || ',' || alm_signal || ',' || alm_object || ',' || "
                      "alm_objectid || ',' || alm_objectsubid"),
            "1,10,35,1,4," + std::to_string(0x570002));
  EXPECT_TRUE(std::filesystem::exists(StateFile()));
  EXPECT_EQ(tank_->DensityMeterEvent(1, 1), 0);  // open already: nothing new
  EXPECT_EQ(tank_->Calculated().WrongDensityEventId(1), id);

  // Removed so that the check after the ending proves a second save and does not find the file of
  // the raise.
  std::filesystem::remove(StateFile());
  EXPECT_EQ(tank_->DensityMeterEvent(2, 1), 0);
  EXPECT_EQ(Alarm(id, "alm_state"), "2");
  EXPECT_EQ(tank_->Calculated().WrongDensityEventId(1), 0);
  EXPECT_EQ(tank_->Calculated().WrongDensityAddress(1), 0u);
  EXPECT_TRUE(std::filesystem::exists(StateFile()));
  SyncLog();
  // One line in spite of two raise calls: the repeated one wrote nothing.
  EXPECT_EQ(log_->Count("Densmeter 0x570002 is going down."), 1);
  EXPECT_EQ(log_->Count("Densmeter 0x570002 is going up."), 1);
}

// The set-up changed while events were open: slot 0's meter left (slot 0 now holds
// another), slot 1's meter moved to slot 2, slot 2's meter became the reference meter.
TEST_F(TankDensityEventTest, OrphansEndWithTheirOwnMeterAndTheOthersFollowTheirMeters) {
  // Raises one event per meter while the old set-up still holds, so each stored address is that of
  // the slot's first meter.
  for (int s = 0; s < 3; ++s) ASSERT_EQ(tank_->DensityMeterEvent(1, s), 0);
  const std::int32_t gone = tank_->Calculated().WrongDensityEventId(0);
  const std::int32_t moved = tank_->Calculated().WrongDensityEventId(1);
  const std::int32_t reference = tank_->Calculated().WrongDensityEventId(2);
  tank_->SetMeterAddress(0, 0x570077);
  tank_->SetMeterAddress(1, 0);
  tank_->SetMeterAddress(2, 0x570002);
  tank_->SetMeterAddress(kReferenceMeterSlot, 0x570003);
  // The counts below should cover only what closing and remapping log.
  log_->Clear();
  // Closing has to come before the remap. The remap drops a pair whose meter has no slot without
  // ending its event, so in the other order the alarm row would stay open with its id forgotten.
  tank_->CloseOrphanDensityEvents();
  tank_->RemapDensityEvents();
  // The event of 0x570003 is ended too, although that meter is still set up: as a reference meter
  // it no longer counts as the owner of an event slot.
  for (std::int32_t id : {gone, reference}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Alarm(id, "alm_state || ',' || alm_status"), "2,1");
  }
  EXPECT_EQ(Alarm(moved, "alm_state"), "1");
  const TankCalculatedState& c = tank_->Calculated();
  // The event follows its address 0x570002 from slot 1 to slot 2 and keeps its id, so the same
  // alarm row can still be ended later.
  EXPECT_EQ(c.WrongDensityEventId(2), moved);
  EXPECT_EQ(c.WrongDensityAddress(2), 0x570002u);
  for (int s : {0, 1, 3}) EXPECT_EQ(c.WrongDensityEventId(s), 0) << s;
  SyncLog();
  EXPECT_EQ(log_->Count("Densmeter 0x570001 is going up."), 1);  // the event's meter, not 0x570077
  EXPECT_EQ(log_->Count("Densmeter 0x570077 is going up."), 0);

  // A pair whose meter has no slot is dropped by the remap alone.
  tank_->Calculated().SetWrongDensityEventId(3, 99);
  tank_->Calculated().SetWrongDensityAddress(3, 0x570055);
  tank_->RemapDensityEvents();
  // The pair is looked for in all four slots, since a remap could also have moved it instead of
  // dropping it.
  for (int s = 0; s < 4; ++s) EXPECT_NE(tank_->Calculated().WrongDensityEventId(s), 99) << s;
}

}  // namespace
}  // namespace zem::tanks::test
