// The report statements on the real schema: every one prepares and runs, days and months
// of two years stay apart, and the alarm, tank alarm, delivery and line statements choose
// and order their rows as the reports need.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "protocols/tls350/TlsReportQueries.h"
#include "protocols/tests/FrameFixture.h"

namespace zem::protocols::test {
namespace {

// Fills in the date alone and leaves the time of day as CalendarTime sets it up; the tests use it
// as the day that bounds or selects a statement's rows.
zem::time::CalendarTime Day(int year, int month, int day) {
  zem::time::CalendarTime t;
  t.year = static_cast<std::uint16_t>(year);
  t.month = static_cast<std::uint16_t>(month);
  t.day = static_cast<std::uint16_t>(day);
  return t;
}

// Runs the statements on the fixture's database and turns one result column into a single string,
// so that one comparison checks both which rows come back and their order.
class ReportQueriesTest : public FrameFixture {
 protected:
  // The values of column over the statement's rows, in its order, comma-separated.
  std::string Rows(std::string statement, const std::string& column) {
    // The statement becomes a subquery in parentheses, where a closing semicolon would be a syntax
    // error.
    if (!statement.empty() && statement.back() == ';') statement.pop_back();
    // The outer SELECT adds no order, so the sequence seen is the one the inner statement
    // delivers. column may be any SQL expression over its rows. group_concat skips NULLs and gives
    // NULL for no rows, so an empty string means that nothing was selected.
    return db_->Scalar("SELECT group_concat(" + column + ", ',') FROM (" + statement + ")").value_or("");
  }
};

TEST_F(ReportQueriesTest, EveryStatementPreparesAndRunsOnTheSchema) {
  // The daily statements take an optional day, so each is run both without a bound and with one.
  const std::optional<zem::time::CalendarTime> none;
  const std::optional<zem::time::CalendarTime> day = Day(2026, 3, 5);
  const std::string statements[] = {
      SqlActiveAlarms(), SqlPriorityAlarmHistory(), SqlNonPriorityAlarmHistory(), SqlActiveAlarmList(),
      SqlTankAlarms(1), SqlSensorAlarms(2, 1), SqlEndedSensorAlarms(2), SqlDeliveries(1, 4), SqlLeakTests(1),
      SqlLeakTestsTypes12(1), SqlMonthlyPassedTests(1, 1), SqlLeakTestsByRate(2, 1), SqlPassedLeakTests(1),
      SqlPassedLeakTestsOtherRate(1, 1), SqlLineTestResults(1, 2), SqlLineMonthlyPasses(1, 2), SqlLinePasses(1, 2),
      SqlShiftReports(1, 1, 1, Day(2026, 3, 5)), SqlDailyTotals(5, none), SqlDailyTotals(5, day),
      SqlDailyBookTotals(5, none), SqlDailyBookTotals(5, day), SqlDailyVariances(5, none), SqlDailyVariances(5, day),
      SqlRecentDayReports(1), SqlMonthDailyTotals(5, true), SqlMonthDailyTotals(5, false),
      SqlMonthDailyBookTotals(5, true), SqlMonthDailyBookTotals(5, false), SqlMonthDailyVariances(5, true),
      SqlMonthDailyVariances(5, false), SqlMonthlyVariances(5), SqlWeekDailyBookTotals(5, true),
      SqlWeekDailyBookTotals(5, false), SqlWeeklyVariances(5, true), SqlWeeklyVariances(5, false),
      SqlLatestInventory(1, 1)};
  // This test inserts no rows of its own: it catches a misspelt table, column or clause, while the
  // choice of rows is left to the tests below. The statement is printed on failure, since the loop
  // alone would not tell which one broke.
  for (const std::string& statement : statements) EXPECT_NO_THROW(db_->Exec(statement)) << statement;
}

TEST_F(ReportQueriesTest, DaysAndMonthsOfTwoYearsStayApart) {
  // 2025-03-05 and 2026-03-05 are day 064 of their years, 2026-03-04 day 063.
  db_->Exec(
      "INSERT INTO tb_tank (tnk_id, tnk_serialize, tnk_productid) VALUES (1, 1, 5);"
      "INSERT INTO tb_treport (rpt_type, rpt_tankid, rpt_serialize, rpt_productid, rpt_period_bgn, rpt_period_end, "
      "rpt_prd_sale) VALUES "
      "(0, 1, 1, 5, '2025-03-05 06:00:00', '2025-03-06 06:00:00', 100), "
      "(0, 1, 1, 5, '2026-03-04 06:00:00', '2026-03-05 06:00:00', 20), "
      "(0, 1, 1, 5, '2026-03-05 06:00:00', '2026-03-06 06:00:00', 3), "
      "(1, 1, 1, 5, '2025-03-05 06:00:00', '2025-03-05 14:00:00', 0), "
      "(1, 1, 1, 5, '2026-03-05 14:00:00', '2026-03-05 22:00:00', 0), "
      "(1, 1, 1, 5, '2026-03-05 06:00:00', '2026-03-05 14:00:00', 0);"
      "INSERT INTO tb_tleakreport (rpt_id, rpt_tankid, rpt_rate, rpt_leak_status, rpt_occurs) VALUES "
      "(1, 1, 1, 0, '2025-03-10 02:00:00'), (2, 1, 1, 0, '2026-03-12 02:00:00'), (3, 1, 1, 0, '2026-03-20 02:00:00'), "
      "(4, 1, 1, 2, '2026-03-25 02:00:00');"
      "INSERT INTO tb_inventory (inv_id, inv_tankid, inv_serialize, inv_time) VALUES "
      "(1, 1, 1, '2025-03-05 23:00:00'), (2, 1, 1, '2026-03-05 08:00:00'), (3, 1, 1, '2026-03-05 09:00:00'), "
      "(4, 1, 1, '2026-03-04 09:00:00');"
      "INSERT INTO tb_lleakreport (rpt_lldid, rpt_type, rpt_rate, rpt_leak_status, rpt_ends) VALUES "
      "(2, 8, 1, 0, '2025-03-10 02:00:00'), (2, 8, 1, 0, '2026-03-20 02:00:00'), (2, 8, 1, 0, '2026-03-15 02:00:00'), "
      "(2, 8, 1, 1, '2026-02-15 02:00:00'), (2, 8, 2, 0, '2026-01-15 02:00:00');");
  // Newest day first by the full date. An order by day number alone would put 2025-03-05 beside
  // 2026-03-05, ahead of 2026-03-04.
  const std::string days = "2026-03-05 06:00:00,2026-03-04 06:00:00,2025-03-05 06:00:00";
  EXPECT_EQ(Rows(SqlDailyTotals(5, std::nullopt), "min_period_bgn"), days);
  // One sum for each date: 3, 20 and 100. Grouping by day of the year would merge the two rows of
  // day 064 into 103.
  EXPECT_EQ(Rows(SqlDailyTotals(5, std::nullopt), "ttl_prd_sale"), "3.0,20.0,100.0");
  EXPECT_EQ(Rows(SqlDailyBookTotals(5, std::nullopt), "min_period_bgn"), days);
  EXPECT_EQ(Rows(SqlDailyVariances(5, std::nullopt), "min_period_bgn"), days);
  // Up to a day: every earlier day, of any year.
  EXPECT_EQ(Rows(SqlDailyTotals(5, Day(2026, 3, 4)), "min_period_bgn"), "2026-03-04 06:00:00,2025-03-05 06:00:00");
  // The bound is day 365 of 2025. Compared by day number it would also admit days 063 and 064 of
  // 2026, so only the 2025 row may come back.
  EXPECT_EQ(Rows(SqlDailyVariances(5, Day(2025, 12, 31)), "min_period_bgn"), "2025-03-05 06:00:00");
  // The 14:00 shift was inserted before the 06:00 one, so this order comes from the statement. The
  // type 0 row of the same day also begins at 06:00 and must not appear as a third value.
  EXPECT_EQ(Rows(SqlShiftReports(1, 1, 1, Day(2026, 3, 5)), "rpt_period_bgn"), "2026-03-05 06:00:00,2026-03-05 14:00:00");
  // Rows exist for 5 March of two other years; the same month and day in 2024 must still find
  // nothing.
  EXPECT_EQ(Rows(SqlShiftReports(1, 1, 1, Day(2024, 3, 5)), "rpt_period_bgn"), "");
  // The newest passed test of each month, oldest month first.
  EXPECT_EQ(Rows(SqlMonthlyPassedTests(1, 1), "rpt_id"), "1,3");
  // Both readings of the newest date are returned, earlier first, not just the last one. Reading 1
  // has the same day number and a later hour but belongs to 2025, and reading 4 is from the day
  // before.
  EXPECT_EQ(Rows(SqlLatestInventory(1, 1), "inv_id"), "2,3");
  // One pass for each month, newest month first. March 2026 has passes on the 15th and the 20th
  // and gives the 15th, unlike the tank statement above, which picks the newest. The February row
  // failed and the January row has rate 2, so neither month appears.
  EXPECT_EQ(Rows(SqlLineMonthlyPasses(1, 2), "rpt_ends"), "2026-03-15 02:00:00,2025-03-10 02:00:00");
  // The same passes without the choice by month: both of March 2026 are kept.
  EXPECT_EQ(Rows(SqlLinePasses(1, 2), "rpt_ends"), "2026-03-20 02:00:00,2026-03-15 02:00:00,2025-03-10 02:00:00");
  // Failed tests count here, so the February row adds its 1 between the passes of 2026 and that of
  // 2025. Four values for five rows: the one of rate 2 stays out.
  EXPECT_EQ(Rows(SqlLineTestResults(1, 2), "rpt_leak_status"), "0,0,1,0");
}

// The statements take the current date from the database, so the rows are dated with SQLite's own
// now. The second row is a year older, and a match on the month or week number without the year
// could let it in.
TEST_F(ReportQueriesTest, ThisMonthAndWeekAreTakenFromNow) {
  db_->Exec("INSERT INTO tb_tank (tnk_id, tnk_serialize, tnk_productid) VALUES (1, 1, 5);"
            "INSERT INTO tb_treport (rpt_type, rpt_tankid, rpt_serialize, rpt_productid, rpt_period_bgn) VALUES "
            "(0, 1, 1, 5, datetime('now')), (0, 1, 1, 5, datetime('now', '-1 year'));");
  // Read back from the row instead of computed again, because a second call to now could fall in a
  // later second. If the row were missing, "?" would match neither a date nor an empty result.
  const std::string now = db_->Scalar("SELECT rpt_period_bgn FROM tb_treport WHERE rpt_id = 1").value_or("?");
  EXPECT_EQ(Rows(SqlMonthDailyTotals(5, true), "min_period_bgn"), now);
  EXPECT_EQ(Rows(SqlMonthDailyBookTotals(5, true), "min_period_bgn"), now);
  EXPECT_EQ(Rows(SqlMonthDailyVariances(5, true), "min_period_bgn"), now);
  EXPECT_EQ(Rows(SqlMonthlyVariances(5), "min_period_bgn"), now);
  EXPECT_EQ(Rows(SqlWeekDailyBookTotals(5, true), "min_period_bgn"), now);
  EXPECT_EQ(Rows(SqlWeeklyVariances(5, true), "min_period_bgn"), now);
  // With false the statement looks at another week than the current one, and neither row lies in
  // it.
  EXPECT_EQ(Rows(SqlWeekDailyBookTotals(5, false), "min_period_bgn"), "");
  EXPECT_EQ(Rows(SqlRecentDayReports(1), "rpt_period_bgn"), now);
}

// Each row is there to be kept or dropped for one reason, given beside it. In the history checks
// substr(alm_time, 9, 8) cuts '2026-03-05 10:00:00' to '05 10:00', and an ended alarm appears
// twice, once for its start and once for its end.
TEST_F(ReportQueriesTest, AlarmStatementsChooseTheirRows) {
  db_->Exec(
      "INSERT INTO tb_alarm (alm_id, alm_state, alm_object, alm_objectid, alm_objectsubid, alm_signal, alm_occurs, "
      "alm_ends, alm_checkedout) VALUES "
      // one key: an old ended one, its newer active one
      "(1, 2, 1, 1, 0, 17, '2026-03-01 10:00:00', '2026-03-01 11:00:00', '2026-03-01 12:00:00'), "
      "(2, 1, 1, 1, 0, 17, '2026-03-05 10:00:00', NULL, NULL), "
      "(3, 2, 1, 2, 0, 21, '2026-03-04 10:00:00', '2026-03-04 11:00:00', NULL), "    // ended, not acknowledged
      "(4, 2, 1, 3, 0, 21, '2026-03-04 09:00:00', '2026-03-04 11:30:00', '2026-03-04 12:00:00'), "
      "(5, 1, 10, 5640208, 0, 17, '2026-03-05 09:00:00', NULL, NULL), "             // a probe by address
      "(6, 1, 1, 4, 0, 24, '2026-03-05 08:00:00', NULL, NULL), "                    // not a status signal
      "(7, 1, 2, 9, 1, 64, '2026-03-05 07:00:00', NULL, NULL), "                    // a sensor signal
      "(8, 1, 0, 0, 0, 1, '2026-03-05 06:00:00', NULL, NULL), "                     // power
      "(9, 1, 1, 1, 0, 16, '2026-03-05 05:00:00', NULL, NULL), "
      "(10, 2, 1, 1, 0, 18, '2026-03-05 04:00:00', '2026-03-05 04:30:00', NULL), "
      "(11, 1, 2, 1, 0, 17, '2026-03-05 03:00:00', NULL, NULL), "                   // a sensor, id 1
      "(12, 1, 1, 2, 0, 17, '2026-03-05 02:00:00', NULL, NULL);");                  // tank 2
  // Newest start first. Ended alarms stay while they are not checked out, hence 10 and 3; 4 is
  // checked out, and 1 is checked out and followed by 2 under the same key. Rows 5 and 6 fall out
  // by object kind and signal.
  EXPECT_EQ(Rows(SqlActiveAlarms(), "alm_id"), "2,7,8,9,10,11,12,3");
  // The same choice limited to state 1, which drops the ended alarms 10 and 3.
  EXPECT_EQ(Rows(SqlActiveAlarmList(), "alm_id"), "2,7,8,9,11,12");
  // Starts and ends of the priority signals (18 is not one), newest time first.
  EXPECT_EQ(Rows(SqlPriorityAlarmHistory(), "alm_id || '@' || substr(alm_time, 9, 8)"),
            "2@05 10:00,7@05 07:00,8@05 06:00,9@05 05:00,11@05 03:00,12@05 02:00,4@04 11:30,3@04 11:00,3@04 10:00,"
            "4@04 09:00,1@01 11:00,1@01 10:00");
  // Kinds 0, 1, 7, 8 and the other signal list.
  EXPECT_EQ(Rows(SqlNonPriorityAlarmHistory(), "alm_id || '@' || substr(alm_time, 9, 8)"),
            "8@05 06:00,10@05 04:30,10@05 04:00");
  // Only active alarms (state 1) of tanks (kind 1) among the tank signals.
  EXPECT_EQ(Rows(SqlTankAlarms(1), "alm_signal"), "17,16");
  // Row 12 alone: alarm 3 of the same tank has ended.
  EXPECT_EQ(Rows(SqlTankAlarms(2), "alm_signal"), "17");
  // Tank 4 has an active alarm, but its signal 24 is not among the tank signals.
  EXPECT_EQ(Rows(SqlTankAlarms(4), "alm_signal"), "");
}

// The demo's sensor thresholds raise alarms keyed (thd_signal, 2, sensor, channel); the
// status, active alarm and history statements must list them.
TEST_F(ReportQueriesTest, TheDemoSensorAlarmsAreListed) {
  std::ifstream in(std::string(ZEM_DEMO_DIR) + "/sensors.sql");
  std::stringstream seed;
  seed << in.rdbuf();
  // A file that cannot be opened reads as empty text, so the test stops here instead of failing
  // later on missing rows.
  ASSERT_FALSE(seed.str().empty());
  db_->Exec(seed.str());
  // One active alarm for each sensor threshold, moved back by its sensor id in minutes: sensor 1
  // at 09:59, sensor 2 at 09:58. Newest first is then also ascending id, so the three statements
  // can be compared with one list.
  db_->Exec("INSERT INTO tb_alarm (alm_state, alm_class, alm_object, alm_objectid, alm_objectsubid, alm_signal, "
            "alm_occurs) SELECT 1, 7, 2, thd_objectid, thd_objectsubid, thd_signal, "
            "datetime('2026-03-05 10:00:00', '-' || thd_objectid || ' minutes') FROM tb_threshold WHERE thd_object = 2");
  const std::string sensors = Rows("SELECT thd_objectid FROM tb_threshold WHERE thd_object = 2 ORDER BY thd_objectid",
                                   "thd_objectid");
  // Pins what the seed holds; without it, an empty list of sensors would equal an empty list of
  // alarms and the checks below would pass.
  ASSERT_EQ(sensors, "1,2");
  EXPECT_EQ(Rows(SqlActiveAlarms(), "alm_objectid"), sensors);
  EXPECT_EQ(Rows(SqlActiveAlarmList(), "alm_objectid"), sensors);
  // Each sensor appears once, as these alarms have a start and no end.
  EXPECT_EQ(Rows(SqlPriorityAlarmHistory(), "alm_objectid"), sensors);
}

// Delivery 7 went into two tanks, and both rows carry the whole delivery's figures. Each tank's
// part follows its product increase: tank 1 rose by 300 and tank 2 by 100, so tank 1 gets three
// quarters.
TEST_F(ReportQueriesTest, DeliveriesShareTheirVolumeByProductIncrease) {
  db_->Exec(
      "INSERT INTO tb_delivery (dry_dryid, dry_tankid, dry_serialize, dry_state, dry_ends, dry_bgn_prd_volume, "
      "dry_end_prd_volume, dry_volume, dry_volume_tc, dry_sale) VALUES "
      "(7, 1, 4, 3, '2026-03-05 10:00:00', 1000, 1300, 400, 396, 8), "
      "(7, 2, 4, 3, '2026-03-05 10:00:00', 500, 600, 400, 396, 8), "
      "(8, 1, 4, 3, '2026-03-06 10:00:00', 1300, 1500, 200, 198, 0), "
      "(9, 1, 4, 1, '2026-03-07 10:00:00', 1500, 1600, 100, 99, 0), "  // open
      "(10, 1, 5, 3, '2026-03-08 10:00:00', 1600, 1700, 100, 99, 0);");  // another serialize value
  // Tank 1 of delivery 7 gets 400 * 300 / 400 = 300, 396 * 0.75 = 297 and 8 * 0.75 = 6. Delivery 8
  // has one tank, which takes all of it. The newest comes first, and the rows with state 1 and
  // serialize value 5 are left out.
  EXPECT_EQ(Rows(SqlDeliveries(1, 4), "dry_dryid || ':' || dry_volume_p || ':' || dry_volume_tc_p || ':' || dry_sale_p"),
            "8:200.0:198.0:0.0,7:300.0:297.0:6.0");
}

}  // namespace
}  // namespace zem::protocols::test
