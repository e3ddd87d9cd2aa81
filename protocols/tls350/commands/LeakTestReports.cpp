// The leak test reports from tb_tleakreport. A test's curve has one value per whole hour
// but the last (N = H - 1), the k-th being k times the negated leak volume; a piece grows
// with its curve, so a long test is sent whole.
#include "protocols/tls350/commands/LeakTestReports.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/sql/SqlQuote.h"
#include "protocols/tls350/TlsFieldFormat.h"
#include "protocols/tls350/TlsReportFields.h"
#include "protocols/tls350/TlsReportQueries.h"
#include "protocols/tls350/TlsRowValues.h"

namespace zem::protocols {
namespace {

using zem::sql::Literal;

// Tested against the tank's data status in LeakDetectDisplayForm: a status of 0x24 has the bit set
// and prints ON, a status of 0x04 prints OFF.
constexpr std::uint32_t kTestingTank = 0x20;
// Upper limit for the records of one tank in LastPassedTestsComputer. The number of records goes
// out ahead of them as two hex digits, so a full list is announced as "0A".
constexpr std::size_t kPassedTestRecords = 10;
constexpr std::size_t kMonthLines = 12;
// Values of rpt_rate for tank tests. PassedTestsByMonth has the same 1 and 2 written into its SQL
// text, so a change here has to be made there too.
constexpr std::int32_t kAnnual = 1;
constexpr std::int32_t kPeriodic = 2;
constexpr const char* kTestColumns = "TEST START TIME            HOURS    VOLUME   % VOLUME   TEST TYPE\r\n";

// What the reports need of a tank besides its test rows. The initial values stand in for whatever
// a getter fails to deliver.
struct LeakTank {
  std::int32_t id = 0;
  std::uint32_t product = 0;
  std::int32_t group = 0;
  std::uint32_t status = 0;
  std::string name;
};

// The results of the getters are not checked, so a tank with an unreadable property still gets its
// report, with 0 in that place.
LeakTank ReadLeakTank(ITank* tank) {
  LeakTank t;
  tank->get_Id(&t.id);
  tank->get_ConfProductId(&t.product);
  tank->get_ConfGroupId(&t.group);
  tank->get_DataStatus(&t.status);
  t.name = TlsReportService::GetTankNameText(tank);
  return t;
}

// Whole hours of the test (never below 0) and the number of curve values.
int WholeHours(IROWKX* row) {
  // The end time goes first and the start second, so a finished test gives a positive number.
  // 10740 seconds (2 h 59 min) count as 2 hours, because the integer division drops the rest; an
  // end at or before the start gives 0.
  const int seconds = SecondsBetween(RowBig(row, "rpt_ends_ct"), RowBig(row, "rpt_occurs_ct"));
  return seconds > 0 ? seconds / 3600 : 0;
}
// A test of 3 h 30 min has 3 whole hours and so 2 values. The lower bound of 0 matters for tests
// under an hour, where the subtraction would give -1 and spoil the field count in
// LeakDetectRecord.
int CurveLength(IROWKX* row) { return std::max(WholeHours(row) - 1, 0); }

// The k-th curve value in the engine's volume unit.
double CurveValue(const TlsReportService& r, IROWKX* row, int k) {
  // The curve is a straight line worked out from one stored figure, not a series of measurements.
  // With a stored volume of -0.5 the third value is 3 * 0.5 = 1.5 before the unit conversion.
  return r.ToVolume(k * Negated(RowDouble(row, "rpt_leak_volume")));
}

// Counts the rows of whatever statement ran last on the session, so call it before the next query
// replaces them. A failed or negative count becomes 0, which lets callers cast the result to
// unsigned.
std::int32_t RowCount(DataAccessSession& db) {
  std::int32_t count = 0;
  if (FAILED(db.Cursor()->get_RecordCount(&count)) || count < 0) count = 0;
  return count;
}

// The curve of the computer forms: a missing value is sent as 0.
void ComputerCurve(const TlsReportService& r, TlsText& out, IROWKX* row) {
  // k starts at 1 and runs to n inclusive, which gives exactly the CurveLength values that
  // LeakDetectRecord has already announced.
  for (int k = 1, n = CurveLength(row); k <= n; ++k) {
    const double value = CurveValue(r, row, k);
    // The comparison with itself is false just for NaN. Sending 0 instead of leaving the value out
    // keeps the number of fields equal to the announced one.
    FloatField(out, value == value ? value : 0.0);
  }
}

// The record of i203 (detail false) or i209 (detail true).
void LeakDetectRecord(const TlsReportService& r, TlsText& out, const LeakTank& t, IROWKX* row, bool detail) {
  TwoDigits(out, static_cast<std::uint32_t>(t.id));
  out.Put(1, [&](char* p) { return ProductCodeChar(p, static_cast<int>(t.product)); });
  DateField(out, RowDate(row, "rpt_occurs"));
  // Whole hours here, while the display form prints the length from LeakTestHours with one
  // decimal.
  TwoDigits(out, static_cast<std::uint32_t>(WholeHours(row)));
  // Number of float fields that follow: 4 fixed ones, or 7 with the level, water and threshold of
  // the detail form, plus the curve. A 5 hour test has 4 curve values, so i203 sends "08" and i209
  // "0B". Adding or removing a FloatField below means changing these numbers.
  out.Format("%02X", static_cast<unsigned>(CurveLength(row) + (detail ? 7 : 4)));
  FloatField(out, r.ToTemperature(RowDouble(row, "rpt_bgn_prd_temp")));
  FloatField(out, r.ToTemperature(RowDouble(row, "rpt_end_prd_temp")));
  FloatField(out, r.ToVolume(RowDouble(row, "rpt_bgn_prd_volume")));
  // The leak volume goes out with its stored sign, whereas the curve values after it are multiples
  // of the negated one.
  FloatField(out, r.ToVolume(RowDouble(row, "rpt_leak_volume")));
  if (detail) {
    FloatField(out, r.ToLength(RowDouble(row, "rpt_bgn_prd_level")));
    const double water = RowDouble(row, "rpt_bgn_wtr_level");
    // Written so that NaN fails the comparison: a missing water level is sent as 0, just like a
    // negative one.
    FloatField(out, r.ToLength(water >= 0.0 ? water : 0.0));
    FloatField(out, r.ToVolume(RowDouble(row, "rpt_leak_threshold")));
  }
  ComputerCurve(r, out, row);
}

// The flag detail picks both the SQL statement and the record layout, so i203 and i209 differ in
// which tests they consider as well as in their fields.
HRESULT LeakDetectComputerForm(TlsReportService& reports, const char* request, unsigned length, bool detail) {
  return reports.RunTankReport(request, length, {}, [&](TlsText& out, ITank* tank) {
    const LeakTank t = ReadLeakTank(tank);
    DataAccessSession& db = reports.Database();
    // Anything but S_OK, be it a failure or a result without rows, ends the tank here with nothing
    // written to out.
    if (db.Query(detail ? SqlLeakTestsTypes12(t.id) : SqlLeakTests(t.id)) != S_OK) return;
    LeakDetectRecord(reports, out, t, db.Row(), detail);
  });
}

// Every status other than 0 and 1 reads as INVALID, including the 7 that DistinctRates leaves out.
const char* ResultWord(std::int32_t status) {
  return status == 0 ? "PASS" : status == 1 ? "FAILED" : "INVALID";
}

// The display curve: seven values on the first line, eight on every further one.
void DisplayCurve(const TlsReportService& r, TlsText& out, IROWKX* row) {
  out.Format("CUMULATIVE PERIODIC VOLUME CHANGE (%s):\r\n", r.VolumeWord());
  for (int j = 1, n = CurveLength(row); j <= n; ++j) {
    ValueColumn(out, CurveValue(r, row, j), "", 7, 2, " ", 8);
    // Breaks fall after values 7, 15, 23 and so on. With 10 values the second line holds 3 and
    // gets no break here; the line ends that LeakDetectDisplayForm adds after the tank close it.
    if (j % 8 == 7) out.Add("\r\n");
  }
}

void LeakDetectLines(const TlsReportService& r, TlsText& out, IROWKX* row, bool detail) {
  // The heading depends on rpt_type, not on the rpt_rate by which the history reports tell tests
  // apart. Type 1 prints 0.10 and any other value 0.20. The result word follows on the same line.
  out.Format(" %s GAL/HR TEST ", RowInteger(row, "rpt_type") == 1 ? "0.10" : "0.20");
  out.Format("%s\r\n", ResultWord(RowInteger(row, "rpt_leak_status")));
  out.Add("TEST STARTING TIME:      ");
  ReportDate(out, RowDate(row, "rpt_occurs"), 5);
  out.Format("      TEST LENGTH = %3.1f HRS\r\n", LeakTestHours(row));
  const char letter = r.TemperatureLetter();
  out.Add("  START TEMP = ");
  ValueColumn(out, r.ToTemperature(RowDouble(row, "rpt_bgn_prd_temp")), "", 6, 1, "", 6);
  out.Format(" %c    STRT VOLUME = ", letter);
  ValueColumn(out, r.ToVolume(RowDouble(row, "rpt_bgn_prd_volume")), "", 8, 1, "", 7);
  out.Format(" %s\r\n", r.VolumeAbbreviation());
  out.Add("    END TEMP = ");
  ValueColumn(out, r.ToTemperature(RowDouble(row, "rpt_end_prd_temp")), "", 6, 1, "", 6);
  // Negated like the curve, so the printed rate is the same number as the first curve value.
  const double rate = r.ToVolume(Negated(RowDouble(row, "rpt_leak_volume")));
  if (!detail) {
    out.Format(" %c      LEAK RATE =  ", letter);
    ValueColumn(out, rate, "", 7, 2, "", 7);
    out.Format(" %s/HR\r\n", r.VolumeAbbreviation());
  } else {
    // The word for lengths follows the volume unit: US gallons go with inches, any other volume
    // unit with centimetres.
    const char* lengthWord = r.Units().volume == kUnitUsGallon ? "INCHES" : "CMETERS";
    out.Format(" %c PERCENT VOLUME =  ", letter);
    // The stored value is a fraction of the tank volume: 0.853 prints as 85.3.
    ValueColumn(out, RowDouble(row, "rpt_bgn_tnk_volume_pc") * 100.0, "", 4, 1, "", 4);
    out.Add("\r\n                             LEAK RATE =  ");
    ValueColumn(out, rate, "", 7, 2, "", 7);
    out.Format(" %s/HR\r\n", r.VolumeAbbreviation());
    out.Add("                             THRESHOLD =  ");
    ValueColumn(out, r.ToVolume(Negated(RowDouble(row, "rpt_leak_threshold"))), "", 7, 2, "", 7);
    out.Format(" %s/HR\r\n", r.VolumeAbbreviation());
    out.Add("                                HEIGHT =  ");
    ValueColumn(out, r.ToLength(RowDouble(row, "rpt_bgn_prd_level")), "", 6, 2, "", 7);
    out.Format(" %s\r\n", lengthWord);
    out.Add("                                 WATER =  ");
    const double water = RowDouble(row, "rpt_bgn_wtr_level");
    // Unlike the computer form, this comparison lets NaN through, so a missing water level reaches
    // ValueColumn as missing and is not turned into 0.
    ValueColumn(out, r.ToLength(water < 0.0 ? 0.0 : water), "", 6, 2, "", 7);
    out.Format(" %s\r\n", lengthWord);
  }
  DisplayCurve(r, out, row);
}

HRESULT LeakDetectDisplayForm(TlsReportService& reports, const char* request, unsigned length, bool detail) {
  return reports.RunTankReport(request, length, {true, "", nullptr}, [&](TlsText& out, ITank* tank) {
    const LeakTank t = ReadLeakTank(tank);
    out.Format("TANK%2d ", t.id).Format("   %-20.20s\r\n", t.name.c_str());
    // The line is left open on purpose. Either the test rate from LeakDetectLines continues it, or
    // the text for missing data starts with its own line break.
    out.Format("    TEST STATUS: %s  ", (t.status & kTestingTank) ? "ON " : "OFF");
    DataAccessSession& db = reports.Database();
    if (db.Query(detail ? SqlLeakTestsTypes12(t.id) : SqlLeakTests(t.id)) != S_OK)
      out.Add("\r\nLEAK DATA NOT AVAILABLE ON THIS TANK\r\n");
    else
      LeakDetectLines(reports, out, db.Row(), detail);
    out.Add("\r\n\r\n");
  });
}

// The newest passed annual test, then the newest passed periodic test of each calendar
// month (of its year), with the month number as rpt_slot; the annual first, oldest first.
std::string PassedTestsByMonth(std::int32_t tank) {
  // The inner selects pick one rpt_id per group and the joins fetch the full rows for them. The
  // joins compare rpt_id alone, so within a group the highest id decides which test is the newest.
  // Grouping by year and month keeps May of two years apart: passes on 3 May, 20 May and 2 June,
  // stored in that order, give the rows of 20 May and 2 June. Both placeholders take the same
  // tank.
  return zem::sql::Format(
      "SELECT a.*,strftime('%m', a.rpt_occurs) AS rpt_slot FROM tb_tleakreport AS a JOIN (SELECT MAX(rpt_occurs) AS "
      "rpt_occurs, MAX(rpt_id) AS rpt_id FROM tb_tleakreport WHERE (rpt_leak_status = 0 AND rpt_tankid = ? AND "
      "rpt_rate = 1) GROUP BY rpt_rate ) AS b ON (a.rpt_id = b.rpt_id) UNION SELECT a.*,strftime('%m', a.rpt_occurs) "
      "AS rpt_slot FROM tb_tleakreport AS a JOIN (SELECT MAX(rpt_occurs) AS rpt_occurs, MAX(rpt_id) AS rpt_id FROM "
      "tb_tleakreport WHERE (rpt_leak_status = 0 AND rpt_tankid = ? AND rpt_rate = 2) GROUP BY "
      "strftime('%Y-%m',rpt_occurs) ) AS b ON (a.rpt_id = b.rpt_id) ORDER BY rpt_rate,rpt_occurs ASC",
      {Literal(tank), Literal(tank)});
}

// "LAST ... TEST PASSED:" and the newest monthly pass of the rate, or NO TEST PASSED.
void LastPassed(TlsReportService& reports, TlsText& out, std::int32_t tank, std::int32_t rate, const char* label) {
  out.Add(label);
  DataAccessSession& db = reports.Database();
  // The rows come oldest first, so the last one is the newest pass. The statement's rows stay on
  // the session's cursor afterwards, and LeakTestHistoryDisplay goes on reading them.
  if (db.Query(SqlMonthlyPassedTests(static_cast<std::uint32_t>(rate), static_cast<std::uint32_t>(tank))) == S_OK &&
      db.Cursor()->MoveLast() == S_OK) {
    out.Add(kTestColumns);
    reports.WriteLeakTestLine(out, db.Row());
    out.Add("\r\n");
  } else {
    out.Add("\r\nNO TEST PASSED\r\n\r\n");
  }
}

// Used for its row count alone: tests stored for both the annual and the periodic rate give 2,
// however many tests there are of each. Tests with status 7 do not count.
std::string DistinctRates(std::int32_t tank) {
  return zem::sql::Format("SELECT DISTINCT rpt_rate FROM tb_tleakreport WHERE rpt_tankid = ? AND rpt_leak_status <> 7 ",
                          {Literal(tank)});
}

// The reply numbers results differently from the table: stored 0 (passed) is sent as 1, stored 1
// (failed) as 2, and all else as 0.
std::uint32_t ResultCode(std::int32_t status) { return status == 0 ? 1 : status == 1 ? 2 : 0; }

// The trailing blanks bring each word to seven characters, so that the rate column after it stays
// in place.
const char* PreviousResultWord(std::int32_t status) {
  return status == 0 ? "PASSED " : status == 1 ? "FAILED " : "INVALID";
}

// The test's date, "Pass", hours and average volume and percent (i20G display).
void PassedTestLine(const TlsReportService& r, TlsText& out, IROWKX* row) {
  ReportDate(out, RowDate(row, "rpt_occurs"), 5);
  out.Add("   Pass   ");
  const double hours = LeakTestHours(row);
  // The ten blanks match the format's 3 + 4 + 3 columns. A missing length fails the comparison too
  // and is blanked in the same way.
  if (hours > 0) out.Format("   %4.0f   ", hours);
  else out.Blanks(10);
  // Average of the volumes at the start and the end of the test: 10000 and 9990 give 9995.
  ValueColumn(out, r.ToVolume((RowDouble(row, "rpt_bgn_prd_volume") + RowDouble(row, "rpt_end_prd_volume")) * 0.5),
              "", 7, 0, "", 6);
  out.Add("  ");
  // The factor 50 averages the two fractions and turns them into percent in one step: (0.80 +
  // 0.78) * 50 = 79.0.
  ValueColumn(out, (RowDouble(row, "rpt_bgn_tnk_volume_pc") + RowDouble(row, "rpt_end_tnk_volume_pc")) * 50.0, "", 7,
              1, "", 6);
}

}  // namespace

HRESULT LeakDetectComputer(TlsReportService& reports, const char* request, unsigned length) {
  return LeakDetectComputerForm(reports, request, length, false);
}
HRESULT LeakDetectDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return LeakDetectDisplayForm(reports, request, length, false);
}
HRESULT LeakDetectDetailComputer(TlsReportService& reports, const char* request, unsigned length) {
  return LeakDetectComputerForm(reports, request, length, true);
}
HRESULT LeakDetectDetailDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return LeakDetectDisplayForm(reports, request, length, true);
}

