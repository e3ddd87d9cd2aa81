// The tables of the line leak detection on a temporary system.db through DataAccess. The
// DataAccess stand-in sits in front of the real one and fails the calls a test names.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "lld/LldConfigRows.h"
#include "lld/LldLeakTest.h"
#include "lld/LldLineData.h"
#include "lld/LldLineTable.h"
#include "lld/LldReports.h"
#include "lld/LldTestRestore.h"
#include "lld/LldTestRows.h"
#include "lld/tests/LldTestSupport.h"
#include "platform/com/ComPtr.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TestDatabase.h"

namespace zem::lld::test {
namespace {

using com::ComPtr;

// Checks how line leak detection data moves between the database and the objects that hold it in
// memory. A test inserts rows with plain SQL, runs a load or a write, and compares the entry in
// memory with the row read back by Scalar. Rows have to be in place before the load, because the
// tables show later SQL changes only after the next one. A rule set by Fail lies in a file and
// stays in force until it is replaced, so NoFailure must come before a call that should succeed
// again. The table objects of a test share one lock.
class Tables : public LldTest {
 protected:
  void SetUp() override {
    db_ = std::make_unique<zem::test::TestDatabase>(root_);
    // The stand-in last: it takes over the ProgIDs and reaches the real one by CLSID.
    ASSERT_TRUE(zem::test::RegisterModules(root_, {"DataAccess", "test_fake_failing_dataaccess"}));
    NoFailure();
  }
  void Fail(const std::string& rule) { root_.WriteFile("fail-dataaccess.txt", rule + "\n"); }
  // An empty file holds no rule, so the calls pass through to the real DataAccess.
  void NoFailure() { root_.WriteFile("fail-dataaccess.txt", ""); }
  void Exec(const std::string& sql) { db_->Exec(sql); }
  // An SQL NULL comes back as the text "NULL", which keeps it apart from 0 and from an empty
  // string.
  std::string Scalar(const std::string& sql) { return db_->Scalar(sql).value_or("NULL"); }

  void TwoLines() {
    Exec("INSERT INTO tb_stp (stp_id, stp_line, stp_tank, stp_probe) VALUES (1, 11, 3, 101), (2, 12, 4, 102),"
         " (5, 15, 5, 0)");
    Exec("INSERT INTO tb_lldetector (lld_id, lld_stp_settle, lld_stp_on, lld_stp_off, lld_margin,"
         " lld_stabilized_flow, lld_catastrophic_limit, lld_create_time, lld_fmalf_threshold, lld_visible, lld_mode)"
         " VALUES (1, 600, 900, 300, 0.5, 0.25, 30000, '2023-06-01 08:00:00', 27000, 'Y', 1),"
         " (2, 0, 0, 0, 1.0, 1.0, 0, NULL, NULL, 'N', 0), (5, 1, 1, 1, 1, 1, 1, NULL, NULL, 'Y', 1)");
  }

