// The remote alarm clear with the real EventUnit on a real system database: ended alarms
// not yet acknowledged are acknowledged through the event manager (stored, Change fired)
// and noted once in tb_remediation; alarm class 2, signals 24 and 25, active and
// acknowledged alarms are left alone; without an event manager only the log line is left.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "common/interfaces/EventManager.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/SinkConnection.h"
#include "protocols/tls350/commands/RemoteAlarmClear.h"
#include "protocols/tls350/tests/ReportTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace zem::protocols::test {
namespace {

using zem::com::ComPtr;

// Runs ClearAlarmsRemotely on eight prepared alarms and checks the traces it leaves:
// alm_checkedout, the notes in tb_remediation, the Change events and the log. StartEvents creates
// and starts the event manager and connects a ChangeSink to it before the clear is run; TearDown
// undoes these steps in reverse. Events may arrive after the call has returned, so the sink stores
// them under a lock and the test waits for them. The second test does without StartEvents and
// expects the rows to stay as they were.
class ChangeSink final : public zem::com::Object<ChangeSink, _IEventManagerEvents> {
 public:
  // Keeps type and sourceId and drops the other arguments: alarm 2, with signal 11 on object 2,
  // becomes 11/2.
  HRESULT Change(std::int32_t type, std::int32_t, std::int32_t sourceId, std::int32_t, std::int32_t) override {
    std::lock_guard lock(mu_);
    changes_.push_back(std::to_string(type) + "/" + std::to_string(sourceId));
    return S_OK;
  }
  HRESULT Save(std::int32_t) override { return S_OK; }
  std::vector<std::string> Changes() {
    std::lock_guard lock(mu_);
    return changes_;
  }

 private:
  // Private, so that a sink lives by its reference count and cannot be put on the stack.
  ~ChangeSink() override = default;
  std::mutex mu_;
  std::vector<std::string> changes_;
};

class RemoteClearTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"EventUnit", "test_fake_report_requester", "test_fake_output_manager"}));
    // alm_id, state, class, signal, object id, acknowledged
    db_->Exec(
        "INSERT INTO tb_alarm (alm_id, alm_state, alm_class, alm_signal, alm_object, alm_objectid, alm_objectsubid, "
        "alm_occurs, alm_ends, alm_checkedout) VALUES "
        "(1, 2, 1, 10, 1, 1, 0, '2026-03-05 10:00:00', '2026-03-05 11:00:00', NULL), "
        "(2, 2, 3, 11, 1, 2, 0, '2026-03-05 10:00:00', '2026-03-05 11:00:00', NULL), "
        "(3, 2, 2, 12, 1, 3, 0, '2026-03-05 10:00:00', '2026-03-05 11:00:00', NULL), "
        "(4, 2, 1, 24, 1, 4, 0, '2026-03-05 10:00:00', '2026-03-05 11:00:00', NULL), "
        "(5, 2, 1, 25, 1, 5, 0, '2026-03-05 10:00:00', '2026-03-05 11:00:00', NULL), "
        "(6, 1, 1, 13, 1, 6, 0, '2026-03-05 10:00:00', NULL, NULL), "
        "(7, 2, 1, 14, 1, 7, 0, '2026-03-05 10:00:00', '2026-03-05 11:00:00', '2026-03-05 12:00:00'), "
        "(8, 2, 1, 15, 1, 8, 0, '2026-03-05 10:00:00', '2026-03-05 11:00:00', NULL)");
    // Alarm 8 was noted before (a clear whose acknowledgement did not come through).
    db_->Exec("INSERT INTO tb_remediation (rem_aid, rem_uid, rem_time, rem_info) VALUES (8, 1, '2026-03-04 09:00:00', "
              "'clear remotely by cmd 003')");
  }
  void TearDown() override {
    if (events_) {
      // The cookie is still 0 when no sink was connected, and then there is nothing to undo.
      if (sinkCookie_) zem::com::UnadviseSink(events_.get(), _IEventManagerEvents::kIid, sinkCookie_);
      events_->Stop(CMD_STOP);
      events_->Stop(CMD_FINI);
    }
    events_ = nullptr;
    ReportFixture::TearDown();
  }
  void StartEvents() {
    ASSERT_EQ(zem::com::CreateInstance<IEventManager>(kEventManagerProgId, &events_), S_OK);
    ASSERT_EQ(events_->Start(CMD_INIT), S_OK);
    ASSERT_EQ(events_->Start(CMD_START), S_OK);
    sink_ = ComPtr<ChangeSink>(new ChangeSink());
    ASSERT_EQ(zem::com::AdviseSink(events_.get(), sink_->Identity(), _IEventManagerEvents::kIid, &sinkCookie_), S_OK);
  }
  // Row 7 is acknowledged from the start, so its id is expected even when nothing was cleared.
  std::vector<std::string> Acknowledged() {
    std::vector<std::string> ids;
    for (int id = 1; id <= 8; ++id)
      if (db_->Scalar("SELECT alm_checkedout FROM tb_alarm WHERE alm_id = " + std::to_string(id))) ids.push_back(std::to_string(id));
    return ids;
  }
  std::string Notes() {
    // The inner ORDER BY hands the rows over sorted by alarm; with no rows group_concat gives
    // NULL, hence the value_or.
    return db_->Scalar("SELECT group_concat(rem_aid || ' ' || rem_uid || ' ' || rem_time || ' ' || rem_info, '; ') "
                       "FROM (SELECT * FROM tb_remediation ORDER BY rem_aid, rem_time)")
        .value_or("");
  }

  ComPtr<IEventManager> events_;
  ComPtr<ChangeSink> sink_;
  DWORD sinkCookie_ = 0;
};