HRESULT LeakTestHistoryComputer(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankReport(request, length, {}, [&](TlsText& out, ITank* tank) {
    const LeakTank t = ReadLeakTank(tank);
    TwoDigits(out, static_cast<std::uint32_t>(t.id));
    DataAccessSession& db = reports.Database();
    // SUCCEEDED rather than a test for S_OK, because a statement that ran without finding rows is
    // a normal case here; RowCount then settles the number.
    const std::int32_t rows = SUCCEEDED(db.Query(PassedTestsByMonth(t.id))) ? RowCount(db) : 0;
    // One more than the rows, because the last row goes out twice: ahead of the list and again in
    // its place. One annual and three monthly rows are announced as "05"; a tank without passes
    // sends "00" and nothing more.
    out.Format("%02X", static_cast<unsigned>(rows > 0 ? rows + 1 : 0));
    if (rows <= 0) return;
    IRSKX* cursor = db.Cursor();
    // The newest periodic pass (the annual one without any) first, marked "00".
    if (cursor->MoveLast() == S_OK) reports.WriteLeakTestRecord(out, db.Row(), true);
    // MoveFirst takes the cursor back from the last row, so the list runs through all rows from
    // the oldest. The loop ends at the first result that is not S_OK, whether that is the end of
    // the rows or an error.
    for (HRESULT hr = cursor->MoveFirst(); hr == S_OK; hr = cursor->MoveNext())
      reports.WriteLeakTestRecord(out, db.Row(), false);
  });
}

