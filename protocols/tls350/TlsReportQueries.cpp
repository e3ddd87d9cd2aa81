/*
 * Builds the SQL text of the report queries and runs none of it. Values are put in as literals for
 * the question marks, in the order of the marks, which often differs from the order of the
 * parameters. The alarm histories and the period reports are put together from shared fragments.
 * Some of these open a parenthesis that a later fragment closes, so a change to one has to be
 * checked against all its users. The date functions are SQLite's, whose 'now' is UTC.
 */
#include "protocols/tls350/TlsReportQueries.h"

#include <cstdio>

#include "common/sql/SqlQuote.h"

namespace zem::protocols {
namespace {

using zem::sql::Literal;

// The joins that give an alarm row its tank probe, sensor and line test columns.
constexpr const char* kAlarmJoins =
    " LEFT JOIN tb_tank ON (alm_object = 10 AND alm_objectid = tnk_probe) LEFT JOIN tb_sensor ON ((alm_object = 11 "
    "AND alm_objectid = snr_addr) OR (alm_object = 2 AND alm_objectid = snr_id)) LEFT JOIN tb_lleakreport ON "
    "(alm_object = 3 AND alm_link = rpt_id) LEFT JOIN tb_lldetector ON (alm_object = 3 AND alm_objectid = lld_id)";
// Named one by one because both halves of the history UNION need the same columns in the same
// order.
constexpr const char* kAlarmColumns = "tnk_id, snr_id, snr_model, snr_location, rpt_leak_status, rpt_rate, lld_name";

// A date as the database stores it, quoted.
std::string DateLiteral(const zem::time::CalendarTime& t) {
  // Zero-padded, as in 2024-03-07 05:09:00, which is a form strftime can read and which sorts as
  // text in date order.
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{t.year}, unsigned{t.month},
                unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second});
  return Literal(text);
}

// Both halves of an alarm history: the starts of the alarms in the states, then the
// ends of the ended ones.
std::string AlarmHistory(const char* startFilter, const char* endFilter) {
  const std::string columns = std::string(", ") + kAlarmColumns + " FROM tb_alarm" + kAlarmJoins;
  // An alarm in state 2 gives two rows that differ in alm_time: one from 08:00 to 09:30 is listed
  // at 09:30 and again at 08:00, with other alarms between them. UNION drops equal rows, so an
  // alarm that ended at the moment it began is listed once.
  return std::string("SELECT tb_alarm.*, alm_occurs AS alm_time") + columns + " WHERE " + startFilter +
         " UNION SELECT tb_alarm.*, alm_ends AS alm_time" + columns + " WHERE " + endFilter + " ORDER BY alm_time DESC";
}

// The period statements' parts.
constexpr const char* kTotalsColumns =
    "SELECT MIN(rpt_period_bgn) AS min_period_bgn, MAX(rpt_period_end) AS max_period_end,SUM(rpt_bgn_prd_volume) AS "
    "ttl_bgn_prd_volume,SUM(rpt_prd_delivery) AS ttl_prd_delivery,SUM(rpt_prd_sale) AS ttl_prd_sale,"
    "SUM(rpt_end_prd_volume) AS ttl_end_prd_volume,MAX(rpt_end_wtr_level) AS max_end_wtr_level";
// Differs from kTotalsColumns in its last column only, which is ttl_prd_delivery_bstock in place
// of max_end_wtr_level. Code that reads the rows by name has to fit the statement it ran.
constexpr const char* kBookTotalsColumns =
    "SELECT MIN(rpt_period_bgn) AS min_period_bgn, MAX(rpt_period_end) AS max_period_end,SUM(rpt_bgn_prd_volume) AS "
    "ttl_bgn_prd_volume,SUM(rpt_prd_delivery) AS ttl_prd_delivery,SUM(rpt_prd_sale) AS ttl_prd_sale,"
    "SUM(rpt_end_prd_volume) AS ttl_end_prd_volume,SUM(rpt_prd_delivery_bstock) AS ttl_prd_delivery_bstock";