  std::shared_ptr<LldLock> lock_ = std::make_shared<LldLock>();
  std::unique_ptr<zem::test::TestDatabase> db_;
};

// Covers the join of tb_lldetector with tb_stp, the defaults for NULL columns and a second load
// over an already filled table.
TEST_F(Tables, LinesWithTheirPumpLineAndDefaults) {
  TwoLines();
  CLldLineTable lines(lock_);
  ASSERT_EQ(lines.LoadLines(), S_OK);
  ASSERT_EQ(lines.Count(), 2);  // line 5 has no sensor
  const LldLineConfig& a = lines.ById(1)->Config();
  EXPECT_EQ(a.vornLine, 11);
  EXPECT_EQ(a.sensorAddress, 101);
  EXPECT_EQ(a.tankId, 3);
  EXPECT_EQ(a.stpSettle, 600);
  EXPECT_EQ(a.stpOn, 900);
  EXPECT_EQ(a.stpOff, 300);
  EXPECT_EQ(a.margin, 0.5);
  EXPECT_EQ(a.stabilizedFlow, 0.25);
  EXPECT_EQ(a.catastrophicLimit, 30000);
  // Dates count in days: 45078 is 2023-06-01, and 08:00 adds 8 / 24 = 0.3333.
  EXPECT_NEAR(a.createTime.date, 45078.3333333, 1e-6);  // 2023-06-01 08:00
  // The creation time also gets a continue time, which has to lie before the present one because
  // the line was created in the past.
  EXPECT_LT(a.createTime.ct, GetClassContinueTime());
  // Defaults apply column by column: the given 27000 is kept while its NULL neighbours fall back.
  EXPECT_EQ(a.flowMeter.threshold, 27000);
  EXPECT_EQ(a.flowMeter.minValue, 1000);  // NULL: the default
  EXPECT_EQ(a.flowMeter.stableToMax, 0.9);
  EXPECT_TRUE(a.visible);
  EXPECT_TRUE(a.enabled);
  const LldLineConfig& b = lines.ById(2)->Config();
  EXPECT_FALSE(b.visible);
  EXPECT_FALSE(b.enabled);
  // A NULL creation time stays unset and does not turn into day 0.
  EXPECT_FALSE(b.createTime.IsSet());

  // A reload updates the remaining line in place and drops the vanished one.
  CLldLineItem* first = lines.ById(1);
  Exec("DELETE FROM tb_lldetector WHERE lld_id = 2; UPDATE tb_lldetector SET lld_margin = 2.5 WHERE lld_id = 1");
  ASSERT_EQ(lines.LoadLines(), S_OK);
  ASSERT_EQ(lines.Count(), 1);
  // The same pointer as before the reload: code that holds an item of a remaining line can keep
  // using it. The item of a dropped line has no such guarantee.
  EXPECT_EQ(lines.ById(1), first);
  EXPECT_EQ(first->Config().margin, 2.5);
}

// A row counts only if its object is 3, its test type 8 and its rate one of 5, 6 and 7. Each of
// the other rows breaks one of these conditions.
TEST_F(Tables, TestRowsAndLimitsTakeOnlyTheirKinds) {
  Exec("INSERT INTO tb_leakdetect (ldp_object, ldp_objectid, ldp_type, ldp_rate, ldp_howoften, ldp_noseldom,"
       " ldp_duration, ldp_flags, ldp_retest) VALUES"
       " (3, 1, 8, 5, 86400, 700000, 7200, 1, 4), (3, 1, 8, 6, 43200, 0, 0, 2, 5),"
       " (3, 1, 8, 8, 1, 1, 1, 1, 1),"   // an unknown kind
       " (3, 2, 8, 8, 1, 1, 1, 1, 1),"   // line 2 has only that
       " (1, 3, 8, 5, 1, 1, 1, 1, 1),"   // a tank's row
       " (3, 4, 7, 5, 1, 1, 1, 1, 1)");  // another test type
  Exec("INSERT INTO tb_leakdetectex (ldp_type, ldp_rate, ldp_threshold, ldp_delay_onactivity) VALUES"
       " (8, 5, 0.3, 200), (8, 7, 25000, 0), (7, 6, 9.0, 9)");
  CLldTestRowTable rows(lock_);
  CLldTestLimitTable limits(lock_);
  ASSERT_EQ(rows.LoadTestRows(), S_OK);
  ASSERT_EQ(limits.LoadTestLimits(), S_OK);

  const auto r5 = rows.Find(1, kTest01);
  ASSERT_TRUE(r5);
  EXPECT_EQ(r5->howOften, 86400);
  EXPECT_EQ(r5->noSeldom, 700000);
  EXPECT_EQ(r5->duration, 7200);
  EXPECT_EQ(r5->flags, 1);
  EXPECT_EQ(r5->retest, 4);
  ASSERT_TRUE(rows.Find(1, kTest02));
  EXPECT_EQ(rows.Find(1, kTest02)->howOften, 43200);
  EXPECT_FALSE(rows.Find(1, kTestCatastrophic));
  // The row with rate 8 exists in the database but was dropped at the load, so asking for it by
  // its number finds nothing either.
  EXPECT_FALSE(rows.Find(1, 8));
  EXPECT_FALSE(rows.Find(2, kTest01));
  EXPECT_FALSE(rows.Find(3, kTest01));
  EXPECT_FALSE(rows.Find(4, kTest01));

  ASSERT_TRUE(limits.Find(kTest01));
  EXPECT_EQ(limits.Find(kTest01)->threshold, 0.3);
  EXPECT_EQ(limits.Find(kTest01)->delayOnActivity, 200);
  EXPECT_EQ(limits.Find(kTestCatastrophic)->threshold, 25000);
  // The only limit row with rate 6 has the type 7, so its 9.0 must not appear as the limit of this
  // kind.
  EXPECT_FALSE(limits.Find(kTest02));

  // A line without rows keeps the defaults: the 0.2 gph no-test alarm after 1209601 s
  // and the 0.1 gph one after 15552001 s, no automatic test.
  ComPtr<CLldLeakTest> t02(new CLldLeakTest());
  t02->Init(kTest02);
  if (auto row = rows.Find(2, kTest02)) t02->ApplyConfig(*row);
  EXPECT_EQ(t02->RepeatPeriod(), 0);
  // 14 days and one second: 14 * 86400 + 1.
  EXPECT_EQ(t02->NoTestPeriod(), 1209601);
}

// Follows the rows of tb_lldata through adding, saving and deleting, with the database and the
// memory checked side by side.
TEST_F(Tables, LineDataRowsAreAddedSavedAndDeleted) {
  Exec("INSERT INTO tb_lldata (lld_id, lld_calibrate, lld_request) VALUES (2, 1.5, 0), (3, NULL, 16)");
  CLldLineData data(lock_);
  ASSERT_EQ(data.LoadLineData(), S_OK);
  ASSERT_TRUE(data.Find(3));
  EXPECT_EQ(data.Find(3)->request, 16);
  // NULL becomes NaN, so a line without a calibration differs from one calibrated to 0.
  EXPECT_TRUE(std::isnan(data.Find(3)->calibrate));

  ASSERT_EQ(data.Ensure(1), S_OK);
  // The second call finds the row already there and must succeed without adding another.
  ASSERT_EQ(data.Ensure(1), S_OK);
  EXPECT_EQ(Scalar("SELECT COUNT(*) FROM tb_lldata WHERE lld_id = 1"), "1");
  // Only the request is written: 0x130 is 304 in the database, and the calibration 1.5 of the same
  // row survives.
  ASSERT_EQ(data.Save(2, 0x130), S_OK);
  EXPECT_EQ(Scalar("SELECT lld_request FROM tb_lldata WHERE lld_id = 2"), "304");
  EXPECT_EQ(Scalar("SELECT lld_calibrate FROM tb_lldata WHERE lld_id = 2"), "1.5");
  EXPECT_EQ(data.Find(2)->request, 0x130);

  ASSERT_EQ(data.DeleteAllBut({1, 2}), S_OK);
  EXPECT_EQ(Scalar("SELECT group_concat(lld_id) FROM tb_lldata"), "1,2");
  EXPECT_FALSE(data.Find(3));
  ASSERT_EQ(data.Delete(1), S_OK);
  EXPECT_EQ(Scalar("SELECT group_concat(lld_id) FROM tb_lldata"), "2");
}

TEST_F(Tables, ErrorLimitAndOpenLineAlarms) {
  int limit = 0;
  ASSERT_EQ(LoadErrorLimit(&limit), S_OK);
  // With no row in tb_tnkmodule the call still succeeds and delivers the default 5.
  EXPECT_EQ(limit, 5);
  Exec("INSERT INTO tb_tnkmodule (tmd_probe_badlimit) VALUES (7), (9)");
  ASSERT_EQ(LoadErrorLimit(&limit), S_OK);
  // The rows 7 and 9 give 9, so the first row alone does not decide.
  EXPECT_EQ(limit, 9);

  Exec("INSERT INTO tb_alarm (alm_id, alm_state, alm_object, alm_objectid) VALUES (1, 1, 3, 4), (2, 2, 3, 5),"
       " (3, 0, 3, 6), (4, 1, 1, 7)");
  std::vector<LldAlarmRow> alarms;
  ASSERT_EQ(OpenLineAlarms(&alarms), S_OK);
  // Alarms 1 and 3 remain, with the states 1 and 0. Alarm 2 drops out by its state 2, alarm 4
  // because its object is 1 and not a line.
  ASSERT_EQ(alarms.size(), 2u);
  EXPECT_EQ(alarms[0].id, 1);
  EXPECT_EQ(alarms[0].lineId, 4);
  EXPECT_EQ(alarms[1].id, 3);
}

// Takes one report from creation to its end, then loads the cache anew as after a restart. The
// cache holds running reports only, so status 7 decides whether an entry is there.
TEST_F(Tables, ReportsAreCreatedCommittedAndClosed) {
  CLldReportCache cache(lock_);
  ASSERT_EQ(cache.Load(), S_OK);
  LldReport r;
  ASSERT_EQ(cache.Create(1, kTest02, &r), S_OK);
  ASSERT_GT(r.id, 0);
  const std::string where = " FROM tb_lleakreport WHERE rpt_id = " + std::to_string(r.id);
  EXPECT_EQ(Scalar("SELECT rpt_type || ',' || rpt_rate || ',' || rpt_leak_status || ',' || rpt_retest ||"
                   " ',' || rpt_lldid || ',' || rpt_occurs_ct || ',' || rpt_ends_ct" + where),
            "8,6,7,0,1,0,0");
  // Volume and end are NULL until there is a result; a 0 here would read as a measured value.
  EXPECT_EQ(Scalar("SELECT rpt_leak_volume" + where), "NULL");
  EXPECT_EQ(Scalar("SELECT rpt_ends" + where), "NULL");
  ASSERT_TRUE(cache.Find(1, kTest02));
  EXPECT_EQ(cache.Find(1, kTest02)->id, r.id);

  // Opened: start and threshold written, still running.
  r.occurs = NowStamp();
  r.threshold = 0.3785;
  // The status is still 7, so this commit updates the row and the cached entry and keeps the
  // report in the cache.
  ASSERT_EQ(cache.Commit(r), S_OK);
  EXPECT_EQ(Scalar("SELECT rpt_occurs" + where), "2024-01-05 12:00:00");
  EXPECT_EQ(Scalar("SELECT rpt_occurs_ct" + where), std::to_string(r.occurs.ct.Value()));
  EXPECT_EQ(cache.Find(1, kTest02)->threshold, 0.3785);

  // Finished: the row is complete and leaves the cache.
  AdvanceS(3600);
  r.ends = NowStamp();
  // Leaving status 7 is what makes the next commit drop the report from the cache.
  r.status = 0;
  r.volume = 0.12;
  ASSERT_EQ(cache.Commit(r), S_OK);
  EXPECT_EQ(Scalar("SELECT rpt_leak_status || ',' || rpt_leak_volume || ',' || rpt_ends" + where),
            "0,0.12,2024-01-05 13:00:00");
  EXPECT_EQ(Scalar("SELECT rpt_ends_ct" + where), std::to_string(r.ends.ct.Value()));
  EXPECT_FALSE(cache.Find(1, kTest02));

  // After a restart a report left running is in the cache again; running reports of
  // lines that no longer exist are closed as aborted.
  Exec("INSERT INTO tb_lleakreport (rpt_lldid, rpt_type, rpt_rate, rpt_leak_status, rpt_occurs, rpt_occurs_ct,"
       " rpt_ends_ct) VALUES (1, 8, 5, 7, '2024-01-05 11:00:00', 5, 0), (9, 8, 7, 7, '2024-01-05 11:00:00', 5, 0),"
       " (9, 3, 7, 7, NULL, 0, 0)");
  ASSERT_EQ(cache.Load(), S_OK);
  // The two running rows of type 8 are loaded. The row of type 3 is not a line test, and the
  // report finished above no longer has status 7.
  EXPECT_EQ(cache.Count(), 2);
  ASSERT_TRUE(cache.Find(1, kTest01));
  ASSERT_EQ(cache.CloseReportsOfRemovedLines({1, 2}), S_OK);
  EXPECT_EQ(Scalar("SELECT rpt_leak_status || ',' || rpt_ends FROM tb_lleakreport WHERE rpt_lldid = 9 AND"
                   " rpt_type = 8"),
            "6,2024-01-05 13:00:00");
  EXPECT_EQ(Scalar("SELECT rpt_leak_status FROM tb_lleakreport WHERE rpt_lldid = 9 AND rpt_type = 3"), "7");
  EXPECT_EQ(Scalar("SELECT rpt_leak_status FROM tb_lleakreport WHERE rpt_lldid = 1 AND rpt_rate = 5"), "7");
  EXPECT_EQ(cache.Count(), 1);
}

TEST_F(Tables, LatestReportByModeAndRestoredResults) {
  // Reports 6, 7 and 8 are the newest, but differ in rate, line or type and must not win. Report 3
  // is older than report 2 despite its higher id, so ordering by id would give a wrong answer.
  Exec("INSERT INTO tb_lleakreport (rpt_id, rpt_lldid, rpt_type, rpt_rate, rpt_leak_status, rpt_leak_volume,"
       " rpt_retest, rpt_occurs, rpt_occurs_ct) VALUES"
       " (1, 1, 8, 5, 0, 0.10, 7, '2024-01-01 10:00:00', 100),"
       " (2, 1, 8, 5, 0, 0.12, 7, '2024-01-03 10:00:00', 300),"
       " (3, 1, 8, 5, 1, 0.40, 7, '2024-01-02 10:00:00', 200),"
       " (4, 1, 8, 5, 21, NULL, 7, '2024-01-04 09:00:00', 390),"
       " (5, 1, 8, 5, 7, NULL, 7, '2024-01-04 10:00:00', 400),"
       " (6, 1, 8, 6, 0, 0.05, 7, '2024-01-05 10:00:00', 500),"
       " (7, 2, 8, 5, 0, 0.05, 7, '2024-01-05 10:00:00', 500),"
       " (8, 1, 3, 5, 0, 0.05, 7, '2024-01-05 10:00:00', 500)");
  // Among reports 1 to 5 the highest continue time wins within each mode: any and running give 5
  // (400), ended otherwise gives 4 with status 21 (390), finished gives 2 (300, ahead of report 3
  // at 200), and passed gives 2 with status 0.
  struct Case {
    int mode, expected;
  } cases[] = {{kReportAny, 5}, {kReportRunning, 5}, {kReportEndedOtherwise, 4}, {kReportFinished, 2},
               {kReportPassed, 2}};
  for (const Case& c : cases) {
    LldReport r;
    ASSERT_EQ(LatestReport(c.mode, 1, kTest01, &r), S_OK) << c.mode;
    EXPECT_EQ(r.id, c.expected) << c.mode;
  }
  LldReport r;
  // No matching report is a normal outcome and gives S_FALSE, while a mode outside the known ones
  // is an error. Callers must therefore compare with S_OK and not just test for success.
  EXPECT_EQ(LatestReport(kReportPassed, 1, kTestCatastrophic, &r), S_FALSE);
  EXPECT_EQ(LatestReport(5, 1, kTest01, &r), E_INVALIDARG);

  ASSERT_EQ(ReportById(3, &r), S_OK);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.volume, 0.40);
  EXPECT_EQ(r.occurs.ct.Value(), 200u);
  // Unlike LatestReport, a lookup by id treats a missing row as a failure.
  EXPECT_EQ(ReportById(99, &r), E_FAIL);
  // Sets the retest count of report 3 to 0 and leaves the 7 of report 2 alone.
  ASSERT_EQ(SetRetest(3), S_OK);
  EXPECT_EQ(Scalar("SELECT group_concat(rpt_retest) FROM tb_lleakreport WHERE rpt_id IN (2, 3)"), "7,0");