HRESULT LeakTestHistoryDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankPieces(request, length, {true, "TANK LEAK TEST HISTORY", nullptr}, [&](TlsText& out,
                                                                                               ITank* tank) {
    const LeakTank t = ReadLeakTank(tank);
    out.Format("TANK%2d ", t.id).Format("   %-20.20s\r\n\r\n", t.name.c_str());
    out.Add("LAST GROSS TEST PASSED:\r\n").Add("\r\nNO TEST PASSED\r\n\r\n");
    LastPassed(reports, out, t.id, kAnnual, "LAST ANNUAL TEST PASSED:\r\n");
    // The periodic call has to stay the second one: its rows are still on the cursor when the
    // monthly list below is written.
    LastPassed(reports, out, t.id, kPeriodic, "LAST PERIODIC TEST PASS:\r\n");
    // The summary goes out as a piece of its own, and out is then emptied and reused for the
    // monthly list. A failed send ends the work on this tank.
    if (!reports.SendPiece(out)) return false;
    out.Clear();
    out.Add("FULLEST PERIODIC TEST\r\nPASSED EACH MONTH:\r\n");
    DataAccessSession& db = reports.Database();
    IRSKX* cursor = db.Cursor();
    // No new query is run. MoveFirst goes back to the start of the periodic rows that LastPassed
    // left on their last row.
    if (cursor->MoveFirst() != S_OK) {
      out.Add("\r\nNO TEST PASSED\r\n");
    } else {
      out.Add("\r\n").Add(kTestColumns);
      // The newest twelve months: the rows are oldest first.
      std::int32_t skip = std::max<std::int32_t>(RowCount(db) - static_cast<std::int32_t>(kMonthLines), 0);
      HRESULT hr = S_OK;
      // With 15 rows, 3 are skipped and rows 4 to 15 are listed. If a move fails, hr also keeps
      // the loop below from writing anything.
      for (; skip > 0 && hr == S_OK; --skip) hr = cursor->MoveNext();
      for (std::size_t i = 0; i < kMonthLines && hr == S_OK; ++i, hr = cursor->MoveNext())
        reports.WriteLeakTestLine(out, db.Row());
    }
    out.Add("\r\n");
    return true;
  });
}