// The sale variance is the sale less what left the tank: with 5000 at the start, 1000 delivered
// and 4200 at the end, 1800 left, so a sale of 1790 gives -10. SUM passes over a report in which a
// value of the expression is NULL.
constexpr const char* kVarianceColumns =
    "SELECT MIN(rpt_period_bgn) AS min_period_bgn, MAX(rpt_period_end) AS max_period_end,SUM(rpt_prd_delivery - "
    "rpt_prd_delivery_bstock) AS ttl_prd_dlvr_var,SUM(rpt_prd_sale - (rpt_bgn_prd_volume + rpt_prd_delivery - "
    "rpt_end_prd_volume)) AS ttl_prd_sale_var,SUM(rpt_prd_sale - rpt_prd_sale_cp) AS ttl_prd_meter_var,"
    "SUM(rpt_prd_temperature_var) AS ttl_prd_temperature_var,SUM(rpt_prd_evaporation_var) AS "
    "ttl_prd_evaporation_var,SUM(rpt_end_wtr_volume - rpt_bgn_wtr_volume) AS ttl_wtr_volume_var,"
    "SUM(rpt_prd_unacc_volume) AS ttl_prd_unacc_volume";
// Ends inside the join condition: the user adds the product, further conditions and the closing
// parenthesis. Matching both tnk_serialize and tnk_id leaves out reports whose rpt_serialize is
// not the one the tank row has now.
constexpr const char* kCurrentTanks =
    " FROM tb_treport INNER JOIN tb_tank ON (rpt_serialize = tnk_serialize AND rpt_tankid = tnk_id AND rpt_productid = ";

// Head, the day limit when there is one, closing fragment.
std::string DailyStatement(const char* columns, std::int32_t product,
                           const std::optional<zem::time::CalendarTime>& upTo) {
  std::string statement = zem::sql::Format(std::string(columns) + kCurrentTanks + "? AND rpt_type = ? ",
                                           {Literal(product), Literal(0)});
  // The limit includes the day itself. %Y-%j is the year and the three-digit day of the year,
  // 2024-067 for 7 March 2024, so comparing the texts compares the dates.
  if (upTo)
    statement += zem::sql::Format("AND strftime('%Y-%j', rpt_period_bgn) <= strftime('%Y-%j', ?) ", {DateLiteral(*upTo)});
  // The parenthesis closes the join condition opened in kCurrentTanks. Grouping by day adds up the
  // tanks of the product, so each day is one row, newest first.
  return statement + ") GROUP BY strftime('%Y-%j', rpt_period_bgn) ORDER BY min_period_bgn DESC;";
}

// The period of this or the last month (week) of the last 64 days: the head's comparison
// is completed with now or a month (week) ago.
constexpr const char* kMonthStart =
    " AND rpt_period_bgn >= datetime('now', '-64 days') AND strftime('%Y-%m', rpt_period_bgn) = strftime('%Y-%m', ";
// The week number carries no year, so the 64-day limit is what keeps out the same week of earlier
// years. The text stops inside the strftime call, which WeekOf completes.
constexpr const char* kWeekStart =
    " AND rpt_period_bgn >= datetime('now', '-64 days') AND strftime('%W', rpt_period_bgn) = strftime('%W', ";
// The leading parenthesis closes the join condition, so this comes after MonthOf or WeekOf, when
// all the conditions are in.
constexpr const char* kByDayOldestFirst = ") GROUP BY strftime('%Y-%j', rpt_period_bgn) ORDER BY min_period_bgn ASC;";

// The first closing parenthesis ends datetime, the second the strftime that kMonthStart left open.
const char* MonthOf(bool current) { return current ? "datetime('now')) " : " datetime('now', '-1 month')) "; }
const char* WeekOf(bool current) { return current ? "datetime('now')) " : " datetime('now', '-7 days')) "; }

// The head with the product and, where the head has a second value, the day report type 0.
std::string ProductHead(const char* columns, std::int32_t product, bool typeValue, const char* period) {
  // Both branches select rpt_type 0; they differ in whether the 0 is a literal put in or part of
  // the text. The number of question marks has to equal the number of literals, so period must not
  // contain one.
  if (typeValue)
    return zem::sql::Format(std::string(columns) + kCurrentTanks + "? AND rpt_type = ?" + period,
                            {Literal(product), Literal(0)});
  return zem::sql::Format(std::string(columns) + kCurrentTanks + "? AND rpt_type = 0" + period, {Literal(product)});
}

}  // namespace

// ---- alarms ---------------------------------------------------------------------------

