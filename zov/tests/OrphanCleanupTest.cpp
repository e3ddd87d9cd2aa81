// Ending the ZOV alarms of tanks the manager no longer tests, with the real EventUnit on
// a real system.db.
#include <gtest/gtest.h>

#include <string>

#include "common/interfaces/EventManager.h"
#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"
#include "platform/time/ZemTime.h"
#include "zov/OrphanCleanup.h"
#include "zov/tests/ZovTestSupport.h"

namespace zem::zov::test {
namespace {

using com::ComPtr;

class OrphanAlarmsTest : public ZovDatabaseTest {
 protected:
  void SetUp() override {
    Register({"EventUnit"});
    ASSERT_EQ(com::CreateInstance<IEventManager>(kEventManagerProgId, &events_), S_OK);
    ASSERT_EQ(events_->Start(CMD_INIT), S_OK);
  }
  void TearDown() override {
    if (events_) events_->Stop(CMD_FINI);
    events_ = nullptr;
  }
  // A begun alarm of the key and class; its id.
  int Raise(int signal, int alarmClass, int object, int objectId) {
    ComPtr<IEvent> event;
    EXPECT_EQ(events_->Create(0, event.put()), S_OK);
    if (!event) return 0;
    event->put_Type(signal);
    event->put_Class(alarmClass);
    event->put_SourceType(object);
    event->put_SourceId(objectId);
    EXPECT_EQ(event->Begin(), S_OK);
    std::int32_t id = 0;
    event->get_Id(&id);
    return id;
  }
  std::string Alarm(int id, const std::string& column) const {
    return Scalar("SELECT " + column + " FROM tb_alarm WHERE alm_id = " + std::to_string(id));
  }
  bool Ended(int id) const { return Alarm(id, "alm_state") == "2"; }

  ComPtr<IEventManager> events_;
};

TEST_F(OrphanAlarmsTest, OnlyTheManagersOwnAlarmsOfUnlistedTanksEnd) {
  const int listedLeak = Raise(25, 4, 1, 1);
  const int leak = Raise(25, 4, 1, 2);
  const int result = Raise(24, 4, 1, 2);
  const int code37 = Raise(37, 4, 1, 2);
  const int overdue = Raise(26, 6, 1, 2);
  const int otherModules = Raise(5, 4, 1, 2);   // another module's class-4 tank alarm
  const int lineAlarm = Raise(25, 4, 3, 2);     // not a tank
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();

  ASSERT_EQ(EndOrphanedAlarms(events_.get(), kTankAlarmObject, kOrphanAlarmStatement, {1}), S_OK);
  for (const int id : {leak, result, code37, overdue}) {
    SCOPED_TRACE("alarm " + std::to_string(id));
    EXPECT_TRUE(Ended(id));
    EXPECT_EQ(Alarm(id, "alm_status"), "1");
    EXPECT_EQ(Alarm(id, "alm_ends_ct"), std::to_string(now.system.Value()));
    EXPECT_EQ(Alarm(id, "julianday(alm_ends) - 2415018.5"), "45296.5");
  }
  for (const int id : {listedLeak, otherModules, lineAlarm}) EXPECT_FALSE(Ended(id)) << "alarm " << id;

  // An empty list: every one of the manager's tank alarms.
  ASSERT_EQ(EndOrphanedAlarms(events_.get(), kTankAlarmObject, kOrphanAlarmStatement, {}), S_OK);
  EXPECT_TRUE(Ended(listedLeak));
  EXPECT_FALSE(Ended(otherModules));
  EXPECT_FALSE(Ended(lineAlarm));
}

TEST_F(OrphanAlarmsTest, EndedEventsAndMissingPeersEndNothing) {
  const int ended = Raise(25, 4, 1, 2);
  {
    ComPtr<IEvent> event;
    ASSERT_EQ(events_->Create(ended, event.put()), S_OK);
    event->put_EndStatus(0);
    ASSERT_EQ(event->End(), S_OK);
  }
  const std::string endedAt = Alarm(ended, "alm_ends_ct");
  const int active = Raise(25, 4, 1, 2);
  clock_.Advance(60 * kZemTimeUnitsPerSecond);

  // A statement that also yields ended alarms: those are left as they are.
  ASSERT_EQ(EndOrphanedAlarms(events_.get(), kTankAlarmObject, "SELECT * FROM tb_alarm WHERE alm_object = 1", {}), S_OK);
  EXPECT_EQ(Alarm(ended, "alm_ends_ct"), endedAt);
  EXPECT_EQ(Alarm(ended, "alm_status"), "0");
  EXPECT_TRUE(Ended(active));

  // Without an event manager the statement runs (its failure is returned) and nothing ends.
  const int another = Raise(25, 4, 1, 3);
  EXPECT_EQ(EndOrphanedAlarms(nullptr, kTankAlarmObject, kOrphanAlarmStatement, {}), S_OK);
  EXPECT_FALSE(Ended(another));
  Fail("Execute", 1);
  EXPECT_EQ(EndOrphanedAlarms(nullptr, kTankAlarmObject, kOrphanAlarmStatement, {}), kInjected);
  EXPECT_EQ(EndOrphanedAlarms(events_.get(), kTankAlarmObject, kOrphanAlarmStatement, {}), kInjected);
  NoFailure();
  EXPECT_FALSE(Ended(another));
}

}  // namespace
}  // namespace zem::zov::test
