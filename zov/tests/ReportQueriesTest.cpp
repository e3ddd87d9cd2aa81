// The report queries on a real system.db: the newest report of a tank by filter, the
// newest timed test of a tank, and closing the running reports of tanks no longer tested.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/time/ZemTime.h"
#include "zov/LeakReportTable.h"
#include "zov/OrphanCleanup.h"
#include "zov/TimedTest.h"
#include "zov/tests/ZovTestSupport.h"

namespace zem::zov::test {
namespace {

class ReportQueriesTest : public ZovDatabaseTest {
 protected:
  static std::string Prefix(bool zov) { return zov ? "srp_" : "rpt_"; }
  static std::string Table(bool zov) { return zov ? "tb_sleakreport" : "tb_tleakreport"; }
  // A report; an end of 0 stays NULL (running). The DATE is written as its calendar text.
  void Report(bool zov, int id, int tank, int type, int status, double ends, long long endsCt = 0) {
    const std::string p = Prefix(zov);
    const std::string endText =
        ends > 0 ? "datetime(" + std::to_string(ends) + " + 2415018.5)" : std::string("NULL");
    Exec("INSERT INTO " + Table(zov) + " (" + p + "id, " + p + "tankid, " + p + "type, " + p + "rate, " + p +
         "leak_status, " + p + "ends, " + p + "ends_ct) VALUES (" + std::to_string(id) + ", " +
         std::to_string(tank) + ", " + std::to_string(type) + ", 2, " + std::to_string(status) + ", " + endText +
         ", " + std::to_string(endsCt) + ")");
  }
  std::string Column(bool zov, int id, const std::string& column) const {
    return Scalar("SELECT " + Prefix(zov) + column + " FROM " + Table(zov) + " WHERE " + Prefix(zov) +
                  "id = " + std::to_string(id));
  }
};

// Tank 5 has a running, a passed, a failed and an inconclusive report; tank 6 a later
// one, and the tank report table a later timed test of tank 5.
TEST_F(ReportQueriesTest, FindNewerTakesTheNewestReportOfTheFilter) {
  struct Case {
    int filter;
    int id;  // the report taken by a record after Reset, 0: none
  };
  const std::vector<Case> cases = {{0, 4}, {1, 0}, {2, 4}, {3, 3}, {4, 2}, {5, 0}, {-1, 0}};
  for (const bool zov : {false, true}) {
    Report(zov, 1, 5, 3, 7, 0);
    Report(zov, 2, 5, 3, 0, 45290.5);
    Report(zov, 3, 5, 3, 1, 45291.5);
    Report(zov, 4, 5, 3, 8, 45292.5);
    Report(zov, 5, 6, 3, 0, 45295.5);
    if (!zov) Report(zov, 6, 5, 1, 0, 45299.5);
    if (zov) Exec("UPDATE tb_sleakreport SET srp_reportid = srp_id + 100");
    CLeakReportTable table(zov);
    for (const Case& c : cases) {
      SCOPED_TRACE(Table(zov) + " filter " + std::to_string(c.filter));
      CLeakReport record(!zov);
      record.tankid = 5;
      EXPECT_EQ(table.FindNewer(c.filter, &record), c.id != 0);
      EXPECT_EQ(record.zovTable, zov);
      EXPECT_EQ(record.id, c.id);
      if (c.id == 0) continue;
      EXPECT_EQ(record.tankid, 5);
      EXPECT_EQ(record.endsDate, 45290.5 + (c.id - 2));
      EXPECT_EQ(record.reportid, zov ? c.id + 100 : 0);
    }

    // Against a record's own end: only a later report is taken.
    CLeakReport record(zov);
    record.tankid = 5;
    record.endsDate = 45291.5;
    EXPECT_TRUE(table.FindNewer(kAnyReport, &record));
    EXPECT_EQ(record.id, 4);
    EXPECT_FALSE(table.FindNewer(kAnyReport, &record));  // equal end: unchanged
    EXPECT_EQ(record.id, 4);
    record.Reset();
    record.tankid = 5;
    record.endsDate = 45293.0;
    EXPECT_FALSE(table.FindNewer(kAnyReport, &record));
    EXPECT_EQ(record.id, 0);
    EXPECT_FALSE(table.FindNewer(kAnyReport, nullptr));

    // A failed statement takes nothing.
    record.Reset();
    record.tankid = 5;
    Fail("Execute", 1);
    EXPECT_FALSE(table.FindNewer(kAnyReport, &record));
    EXPECT_EQ(record.id, 0);
    NoFailure();
  }
}

TEST_F(ReportQueriesTest, FindLastTimedTestTakesTheNewestVerdictOfATimedTest) {
  // Tank 3: a passed timed test, then two failed ones with the same end; later a timed
  // test without verdict and a statistical report, which never count. Tank 4: later still.
  Report(false, 1, 3, 1, 0, 45290.5, 1000);
  Report(false, 2, 3, 2, 1, 45291.5, 2000);
  Report(false, 3, 3, 2, 0, 45291.5, 3000);
  Report(false, 4, 3, 1, 8, 45298.5, 4000);
  Report(false, 5, 3, 3, 0, 45299.5, 5000);
  Report(false, 6, 4, 1, 0, 45300.5, 6000);

  TimedTestResult none{CZemTime(7), 0.0, 7};
  EXPECT_FALSE(FindLastTimedTest(9, &none));  // no timed test
  EXPECT_EQ(none.status, 7);
  EXPECT_EQ(none.time.Value(), 7u);
  EXPECT_FALSE(FindLastTimedTest(3, nullptr));

  TimedTestResult result{CZemTime(0), 0.0, 7};
  ASSERT_TRUE(FindLastTimedTest(3, &result));
  EXPECT_EQ(result.ends, 45291.5);
  // Both reports end alike: the walk takes each, so the result is one of them, whole.
  EXPECT_TRUE((result.status == 1 && result.time.Value() == 2000) || (result.status == 0 && result.time.Value() == 3000))
      << result.status << " " << result.time.Value();

  // A start value equal to the newest end is taken; a later one is kept.
  TimedTestResult equal{CZemTime(0), 45291.5, 7};
  EXPECT_TRUE(FindLastTimedTest(3, &equal));
  EXPECT_NE(equal.status, 7);
  TimedTestResult later{CZemTime(9), 45295.0, 7};
  EXPECT_TRUE(FindLastTimedTest(3, &later));
  EXPECT_EQ(later.status, 7);
  EXPECT_EQ(later.ends, 45295.0);
  EXPECT_EQ(later.time.Value(), 9u);

  TimedTestResult failed{CZemTime(0), 0.0, 7};
  Fail("Execute", 1);
  EXPECT_FALSE(FindLastTimedTest(3, &failed));
  EXPECT_EQ(failed.status, 7);
}

TEST_F(ReportQueriesTest, CloseOrphanedReportsEndsTheRunningReportsOfUnlistedTanks) {
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  for (const bool zov : {false, true}) {
    SCOPED_TRACE(Table(zov));
    Report(zov, 1, 1, 3, 7, 0);
    Report(zov, 2, 2, 3, 7, 0);
    Report(zov, 3, 2, 3, 0, 45290.5, 1000);
    Report(zov, 4, 3, 3, 7, 0);
    const char* statement = zov ? kOrphanZovReportStatement : kOrphanTankReportStatement;

    Fail("Execute", 1);
    EXPECT_EQ(CloseOrphanedReports(zov, kStatisticalReportType, statement, {1, 3}), kInjected);
    EXPECT_EQ(Column(zov, 2, "leak_status"), "7");
    NoFailure();

    ASSERT_EQ(CloseOrphanedReports(zov, kStatisticalReportType, statement, {1, 3}), S_OK);
    EXPECT_EQ(Column(zov, 2, "leak_status"), "6");
    EXPECT_EQ(Column(zov, 2, "ends_ct"), std::to_string(now.system.Value()));
    EXPECT_EQ(Scalar("SELECT julianday(" + Prefix(zov) + "ends) - 2415018.5 FROM " + Table(zov) + " WHERE " +
                     Prefix(zov) + "id = 2"),
              "45296.5");
    for (const int listed : {1, 4}) {
      EXPECT_EQ(Column(zov, listed, "leak_status"), "7");
      EXPECT_EQ(Column(zov, listed, "ends"), "NULL");
    }
    EXPECT_EQ(Column(zov, 3, "leak_status"), "0");
    EXPECT_EQ(Column(zov, 3, "ends_ct"), "1000");

    // An empty list: every running report. Each row is tried; a write that failed is
    // reported, and the row stays running for the next start.
    Fail("Update", 1);
    EXPECT_EQ(CloseOrphanedReports(zov, kStatisticalReportType, statement, {}), kInjected);
    EXPECT_EQ(Column(zov, 1, "leak_status"), "7");
    EXPECT_EQ(Column(zov, 4, "leak_status"), "6");
    NoFailure();
    ASSERT_EQ(CloseOrphanedReports(zov, kStatisticalReportType, statement, {}), S_OK);
    EXPECT_EQ(Scalar("SELECT group_concat(" + Prefix(zov) + "leak_status, ',') FROM (SELECT " + Prefix(zov) +
                     "leak_status FROM " + Table(zov) + " ORDER BY " + Prefix(zov) + "id)"),
              "6,6,0,6");
  }
}

}  // namespace
}  // namespace zem::zov::test