HRESULT PreviousLeakTestsComputer(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankReport(request, length, {}, [&](TlsText& out, ITank* tank) {
    const LeakTank t = ReadLeakTank(tank);
    DataAccessSession& db = reports.Database();
    TwoDigits(out, static_cast<std::uint32_t>(t.id));
    // Taken before the loop, whose queries replace the rows being counted.
    TwoDigits(out, static_cast<std::uint32_t>(SUCCEEDED(db.Query(DistinctRates(t.id))) ? RowCount(db) : 0));
    for (std::int32_t rate : {kAnnual, kPeriodic}) {
      // A rate without a test adds no record at all, whereas the display form prints a line for
      // it.
      if (db.Query(SqlLeakTestsByRate(static_cast<std::uint32_t>(rate), t.id)) != S_OK) continue;
      IROWKX* row = db.Row();
      // Annual tests are marked 1 and others 0, which is not the numbering of rpt_rate itself,
      // where periodic is 2.
      TwoDigits(out, RowInteger(row, "rpt_rate") == 1 ? 1 : 0);
      // Tells whether the tank has a group id other than 0; the id itself is not sent.
      TwoDigits(out, t.group != 0 ? 1 : 0);
      DateField(out, RowDate(row, "rpt_occurs"));
      TwoDigits(out, ResultCode(RowInteger(row, "rpt_leak_status")));
      FloatField(out, reports.ToVolume(Negated(RowDouble(row, "rpt_leak_volume"))));
      FloatField(out, LeakTestHours(row));
      FloatField(out, reports.ToVolume(RowDouble(row, "rpt_bgn_prd_volume")));
    }
  });
}

