// CMD_INIT's reconciliation with the real EventUnit on a real system.db: what the manager
// left running for tanks it no longer tests ends, what belongs to its tanks is taken over,
// and other modules' tank alarms are untouched.
#include <gtest/gtest.h>

#include "platform/time/ZemTime.h"
#include "zov/tests/ZovManagerTestSupport.h"

namespace zem::zov::test {
namespace {

class ZovReconcileTest : public ZovManagerTest {
 protected:
  int Raise(int type, int alarmClass, int tank) {
    ComPtr<IEvent> event;
    EXPECT_EQ(events_->Create(0, event.put()), S_OK);
    if (!event) return 0;
    event->put_Type(type);
    event->put_Class(alarmClass);
    event->put_SourceType(1);
    event->put_SourceId(tank);
    event->put_StartTimeSystem(static_cast<std::int64_t>(GetClassZEMTime().system.Value()));
    EXPECT_EQ(event->Begin(), S_OK);
    std::int32_t id = 0;
    event->get_Id(&id);
    return id;
  }
  std::string AlarmState(int id) const {
    return Scalar("SELECT alm_state FROM tb_alarm WHERE alm_id = " + std::to_string(id));
  }
  // A running report (status 7, no end) of the table.
  void RunningReport(bool zov, int id, int tank, int type = 3) {
    const std::string p = zov ? "srp_" : "rpt_";
    Exec(std::string("INSERT INTO ") + (zov ? "tb_sleakreport" : "tb_tleakreport") + " (" + p + "id, " + p +
         "tankid, " + p + "type, " + p + "rate, " + p + "leak_status) VALUES (" + std::to_string(id) + ", " +
         std::to_string(tank) + ", " + std::to_string(type) + ", 2, 7)");
  }
  std::string Report(bool zov, int id, const std::string& column) const {
    const std::string p = zov ? "srp_" : "rpt_";
    return Scalar("SELECT " + p + column + " FROM " + (zov ? "tb_sleakreport" : "tb_tleakreport") + " WHERE " + p +
                  "id = " + std::to_string(id));
  }
};

TEST_F(ZovReconcileTest, InitEndsWhatTanksNoLongerTestedLeftRunningAndTakesOverItsOwn) {
  AddTank({.id = 1});
  const int ownLeak = Raise(25, 4, 1);
  const int goneLeak = Raise(25, 4, 9);
  const int goneOverdue = Raise(26, 6, 9);
  const int otherModule = Raise(5, 4, 9);
  for (bool zov : {false, true}) {
    RunningReport(zov, 10, 1);
    RunningReport(zov, 11, 9);
    RunningReport(zov, 12, 9, 1);  // a timed test's report: not the manager's
  }

  ASSERT_EQ(Manager().Start(CMD_INIT), S_OK);
  EXPECT_EQ(AlarmState(ownLeak), "1");
  EXPECT_EQ(AlarmState(goneLeak), "2");
  EXPECT_EQ(AlarmState(goneOverdue), "2");
  EXPECT_EQ(AlarmState(otherModule), "1");
  for (bool zov : {false, true}) {
    SCOPED_TRACE(zov ? "tb_sleakreport" : "tb_tleakreport");
    EXPECT_EQ(Report(zov, 10, "leak_status"), "7");
    EXPECT_EQ(Report(zov, 11, "leak_status"), "6");
    EXPECT_NE(Report(zov, 11, "ends"), "NULL");
    EXPECT_EQ(Report(zov, 12, "leak_status"), "7");
  }
  // Tank 1's leak alarm continues from its open event instead of raising a second one.
  std::lock_guard lock(Manager().ManagerLock());
  ZovTankAlarm& leak = Manager().Tanks().ById(1)->Alarm(CZovTank::kLeak);
  EXPECT_EQ(leak.State(), AlarmBase::kActive);
  EXPECT_EQ(leak.EventId(), ownLeak);
}

TEST_F(ZovReconcileTest, ReloadEndsTheAlarmsOfATankThatLeftTheTable) {
  AddTank({.id = 1});
  AddTank({.id = 2});
  const int leak2 = Raise(25, 4, 2);
  InitAndPass();
  EXPECT_EQ(AlarmState(leak2), "1");
  Exec("DELETE FROM tb_tankex WHERE tnk_id = 2");
  ASSERT_EQ(Manager().Reload(), S_OK);
  EXPECT_EQ(AlarmState(leak2), "2");
  std::int32_t n = 0;
  ASSERT_EQ(Manager().NumberOfTanks(&n), S_OK);
  EXPECT_EQ(n, 1);
}

}  // namespace
}  // namespace zem::zov::test