std::string SqlActiveAlarms() {
  // The inner query finds the latest start for each signal, object, object id and sub-id, among
  // alarms in state 1 or in a higher state but not checked out. The outer one fetches the full row
  // of that start, so an alarm raised three times shows once, with its last start. A NULL in one
  // of the four keys matches nothing and keeps the alarm out. The joins to tank, sensor and line
  // are LEFT joins, so an alarm without such a row still appears.
  return "SELECT a.*, tnk_id, snr_id, snr_model, snr_location, rpt_leak_status, rpt_rate, lld_name FROM tb_alarm AS a "
         "JOIN (SELECT alm_signal,alm_object,alm_objectid,alm_objectsubid,MAX(alm_occurs) AS alm_occurs FROM tb_alarm "
         "WHERE (alm_state = 1 OR (alm_state > 0 AND alm_checkedout IS NULL)) AND alm_object <> 10 AND (alm_signal IN "
         "(1,2,6,8,9,16,17,18,19,20,21,22,25,26,27,30,31,33,37,38,39,43) OR (alm_signal > 63 AND alm_signal < 128)) "
         "GROUP BY alm_object,alm_objectid,alm_objectsubid,alm_signal) AS b ON (a.alm_signal = b.alm_signal AND "
         "a.alm_object = b.alm_object AND a.alm_objectid = b.alm_objectid AND a.alm_objectsubid = b.alm_objectsubid) "
         "LEFT JOIN tb_tank ON (a.alm_object = 10 AND a.alm_objectid = tnk_probe) LEFT JOIN tb_sensor ON "
         "((a.alm_object = 11 AND a.alm_objectid = snr_addr) OR (a.alm_object = 2 AND a.alm_objectid = snr_id)) LEFT "
         "JOIN tb_lleakreport ON (a.alm_object = 3 AND a.alm_link = rpt_id) LEFT JOIN tb_lldetector ON (a.alm_object = "
         "3 AND a.alm_objectid = lld_id) WHERE a.alm_occurs = b.alm_occurs ORDER BY a.alm_occurs DESC";
}

std::string SqlPriorityAlarmHistory() {
  // The parentheses around the two signal tests matter: AND binds tighter than OR, so without them
  // signals 64 to 127 would pass whatever the object or state.
  constexpr const char* kSignals =
      "alm_object <> 10 AND (alm_signal IN (1,2,6,8,9,16,17,20,21,25,26, 27,31,38,39,43) OR (alm_signal > 63 AND "
      "alm_signal < 128))";
  // The temporary strings behind c_str() live until the whole return expression is done, and
  // AlarmHistory copies the text into its result before that.
  return AlarmHistory((std::string("(alm_state = 1 OR alm_state = 2) AND ") + kSignals).c_str(),
                      (std::string("alm_state = 2  AND ") + kSignals).c_str());
}

std::string SqlNonPriorityAlarmHistory() {
  // Names the objects it takes instead of excluding object 10. The signal list shares values with
  // the priority list, so signal 20 on object 1 can appear in both histories.
  constexpr const char* kSignals =
      "alm_object IN (0, 1, 7, 8) AND (alm_signal IN (1, 2, 6, 8, 9, 18, 19, 20, 22, 30, 33, 37) OR (alm_signal > 63 "
      "AND alm_signal < 128))";
  return AlarmHistory((std::string("(alm_state = 1 OR alm_state = 2) AND ") + kSignals).c_str(),
                      (std::string("alm_state = 2 AND ") + kSignals).c_str());
}

// Nothing is grouped here, so repeated alarms of one signal and object keep a row each. Only state
// 1 counts, whether or not the alarm was checked out.
std::string SqlActiveAlarmList() {
  return std::string("SELECT tb_alarm.*, ") + kAlarmColumns + " FROM tb_alarm" + kAlarmJoins +
         " WHERE alm_state = 1  AND alm_object <> 10 AND (alm_signal IN (1,2,6,8,9,16,17,18,19,20,21,22,25,26, "
         "27,30,31,33,37,38,39,43) OR (alm_signal > 63 AND alm_signal < 128)) ORDER BY alm_occurs DESC";
}

// The tank number is compared with the object id of object 1. Alarms of object 10 carry the tank's
// probe instead and are not found here.
std::string SqlTankAlarms(std::int32_t tank) {
  return zem::sql::Format(
      "SELECT alm_signal, alm_occurs FROM tb_alarm WHERE alm_object = ? AND alm_objectid = ? AND alm_state = ? AND "
      "alm_signal IN (16, 17, 18, 19, 20, 21, 22, 25, 26, 27, 30, 31, 33, 37, 38, 39)ORDER BY alm_occurs DESC",
      {Literal(1u), Literal(tank), Literal(1)});
}