HRESULT PreviousLeakTestsDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankReport(request, length, {true, "PREVIOUS IN TANK LEAK TEST RESULTS", nullptr},
                               [&](TlsText& out, ITank* tank) {
    const LeakTank t = ReadLeakTank(tank);
    out.Format("TANK%2d ", t.id).Format("   %-20.20s\r\n", t.name.c_str());
    out.Add("TEST TYPE  START TIME              RESULT     RATE  HOURS  VOLUME\r\n");
    DataAccessSession& db = reports.Database();
    for (std::int32_t rate : {kAnnual, kPeriodic}) {
      // The label is written before the query, so both lines appear for every tank, with either
      // the test or the text for missing data behind it.
      out.Add(rate == kAnnual ? " ANNUAL    " : " PERIODIC  ");
      if (db.Query(SqlLeakTestsByRate(static_cast<std::uint32_t>(rate), t.id)) != S_OK) {
        out.Add("NO TEST DATA AVAILABLE");
      } else {
        IROWKX* row = db.Row();
        ReportDate(out, RowDate(row, "rpt_occurs"), 5);
        out.Format("   %s ", PreviousResultWord(RowInteger(row, "rpt_leak_status")));
        ValueColumn(out, reports.ToVolume(Negated(RowDouble(row, "rpt_leak_volume"))), "", 7, 2, "", 7);
        out.Format("  %4.1f  ", LeakTestHours(row));
        ValueColumn(out, reports.ToVolume(RowDouble(row, "rpt_bgn_prd_volume")), "", 7, 0, "", 6);
      }
      out.Add("\r\n");
    }
    out.Add("\r\n");
  });
}

