// The statements of the TLS reports: which history rows a report shows and in which
// order. Each function returns one statement text for the engine's database; values go
// in as SQL literals (common/sql/SqlQuote.h), dates as quoted "YYYY-MM-DD hh:mm:ss" texts.
//
// Days and months compare the year too ('%Y-%j', '%Y-%m'), so rows of another year never
// fall into the same day or month.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/time/OleDate.h"

namespace zem::protocols {

// ---- alarms ---------------------------------------------------------------------------
// Each alarm row comes with tnk_id, snr_id, snr_model, snr_location, rpt_leak_status,
// rpt_rate and lld_name of its tank probe, sensor and line test (NULL where none).

// The newest row of every alarm key that is active, or ended and not acknowledged, among
// the status signals (tank probes by address left out); newest first.
std::string SqlActiveAlarms();
// Every active or ended alarm of the priority signals once with alm_time its start, and
// every ended one again with alm_time its end; newest alm_time first.
std::string SqlPriorityAlarmHistory();
// The same for source kinds 0, 1, 7 and 8 and the non-priority signals.
std::string SqlNonPriorityAlarmHistory();
// Every active alarm of the status signals (tank probes by address left out); newest first.
std::string SqlActiveAlarmList();
// The active alarms of a tank among the tank signals: alm_signal, alm_occurs; newest first.
std::string SqlTankAlarms(std::int32_t tank);
// The alarms of one sensor (by address or by id) in one state, with its model and
// location; newest first.
std::string SqlSensorAlarms(std::int32_t sensor, std::uint32_t state);
// SqlSensorAlarms in state 2 (ended).
std::string SqlEndedSensorAlarms(std::int32_t sensor);
// The active alarms (state 1) of the sensor device with this probe network address:
// alm_signal.
std::string SqlActiveSensorAddressAlarms(std::uint32_t address);

// ---- deliveries -----------------------------------------------------------------------
// The finished deliveries of the tank and serialize value, the delivery's volumes shared
// out in proportion to each row's product increase (dry_volume_p, dry_volume_tc_p,
// dry_sale_p); newest end first.
std::string SqlDeliveries(std::int32_t tank, std::uint32_t serialize);

// ---- tank leak tests ------------------------------------------------------------------
// Finished tests of types 1 and 2 (status neither 7 nor 6); newest first.
std::string SqlLeakTests(std::int32_t tank);
std::string SqlLeakTestsTypes12(std::int32_t tank);
// For each month the newest passed test of the tank and rate; oldest month first.
std::string SqlMonthlyPassedTests(std::uint32_t rate, std::uint32_t tank);
// Finished tests (status not 7) of one rate; newest first.
std::string SqlLeakTestsByRate(std::uint32_t rate, std::int32_t tank);
// Passed tests that are not statistical (type 3); newest first.
std::string SqlPassedLeakTests(std::int32_t tank);
// The same, of every rate but the given one.
std::string SqlPassedLeakTestsOtherRate(std::int32_t rate, std::int32_t tank);

// ---- line leak tests (test type 8) --------------------------------------------------
inline constexpr std::int32_t kLineTestType = 8;
// Results with status 0 or 1: rpt_ends, rpt_leak_status; newest end first.
std::string SqlLineTestResults(std::int32_t rate, std::int32_t line);
// The earliest passed test of each month (year and month): rpt_ends; newest first.
std::string SqlLineMonthlyPasses(std::int32_t rate, std::int32_t line);
// Passed tests: rpt_ends; newest end first.
std::string SqlLinePasses(std::int32_t rate, std::int32_t line);

// ---- period reports (tb_treport) ----------------------------------------------------
// The tank's period rows of the type and serialize value on the day of date; oldest first.
std::string SqlShiftReports(std::int32_t type, std::int32_t tank, std::int32_t serialize,
                            const zem::time::CalendarTime& day);
// Day totals of one product from the day reports of its tanks' current serialize value,
// one row per day, up to the day of upTo when given; newest day first.
std::string SqlDailyTotals(std::int32_t product, const std::optional<zem::time::CalendarTime>& upTo);
std::string SqlDailyBookTotals(std::int32_t product, const std::optional<zem::time::CalendarTime>& upTo);
std::string SqlDailyVariances(std::int32_t product, const std::optional<zem::time::CalendarTime>& upTo);
// The tank's day reports of the last 62 days; oldest first.
std::string SqlRecentDayReports(std::int32_t tank);
// Day totals within this month (current) or the last one, of the last 64 days; oldest
// day first.
std::string SqlMonthDailyTotals(std::int32_t product, bool current);
std::string SqlMonthDailyBookTotals(std::int32_t product, bool current);
std::string SqlMonthDailyVariances(std::int32_t product, bool current);
// Variance totals per month of the last 64 days; newest month first.
std::string SqlMonthlyVariances(std::int32_t product);
// Day book totals within this week (current) or the last one, of the last 64 days;
// oldest day first.
std::string SqlWeekDailyBookTotals(std::int32_t product, bool current);
// Variance totals of this week (current) or the last one; newest first.
std::string SqlWeeklyVariances(std::int32_t product, bool current);

// ---- inventories --------------------------------------------------------------------
// The tank's inventory rows written on the day of its newest one; oldest id first.
std::string SqlLatestInventory(std::int32_t tank, std::int32_t serialize);

}  // namespace zem::protocols