// A sensor's alarms are stored under two keys, its address for object 11 and its id for object 2.
// For sensor 3 at address 77 the join finds both (11, 77) and (2, 3).
std::string SqlSensorAlarms(std::int32_t sensor, std::uint32_t state) {
  return zem::sql::Format(
      "SELECT alm_object, alm_objectsubid, alm_signal, alm_occurs, alm_overstep, snr_model, snr_location FROM tb_alarm "
      "JOIN tb_sensor ON ((alm_object = 11 AND alm_objectid = snr_addr) OR (alm_object = 2 AND alm_objectid = snr_id)) "
      "WHERE alm_state = ? AND snr_id = ? ORDER BY alm_occurs DESC;",
      {Literal(state), Literal(sensor)});
}

std::string SqlEndedSensorAlarms(std::int32_t sensor) { return SqlSensorAlarms(sensor, 2); }

// Needs no sensor row: it looks at object 11 alone and returns just the signals in state 1.
std::string SqlActiveSensorAddressAlarms(std::uint32_t address) {
  return zem::sql::Format("SELECT alm_signal FROM tb_alarm WHERE alm_state = ? AND alm_object = ? AND alm_objectid = ?",
                          {Literal(1), Literal(11), Literal(address)});
}

// ---- deliveries -----------------------------------------------------------------------

std::string SqlDeliveries(std::int32_t tank, std::uint32_t serialize) {
  // Splits what is recorded for a delivery among the rows with the same dry_dryid, by each row's
  // share of the total product increase. With increases of 3000 and 1000 the first row's share is
  // 0.75, so its dry_volume of 4100 gives a dry_volume_p of 3075. The total counts rows above
  // state 2, and a dry_dryid without such a row returns nothing. If the total is 0, SQLite's
  // division gives NULL and the three _p columns are NULL.
  return zem::sql::Format(
      "SELECT a.*, dry_prd_increase, ((dry_end_prd_volume - dry_bgn_prd_volume) / dry_prd_increase) * a.dry_volume AS "
      "dry_volume_p, ((dry_end_prd_volume - dry_bgn_prd_volume) / dry_prd_increase) * a.dry_volume_tc AS "
      "dry_volume_tc_p, ((dry_end_prd_volume - dry_bgn_prd_volume) / dry_prd_increase) * a.dry_sale AS dry_sale_p FROM "
      "tb_delivery AS a JOIN (SELECT SUM(dry_end_prd_volume - dry_bgn_prd_volume) AS dry_prd_increase, dry_dryid FROM "
      "tb_delivery WHERE dry_state > 2 GROUP BY dry_dryid) AS b ON a.dry_dryid = b.dry_dryid AND dry_tankid = ? AND "
      "dry_serialize = ? ORDER BY dry_ends DESC",
      {Literal(tank), Literal(serialize)});
}

// ---- tank leak tests ------------------------------------------------------------------

std::string SqlLeakTests(std::int32_t tank) {
  return zem::sql::Format(
      "SELECT * FROM tb_tleakreport WHERE rpt_tankid = ? AND rpt_leak_status <> 7 AND rpt_leak_status <> 6 AND "
      "rpt_type IN (1,  2) ORDER BY rpt_occurs DESC",
      {Literal(tank)});
}

// Selects the same rows as SqlLeakTests, the two texts differing by one blank, so a change to the
// rule belongs in both.
std::string SqlLeakTestsTypes12(std::int32_t tank) {
  return zem::sql::Format(
      "SELECT * FROM tb_tleakreport WHERE rpt_tankid = ? AND rpt_leak_status <> 7 AND rpt_leak_status <> 6 AND "
      "rpt_type IN (1, 2) ORDER BY rpt_occurs DESC",
      {Literal(tank)});
}

// One passed test a month, oldest month first. The join uses rpt_id alone, so it is the test with
// the highest id: of ids 41 and 57 in March, 57 is returned. The rate is the first parameter but
// the second question mark, hence the swapped literals.
std::string SqlMonthlyPassedTests(std::uint32_t rate, std::uint32_t tank) {
  return zem::sql::Format(
      "SELECT a.* FROM tb_tleakreport AS a JOIN (SELECT MAX(rpt_occurs) AS rpt_occurs, MAX(rpt_id) AS rpt_id FROM "
      "tb_tleakreport WHERE (rpt_leak_status = 0 AND rpt_tankid = ? AND rpt_rate = ?) GROUP BY "
      "strftime('%Y-%m',rpt_occurs) ) AS b ON (a.rpt_id = b.rpt_id) ORDER BY rpt_occurs ASC",
      {Literal(tank), Literal(rate)});
}