HRESULT LastPassedTestsComputer(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankReport(request, length, {}, [&](TlsText& out, ITank* tank) {
    const LeakTank t = ReadLeakTank(tank);
    DataAccessSession& db = reports.Database();
    const HRESULT hr = db.Query(SqlPassedLeakTests(t.id));
    // The limit is applied before the count is written, so the count and the loop below use the
    // same number: 14 passes are announced as "0A" and the first ten rows are sent.
    const std::size_t rows =
        SUCCEEDED(hr) ? std::min(static_cast<std::size_t>(RowCount(db)), kPassedTestRecords) : 0;
    TwoDigits(out, static_cast<std::uint32_t>(t.id));
    out.Format("%02X", static_cast<unsigned>(rows));
    for (std::size_t i = 0; i < rows; ++i) {
      // The query already stands on the first row, so the cursor moves from the second record on.
      // Moving at the start as well would lose the first test.
      if (i > 0 && db.Next() != S_OK) break;
      IROWKX* row = db.Row();
      TwoDigits(out, RowInteger(row, "rpt_rate") == 1 ? 1 : 0);
      DateField(out, RowDate(row, "rpt_occurs"));
      FloatField(out, LeakTestHours(row));
      FloatField(out, reports.ToVolume(RowDouble(row, "rpt_bgn_prd_volume")));
      FloatField(out, RowDouble(row, "rpt_bgn_tnk_volume_pc") * 100.0);
    }
  });
}