TEST_F(RemoteClearTest, EndedUnacknowledgedAlarmsAreAcknowledgedAndNotedOnce) {
  StartEvents();
  // The false lifts the withholding, so the clear finds the running event manager; the other test
  // leaves the argument out to take it away.
  interfaces_->Withhold(kEventManagerProgId, false);
  MakeEngine("LCCK", false, kPexa2000Build);
  ClearAlarmsRemotely(engine_->Reports());
  EXPECT_EQ(Acknowledged(), (std::vector<std::string>{"1", "2", "7", "8"}));
  // The wait ends at three events; the comparison after it checks their order and that there is no
  // fourth so far.
  ASSERT_TRUE(zem::test::WaitUntil([&] { return sink_->Changes().size() >= 3; }));
  EXPECT_EQ(sink_->Changes(), (std::vector<std::string>{"10/1", "11/2", "15/8"}));
  // Alarms 1 and 2 are noted with the pinned time, while alarm 8 is acknowledged in this run but
  // keeps its one old note.
  const std::string noted = "1 1 2026-03-05 14:07:09 clear remotely by cmd 003; "
                            "2 1 2026-03-05 14:07:09 clear remotely by cmd 003; "
                            "8 1 2026-03-04 09:00:00 clear remotely by cmd 003";
  EXPECT_EQ(Notes(), noted);

  // Again: nothing is left to acknowledge and no note is added.
  clock_.SetUtc(FileTimeOf(2026, 3, 5, 14, 0, 0));
  // With the clock moved, a second note would carry another rem_time and change the text of
  // Notes().
  ClearAlarmsRemotely(engine_->Reports());
  EXPECT_EQ(Notes(), noted);
  // That no event comes cannot be waited for as a condition, so late ones get time to arrive
  // before the count.
  Settle();
  EXPECT_EQ(sink_->Changes().size(), 3u);
  EXPECT_TRUE(log_->TextsStartingWith("vrproto350: can not open").empty());
}

TEST_F(RemoteClearTest, WithoutTheEventManagerOnlyTheLogLineIsLeft) {
  interfaces_->Withhold(kEventManagerProgId);
  MakeEngine("LCCK", false, kPexa2000Build);
  ClearAlarmsRemotely(engine_->Reports());
  ASSERT_TRUE(Logged("vrproto350: can not open Event interface. error 80004005"));
  EXPECT_EQ(log_->PriorityOf("vrproto350: can not open Event interface. error 80004005"), LOG_PRI_WARNING);

  interfaces_->Revoke();  // no InterfaceManager either
  ClearAlarmsRemotely(engine_->Reports());
  // Expects one line from the second call and leaves its error code open, whereas the first call's
  // 80004005 (E_FAIL) is checked in full.
  ASSERT_TRUE(zem::test::WaitUntil(
      [&] { return log_->TextsStartingWith("vrproto350: can not open InterfaceManager. error ").size() == 1; }));
  EXPECT_EQ(Acknowledged(), (std::vector<std::string>{"7"}));
  EXPECT_EQ(Notes(), "8 1 2026-03-04 09:00:00 clear remotely by cmd 003");
}

}  // namespace
}  // namespace zem::protocols::test