// Wider than SqlLeakTests: status 6 and tests of any type are kept, and only status 7 is left out.
std::string SqlLeakTestsByRate(std::uint32_t rate, std::int32_t tank) {
  return zem::sql::Format(
      "SELECT * FROM tb_tleakreport WHERE rpt_tankid = ? AND rpt_leak_status <> 7 AND rpt_rate = ? ORDER BY rpt_occurs "
      "DESC",
      {Literal(tank), Literal(rate)});
}

// Status 0 is the passed test. Type 3 is excluded by name, so any other type counts, not just 1
// and 2.
std::string SqlPassedLeakTests(std::int32_t tank) {
  return zem::sql::Format(
      "SELECT * FROM tb_tleakreport WHERE rpt_tankid = ? AND rpt_leak_status = 0 AND rpt_type <> 3 ORDER BY rpt_occurs "
      "DESC",
      {Literal(tank)});
}

std::string SqlPassedLeakTestsOtherRate(std::int32_t rate, std::int32_t tank) {
  return zem::sql::Format(
      "SELECT * FROM tb_tleakreport WHERE rpt_tankid = ? AND rpt_leak_status = 0 AND rpt_type <> 3 AND rpt_rate <> ? "
      "ORDER BY rpt_occurs DESC",
      {Literal(tank), Literal(rate)});
}

// ---- line leak tests ------------------------------------------------------------------

std::string SqlLineTestResults(std::int32_t rate, std::int32_t line) {
  // Below 2 means status 0, which the pass statements select, as well as status 1, so this list
  // holds more than passes.
  return zem::sql::Format(
      "SELECT rpt_ends, rpt_leak_status FROM tb_lleakreport WHERE (rpt_leak_status < 2 AND rpt_type = ? AND "
      "rpt_lldid = ? AND rpt_rate = ?) ORDER BY rpt_ends DESC;",
      {Literal(kLineTestType), Literal(line), Literal(rate)});
}

// Returns the first pass of each month, where SqlMonthlyPassedTests takes the one with the highest
// id. Passes on 3 March, 17 March and 2 April give 2 April and then 3 March. The sort uses the MIN
// column, as it has the name rpt_ends.
std::string SqlLineMonthlyPasses(std::int32_t rate, std::int32_t line) {
  return zem::sql::Format(
      "SELECT MIN(rpt_ends) AS rpt_ends FROM tb_lleakreport WHERE (rpt_leak_status = 0 AND rpt_type = ? AND rpt_lldid "
      "= ? AND rpt_rate = ?) GROUP BY strftime('%Y', rpt_ends),strftime('%m', rpt_ends) ORDER BY rpt_ends DESC",
      {Literal(kLineTestType), Literal(line), Literal(rate)});
}

std::string SqlLinePasses(std::int32_t rate, std::int32_t line) {
  return zem::sql::Format(
      "SELECT rpt_ends FROM tb_lleakreport WHERE (rpt_leak_status = 0 AND rpt_type = ? AND rpt_lldid = ? AND rpt_rate "
      "= ?) ORDER BY rpt_ends DESC",
      {Literal(kLineTestType), Literal(line), Literal(rate)});
}

// ---- period reports -------------------------------------------------------------------

std::string SqlShiftReports(std::int32_t type, std::int32_t tank, std::int32_t serialize,
                            const zem::time::CalendarTime& day) {
  // Only the day part of the date counts. A shift belongs to the day it begins on, so one from
  // 22:00 to 06:00 is listed under the first day.
  return zem::sql::Format(
      "SELECT * FROM tb_treport WHERE rpt_type = ? AND rpt_tankid = ? AND rpt_serialize = ? AND strftime('%Y-%j', "
      "rpt_period_bgn) = strftime('%Y-%j', ?) ORDER BY rpt_period_bgn ASC",
      {Literal(type), Literal(tank), Literal(serialize), DateLiteral(day)});
}