HRESULT LastPassedTestsDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankReport(request, length, {true, "STATIC LEAK TEST LAST PASSED REPORT", nullptr},
                               [&](TlsText& out, ITank* tank) {
    const LeakTank t = ReadLeakTank(tank);
    out.Format("TANK%2d ", t.id).Format("   %-20.20s\r\n", t.name.c_str());
    out.Add("                                                TOTAL      AVG.      %\r\n");
    out.Add("TEST TYPE      START TIME              STATUS   HOURS    VOLUME   VOLUME\r\n");
    DataAccessSession& db = reports.Database();
    // The last periodic pass is the newest one of any rate but annual, and the other way round.
    for (std::int32_t otherRate : {kAnnual, kPeriodic}) {
      // The loop variable is the rate to leave out, hence the crossed labels: leaving out kAnnual
      // gives the periodic line, which comes first.
      out.Add(otherRate == kAnnual ? "Last Periodic  " : "Last Annual    ");
      if (db.Query(SqlPassedLeakTestsOtherRate(otherRate, t.id)) != S_OK) out.Add("NO TEST DATA AVAILABLE");
      else PassedTestLine(reports, out, db.Row());
      out.Add("\r\n");
    }
    out.Add("\r\n");
  });
}

}  // namespace zem::protocols