  // The last pass from the newest passed report, result and rate from the newest of any.
  ComPtr<CLldLeakTest> t(new CLldLeakTest());
  t->Init(kTest01);
  const LldStamp created = StampFromDate(44927.0);
  ASSERT_EQ(RestoreLastResults(*t, 1, created), S_OK);
  // Comes from report 2, the newest with status 0, although report 5 is newer.
  EXPECT_EQ(t->LastSuccessTime().ct.Value(), 300u);
  // Comes from report 5, which is still running and has no volume, hence the rate 0.0 below.
  EXPECT_EQ(t->Result(), kResultRunning);
  EXPECT_EQ(t->Rate(), 0.0);
  // Without a passed report the line's creation time counts as the last pass.
  ComPtr<CLldLeakTest> c(new CLldLeakTest());
  c->Init(kTestCatastrophic);
  ASSERT_EQ(RestoreLastResults(*c, 1, created), S_OK);
  EXPECT_EQ(c->LastSuccessTime().date, 44927.0);
  EXPECT_EQ(c->LastSuccessTime().ct, created.ct);
}

// Every load with a failing DataAccess call leaves what was loaded before; a cursor
// error in the middle of a walk fails the load and prunes nothing.
TEST_F(Tables, AFailingDataAccessCallLeavesTheTablesAsTheyWere) {
  TwoLines();
  Exec("INSERT INTO tb_leakdetect (ldp_object, ldp_objectid, ldp_type, ldp_rate, ldp_howoften) VALUES"
       " (3, 1, 8, 5, 100), (3, 2, 8, 5, 200)");
  Exec("INSERT INTO tb_leakdetectex (ldp_type, ldp_rate, ldp_threshold) VALUES (8, 5, 0.3), (8, 6, 0.4)");
  Exec("INSERT INTO tb_lldata (lld_id, lld_request) VALUES (1, 0), (2, 0)");
  Exec("INSERT INTO tb_lleakreport (rpt_lldid, rpt_type, rpt_rate, rpt_leak_status) VALUES (1, 8, 5, 7),"
       " (2, 8, 5, 7)");
  Exec("INSERT INTO tb_tnkmodule (tmd_probe_badlimit) VALUES (7)");
  CLldLineTable lines(lock_);
  CLldTestRowTable rows(lock_);
  CLldTestLimitTable limits(lock_);
  CLldLineData data(lock_);
  CLldReportCache cache(lock_);
  int limit = 0;
  // These loads run without a rule and set the content that has to survive the failures: two
  // entries per table, margin 0.5 and limit 7.
  ASSERT_EQ(lines.LoadLines(), S_OK);
  ASSERT_EQ(rows.LoadTestRows(), S_OK);
  ASSERT_EQ(limits.LoadTestLimits(), S_OK);
  ASSERT_EQ(data.LoadLineData(), S_OK);
  ASSERT_EQ(cache.Load(), S_OK);
  ASSERT_EQ(LoadErrorLimit(&limit), S_OK);

  // Every table loses its second row (and line 1 changes its margin); the loads then fail
  // before or within the walk.
  Exec("DELETE FROM tb_lldetector WHERE lld_id = 2; UPDATE tb_lldetector SET lld_margin = 2.5 WHERE lld_id = 1;"
       " DELETE FROM tb_leakdetect WHERE ldp_objectid = 2;"
       " DELETE FROM tb_leakdetectex WHERE ldp_rate = 6; DELETE FROM tb_lldata WHERE lld_id = 2;"
       " DELETE FROM tb_lleakreport WHERE rpt_lldid = 2; UPDATE tb_tnkmodule SET tmd_probe_badlimit = 9");
  // The rounds follow each other without a good load in between, so the first content has to
  // outlast all four failures.
  for (const char* rule : {"Execute 0 0x80004005", "MoveNext 1 0x80004005", "MoveFirst 0 0x80004005",
                           "Open 0 0x80004005"}) {
    SCOPED_TRACE(rule);
    Fail(rule);
    EXPECT_TRUE(FAILED(lines.LoadLines()));
    // Still two lines although the database has only one left: pruning has to wait until the whole
    // walk has succeeded.
    EXPECT_EQ(lines.Count(), 2);
    EXPECT_EQ(lines.ById(1)->Config().margin, 0.5);  // not refreshed by the rows read before the failure
    EXPECT_TRUE(FAILED(rows.LoadTestRows()));
    EXPECT_TRUE(rows.Find(2, kTest01));
    EXPECT_TRUE(FAILED(limits.LoadTestLimits()));
    EXPECT_TRUE(limits.Find(kTest02));
    EXPECT_TRUE(FAILED(data.LoadLineData()));
    EXPECT_TRUE(data.Find(2));
    EXPECT_TRUE(FAILED(cache.Load()));
    EXPECT_EQ(cache.Count(), 2);
    EXPECT_TRUE(FAILED(LoadErrorLimit(&limit)));
    // The output keeps its 7; neither the 9 now in the table nor the default 5 may be stored when
    // the call fails.
    EXPECT_EQ(limit, 7);
  }

  // A report that cannot be written stays in the cache as it was.
  Fail("Update 0 0x80004005");
  // Works on a copy, so the status 0 set next reaches the cache only through a successful Commit.
  LldReport r = *cache.Find(1, kTest01);
  r.status = 0;
  EXPECT_TRUE(FAILED(cache.Commit(r)));
  ASSERT_TRUE(cache.Find(1, kTest01));
  EXPECT_EQ(cache.Find(1, kTest01)->status, 7);
  // The same rule is still in force. The request in memory must stay 0, or it would differ from
  // the row that was not written.
  EXPECT_TRUE(FAILED(data.Save(1, 0x10)));
  EXPECT_EQ(data.Find(1)->request, 0);
  // A row that could not be added must not appear in memory either, or a later Ensure could take
  // it for present.
  EXPECT_TRUE(FAILED(data.Ensure(5)));
  EXPECT_FALSE(data.Find(5));

  NoFailure();
  // The same objects recover without being rebuilt: the first good load drops the second line, and
  // the cache goes from two reports to one.
  ASSERT_EQ(lines.LoadLines(), S_OK);
  EXPECT_EQ(lines.Count(), 1);
  ASSERT_EQ(cache.Load(), S_OK);
  EXPECT_EQ(cache.Count(), 1);
}

}  // namespace
}  // namespace zem::lld::test