// Without upTo there is no date limit, and each stored day of the product is returned.
std::string SqlDailyTotals(std::int32_t product, const std::optional<zem::time::CalendarTime>& upTo) {
  return DailyStatement(kTotalsColumns, product, upTo);
}

std::string SqlDailyBookTotals(std::int32_t product, const std::optional<zem::time::CalendarTime>& upTo) {
  return DailyStatement(kBookTotalsColumns, product, upTo);
}

std::string SqlDailyVariances(std::int32_t product, const std::optional<zem::time::CalendarTime>& upTo) {
  return DailyStatement(kVarianceColumns, product, upTo);
}

// Returns the stored reports of one tank without adding them up, oldest first. The conditions
// stand in the ON clause, which for an INNER JOIN selects the same rows as a WHERE would.
std::string SqlRecentDayReports(std::int32_t tank) {
  return zem::sql::Format(
      "SELECT rpt_period_bgn,rpt_period_end,rpt_bgn_prd_level,rpt_end_prd_level,rpt_bgn_prd_volume,rpt_end_prd_volume,"
      "rpt_prd_sale,rpt_prd_delivery_bstock,rpt_prd_delivery FROM tb_treport INNER JOIN tb_tank ON (rpt_serialize = "
      "tnk_serialize AND rpt_tankid = tnk_id AND rpt_type = 0 AND rpt_tankid = ? AND (rpt_period_bgn BETWEEN "
      "datetime('now', '-62 days') AND datetime('now'))) ORDER BY rpt_period_bgn ASC",
      {Literal(tank)});
}

std::string SqlMonthDailyTotals(std::int32_t product, bool current) {
  return ProductHead(kTotalsColumns, product, false, kMonthStart) + MonthOf(current) + kByDayOldestFirst;
}

std::string SqlMonthDailyBookTotals(std::int32_t product, bool current) {
  return ProductHead(kBookTotalsColumns, product, true, kMonthStart) + MonthOf(current) + kByDayOldestFirst;
}

std::string SqlMonthDailyVariances(std::int32_t product, bool current) {
  return ProductHead(kVarianceColumns, product, false, kMonthStart) + MonthOf(current) + kByDayOldestFirst;
}

std::string SqlMonthlyVariances(std::int32_t product) {
  // The window is counted in days, not months, so the oldest month starts where the window does:
  // on 20 June it opens on 17 April, and the April row covers the days from then on. The passed
  // text also closes the join condition, so nothing may be added to that condition after it.
  return ProductHead(kVarianceColumns, product, true,
                     " AND rpt_period_bgn >= datetime('now', '-64 days') ) GROUP BY strftime('%Y-%m', rpt_period_bgn) "
                     "ORDER BY min_period_bgn DESC;");
}

std::string SqlWeekDailyBookTotals(std::int32_t product, bool current) {
  return ProductHead(kBookTotalsColumns, product, true, kWeekStart) + WeekOf(current) + kByDayOldestFirst;
}

std::string SqlWeeklyVariances(std::int32_t product, bool current) {
  // The filter and the grouping use the same week number, so the result is one row for the week,
  // or none when the week has no reports.
  return ProductHead(kVarianceColumns, product, true,
                     " AND rpt_period_bgn >=  datetime('now', '-64 days') AND strftime('%W', rpt_period_bgn) = "
                     "strftime('%W', ") +
         WeekOf(current) + ") GROUP BY strftime('%W', rpt_period_bgn) ORDER BY min_period_bgn DESC;";
}

// ---- inventories ----------------------------------------------------------------------

std::string SqlLatestInventory(std::int32_t tank, std::int32_t serialize) {
  // The inner query finds the tank's newest inventory time, and the outer one returns the rows of
  // that whole day, not just the newest: if the last is from 14:00 on 7 March, one from 06:00 that
  // day comes too. They are in order of inv_id, and a tank without inventories gives no rows.
  return zem::sql::Format(
      "SELECT a.* FROM tb_inventory AS a JOIN (SELECT inv_tankid, MAX(inv_time) AS inv_time FROM tb_inventory WHERE "
      "inv_tankid = ? AND inv_serialize = ? GROUP BY inv_tankid) AS b ON (a.inv_tankid = b.inv_tankid) WHERE "
      "strftime('%Y-%j', a.inv_time) = strftime('%Y-%j', b.inv_time) ORDER BY a.inv_id ASC",
      {Literal(tank), Literal(serialize)});
}

}  // namespace zem::protocols
