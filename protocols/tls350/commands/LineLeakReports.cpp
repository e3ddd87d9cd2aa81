// Each chosen line gives one or two pieces: its catastrophic test's counters or last end,
// its 0.2 and 0.1 gal/h results or monthly first passes, its newest passes, or its ten
// newest alarms (signal 24 left out) with the result and rate of the test each links to.
// A line's name is read before its other statements, which share the engine's cursor.
#include "protocols/tls350/commands/LineLeakReports.h"

#include <algorithm>
#include <string>

#include "common/sql/SqlQuote.h"
#include "protocols/FieldFormat.h"
#include "protocols/tls350/TlsAlarmClassification.h"
#include "protocols/tls350/TlsFieldFormat.h"
#include "protocols/tls350/TlsReportQueries.h"
#include "protocols/tls350/TlsRowValues.h"

namespace zem::protocols {
namespace {

// Rate codes for the line test statements. They are a different numbering from the 1 and 2 that
// the tank leak tests use.
constexpr std::int32_t kRateTenth = 5;  // 0.1 gal/h
constexpr std::int32_t kRateFifth = 6;  // 0.2 gal/h
// Limit for every list of rows in the line reports. A full list is announced as "10" where the
// count is decimal and as "0A" where it is hex.
constexpr std::int32_t kLineRows = 10;
// Value of alm_object that SqlLineAlarms asks for together with the line's id, as the id alone
// does not say what kind of object an alarm belongs to.
constexpr std::uint32_t kLineAlarmSource = 3;

// The catastrophic test as the reports read it; zeros and no date without one.
struct CatastrophicTest {
  // Set once the line has handed over a test object, even if none of its values can be read
  // afterwards.
  bool present = false;
  unsigned last24h = 0;
  unsigned today = 0;
  double lastEnd = 0.0;  // not above 0: none
  bool HasLastEnd() const { return present && lastEnd > 0.0; }
};

// Reads each value on its own, so one failing getter leaves its default and does not cost the
// others. The smart pointer releases the test on every return.
CatastrophicTest ReadCatastrophicTest(ILldLine* line) {
  CatastrophicTest result;
  zem::com::ComPtr<ILldLeakTest> test;
  if (FAILED(line->get_TestCatastrophic(test.put())) || !test) return result;
  result.present = true;
  std::int16_t count = 0;
  // The step through uint16 keeps a negative count 16 bits wide: -1 becomes 65535 rather than a
  // value of eight hex digits.
  if (SUCCEEDED(test->get_Last24hTestCounter(&count))) result.last24h = static_cast<std::uint16_t>(count);
  // Cleared so that the first counter cannot carry over into the second.
  count = 0;
  if (SUCCEEDED(test->get_TodayTestCounter(&count))) result.today = static_cast<std::uint16_t>(count);
  zem::com::Variant end;
  // The time arrives as a variant and is used only if it converts to a date. Otherwise lastEnd
  // stays 0.0, which HasLastEnd takes as no test.
  if (SUCCEEDED(test->get_LastEndTime(&end)) && SUCCEEDED(end.ChangeType(VT_DATE))) result.lastEnd = end.date();
  return result;
}

// A failed read gives 0, which then serves as the line number in the reply and in the queries.
std::int32_t LineId(ILldLine* line) {
  std::int32_t id = 0;
  line->get_Id(&id);
  return id;
}

// The left join keeps alarms that link to no test; their rpt_ columns are null. The descending
// order matters because QueryLineRows takes rows from the top: it is what makes the ten reported
// alarms the newest.
std::string SqlLineAlarms(std::int32_t line) {
  return zem::sql::Format(
      "SELECT alm_occurs, alm_signal, rpt_leak_status, rpt_rate FROM tb_alarm LEFT JOIN tb_lleakreport ON alm_link = "
      "rpt_id WHERE alm_object = ? AND alm_objectid = ? AND alm_signal <> 24 ORDER BY alm_occurs DESC;",
      {zem::sql::Literal(kLineAlarmSource), zem::sql::Literal(line)});
}

// Runs the statement and gives how many of its rows to report (≤ 10), the cursor on the first.
std::int32_t QueryLineRows(TlsReportService& reports, const std::string& statement) {
  DataAccessSession& db = reports.Database();
  // A failed statement and one without rows both give 0, so callers write an empty list in either
  // case.
  if (db.Query(statement) != S_OK) return 0;
  std::int32_t count = 0;
  if (FAILED(db.Cursor()->get_RecordCount(&count)) || count < 0) count = 0;
  // The count covers the whole result, so 25 rows give 10. Callers use the returned number both as
  // the announced count and as the limit for EachLineRow.
  return std::min(count, kLineRows);
}

// Calls row(IROWKX*) for each of the n rows from the current one.
template <class Fn>
void EachLineRow(TlsReportService& reports, std::int32_t n, Fn&& row) {
  DataAccessSession& db = reports.Database();
  // Expects the cursor where QueryLineRows left it, on the first row, and so moves on from the
  // second row only. The callback must not run a statement of its own, since that would replace
  // the rows being walked. With n at 0 no row is touched.
  for (std::int32_t i = 0; i < n; ++i) {
    if (i > 0 && db.Next() != S_OK) break;
    row(db.Row());
  }
}

void LineTwoDigits(TlsText& out, std::int32_t value) {
  out.Put(2, [&](char* p) { return FormatDecimalField(p, static_cast<std::uint32_t>(value), 2, 0); });
}
void LineComputerDate(TlsText& out, double date) {
  out.Put(16, [&](char* p) { return FormatComputerDate(p, date); });
}
void LineDisplayDate(TlsText& out, double date) {
  out.Put(31, [&](char* p) { return FormatReportDate(p, date, 5); });
}

// ---- i351 -------------------------------------------------------------------------------

// n and the results of one rate: YYMMDDhhmm and 1 for passed, else 0.
void FormatResultsComputer(TlsReportService& reports, TlsText& out, std::int32_t rate, std::int32_t line) {
  const std::int32_t n = QueryLineRows(reports, SqlLineTestResults(rate, line));
  // The count goes ahead of the entries, each of which has ten date digits and two for the result:
  // three tests give "03" and 36 more characters.
  LineTwoDigits(out, n);
  EachLineRow(reports, n, [&](IROWKX* row) {
    LineComputerDate(out, RowDate(row, "rpt_ends"));
    // The stored status is 0 for passed, so the value is turned round: passed is sent as "01",
    // anything else as "00".
    LineTwoDigits(out, RowInteger(row, "rpt_leak_status") == 0 ? 1 : 0);
  });
}

void FormatResultsDisplay(TlsReportService& reports, TlsText& out, std::int32_t rate, std::int32_t line) {
  const std::int32_t n = QueryLineRows(reports, SqlLineTestResults(rate, line));
  EachLineRow(reports, n, [&](IROWKX* row) {
    // A test without an end date loses its text but keeps its line break, so it shows as an empty
    // line.
    if (const double ends = RowDate(row, "rpt_ends"); ends > 0.0) {
      out.Blanks(6);
      LineDisplayDate(out, ends);
      out.Format("         %s", RowInteger(row, "rpt_leak_status") != 0 ? "FAILED" : "PASSED");
    }
    out.Add("\r\n");
  });
}

// ---- i352 and i382 ----------------------------------------------------------------------

// The count in two decimal digits (i352) or as "%02X" (i382).
HRESULT LineAlarmsComputer(TlsReportService& reports, const char* request, unsigned length, bool hexCount) {
  // Shared by i352 and i382, which differ in nothing but the base of the count. The callback sends
  // its piece itself and clears out first, so that the piece starts with the line number.
  return reports.RunLineReport(request, length, {}, [&](TlsText& out, ILldLine* line) {
    const std::int32_t id = LineId(line);
    out.Clear();
    LineTwoDigits(out, id);
    const std::int32_t n = QueryLineRows(reports, SqlLineAlarms(id));
    // Ten alarms are "0A" in hex and "10" in decimal, while counts up to nine look the same in
    // both.
    if (hexCount) out.Format("%02X", static_cast<unsigned>(n));
    else LineTwoDigits(out, n);
    EachLineRow(reports, n, [&](IROWKX* row) {
      LineComputerDate(out, RowDate(row, "alm_occurs"));
      // Four hex digits after the ten of the date, so an alarm takes 14 characters.
      out.Format("%04X", static_cast<unsigned>(PressureLineAlarmType(row)));
    });
    return reports.SendPiece(out);
  });
}

// ---- i374 -------------------------------------------------------------------------------

void FormatMonthlyPassesComputer(TlsReportService& reports, TlsText& out, std::int32_t rate, std::int32_t line) {
  const std::int32_t n = QueryLineRows(reports, SqlLineMonthlyPasses(rate, line));
  // Hex here, unlike the decimal count that FormatResultsComputer writes for i351.
  out.Format("%02X", static_cast<unsigned>(n));
  EachLineRow(reports, n, [&](IROWKX* row) {
    LineComputerDate(out, RowDate(row, "rpt_ends"));
    out.Add("00");
  });
}

void FormatMonthlyPassesDisplay(TlsReportService& reports, TlsText& out, std::int32_t rate, std::int32_t line) {
  const std::int32_t n = QueryLineRows(reports, SqlLineMonthlyPasses(rate, line));
  bool first = true;
  EachLineRow(reports, n, [&](IROWKX* row) {
    // The first date stands on the line of the caller's label. Later ones are indented by 27, the
    // length of "FIRST 0.10 PASS EACH MONTH:", so all dates start in the same column.
    if (!first) {
      out.Add("\r\n");
      out.Blanks(27);
    }
    first = false;
    out.Add("   ");
    LineDisplayDate(out, RowDate(row, "rpt_ends"));
  });
  // Written even without any rows, because the caller's label still needs its line end.
  out.Add("\r\n");
}

// ---- i376 -------------------------------------------------------------------------------

// rpt_ends of the newest passed test of the rate; 0.0 when there is none.
double NewestPass(TlsReportService& reports, std::int32_t rate, std::int32_t line, bool* found) {
  // The statement replaces the rows of any earlier one on the session, so read those first. When
  // nothing is found the row is not touched and 0.0 is returned, which PassLine shows as a label
  // without a date.
  DataAccessSession& db = reports.Database();
  *found = db.Query(SqlLinePasses(rate, line)) == S_OK;
  return *found ? RowDate(db.Row(), "rpt_ends") : 0.0;
}

// A fixed 14 characters: line number, date and a code for the test, which is 0 for 3.0 gal/h, 1
// for 0.1 and 2 for 0.2.
void PassEntry(TlsText& out, std::int32_t line, double date, std::int32_t code) {
  LineTwoDigits(out, line);
  LineComputerDate(out, date);
  LineTwoDigits(out, code);
}

// The sensor's letter, bits 16 to 23 of its address. A byte that is no printable text (0
// for a line without a sensor letter, or a frame byte such as ETX) is left out: the reply
// is text, and its reader stops at the first ETX.
void AddressLetter(TlsText& out, std::uint32_t address) {
  // An address of 0x00412300 has 0x41 in these bits and gives "A".
  const auto letter = static_cast<unsigned char>((address >> 16) & 0xFF);
  if (letter >= 0x20 && letter < 0x7F) out.Add(static_cast<char>(letter));
}

void PassLine(TlsText& out, const char* label, double date) {
  out.Add(label);
  // The label is printed either way, so a test that never passed still has its line, with nothing
  // after the label.
  if (date > 0.0) {
    out.Blanks(15);
    LineDisplayDate(out, date);
  }
  out.Add("\r\n");
}

}  // namespace

HRESULT VolumetricLineReportComputer(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunLineReport(request, length, {}, [&](TlsText& out, ILldLine* line) {
    const std::int32_t id = LineId(line);
    const CatastrophicTest test = ReadCatastrophicTest(line);
    out.Clear();
    LineTwoDigits(out, id);
    // The two zeros stand where the display form has its SELF and PUMP columns, which are 0 there
    // as well. A count of 12 gives "0C0000".
    out.Format("%02X%02X%02X", test.last24h, 0u, 0u);
    out.Format("%02X%02X%02X", test.today, 0u, 0u);
    FormatResultsComputer(reports, out, kRateFifth, id);
    // The second piece holds nothing but the 0.1 results and does not repeat the line number, so
    // the two have to go out in this order. A failed send skips it.
    if (!reports.SendPiece(out)) return false;
    out.Clear();
    FormatResultsComputer(reports, out, kRateTenth, id);
    return reports.SendPiece(out);
  });
}

HRESULT VolumetricLineReportDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunLineReport(request, length, {true, "VOLUMETRIC LINE LEAK REPORT", nullptr},
                               [&](TlsText& out, ILldLine* line) {
                                 const std::int32_t id = LineId(line);
                                 // Needs to stay ahead of the result queries, as the name lookup
                                 // uses the same cursor and would replace their rows.
                                 const std::string name = reports.GetLineName(line);
                                 const CatastrophicTest test = ReadCatastrophicTest(line);
                                 out.Clear();
                                 out.Format("P%2d:%s\r\n", static_cast<int>(id), name.c_str());
                                 out.Add("   3.0 GAL/HR TEST      LINE   SELF   PUMP\r\n");
                                 // The counter is padded to four columns to stay under LINE; the
                                 // SELF and PUMP figures are constant text.
                                 out.Format("      PREV 24 HOURS     %4u      0      0\r\n", test.last24h);
                                 out.Format("      SINCE MIDNIGHT    %4u      0      0\r\n", test.today);
                                 out.Add("   0.2 GAL/HR TEST\r\n");
                                 FormatResultsDisplay(reports, out, kRateFifth, id);
                                 // The 0.2 block goes out before the 0.1 block is built in the
                                 // same buffer, which keeps a single piece from holding both
                                 // lists.
                                 if (!reports.SendPiece(out)) return false;
                                 out.Clear();
                                 out.Add("   0.1 GAL/HR TEST\r\n");
                                 FormatResultsDisplay(reports, out, kRateTenth, id);
                                 out.Add("\r\n");
                                 return reports.SendPiece(out);
                               });
}

HRESULT VolumetricLineAlarmsComputer(TlsReportService& reports, const char* request, unsigned length) {
  return LineAlarmsComputer(reports, request, length, false);
}

HRESULT VolumetricLineAlarmsDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunLineReport(request, length, {true, "VOLUMETRIC LINE LEAK ALARM HISTORY REPORT", nullptr},
                               [&](TlsText& out, ILldLine* line) {
                                 const std::int32_t id = LineId(line);
                                 const std::string name = reports.GetLineName(line);
                                 out.Clear();
                                 out.Format("P%2d:%s\r\n", static_cast<int>(id), name.c_str());
                                 const std::int32_t n = QueryLineRows(reports, SqlLineAlarms(id));
                                 EachLineRow(reports, n, [&](IROWKX* row) {
                                   const double occurs = RowDate(row, "alm_occurs");
                                   // Leaves the callback for this row alone. An alarm without a
                                   // date prints nothing, yet still uses up one of the ten places.
                                   if (occurs <= 0.0) return;
                                   out.Blanks(6);
                                   LineDisplayDate(out, occurs);
                                   out.Blanks(4);
                                   // Padded and cut to 30 characters, so a long text cannot
                                   // lengthen the line.
                                   out.Format("%-30.30s\r\n", VolumetricLineStatusText(LineLeakAlarmType(row)));
                                 });
                                 out.Add("\r\n");
                                 return reports.SendPiece(out);
                               });
}

HRESULT PressureLineHistoryComputer(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunLineReport(request, length, {}, [&](TlsText& out, ILldLine* line) {
    const std::int32_t id = LineId(line);
    const CatastrophicTest test = ReadCatastrophicTest(line);
    out.Clear();
    LineTwoDigits(out, id);
    // Ten zeros take the place of the ten digits of YYMMDDhhmm, so the fields after the date keep
    // their position when there is no test end.
    if (test.HasLastEnd()) LineComputerDate(out, test.lastEnd);
    else out.Add("0000000000");
    out.Add("00");
    // The 0.1 list comes first here, the reverse of i351, and shares its piece with the line
    // number and the 3.0 date.
    FormatMonthlyPassesComputer(reports, out, kRateTenth, id);
    if (!reports.SendPiece(out)) return false;
    out.Clear();
    FormatMonthlyPassesComputer(reports, out, kRateFifth, id);
    return reports.SendPiece(out);
  });
}

// The line's piece goes out in three parts (name and last 3.0 pass, then each monthly
// list), so two full lists never make one piece of more than 1024 bytes.
HRESULT PressureLineHistoryDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunLineReport(request, length, {true, "PRESSURE LINE LEAK HISTORY REPORT", nullptr},
                               [&](TlsText& out, ILldLine* line) {
                                 const std::int32_t id = LineId(line);
                                 const std::string name = reports.GetLineName(line);
                                 const CatastrophicTest test = ReadCatastrophicTest(line);
                                 out.Clear();
                                 out.Format("Q%2d:%s\r\n", static_cast<int>(id), name.c_str());
                                 out.Add("\r\nLAST  3.0 PASS:");
                                 if (test.HasLastEnd()) {
                                   // The label has 15 characters, so the date starts after 30
                                   // columns, the same as in the monthly lists with their 27 for
                                   // the label and 3 blanks.
                                   out.Blanks(15);
                                   LineDisplayDate(out, test.lastEnd);
                                 }
                                 out.Add("\r\n");
                                 if (!reports.SendPiece(out)) return false;
                                 out.Clear();
                                 out.Add("\r\nFIRST 0.10 PASS EACH MONTH:");
                                 FormatMonthlyPassesDisplay(reports, out, kRateTenth, id);
                                 if (!reports.SendPiece(out)) return false;
                                 out.Clear();
                                 out.Add("\r\nFIRST 0.20 PASS EACH MONTH:");
                                 FormatMonthlyPassesDisplay(reports, out, kRateFifth, id);
                                 out.Add("\r\n");
                                 return reports.SendPiece(out);
                               });
}

HRESULT PressureLinePassesComputer(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunLineReport(request, length, {}, [&](TlsText& out, ILldLine* line) {
    const std::int32_t id = LineId(line);
    const CatastrophicTest test = ReadCatastrophicTest(line);
    out.Clear();
    // No count is sent and a missing test has no entry, so the code at the end of an entry is what
    // tells the tests apart. A line with all three gives 42 characters.
    if (test.HasLastEnd()) PassEntry(out, id, test.lastEnd, 0);
    bool found = false;
    // The query runs in the first part of the if, before found is tested, so found belongs to this
    // rate. The next line can reuse the variable because NewestPass sets it on every call.
    if (const double tenth = NewestPass(reports, kRateTenth, id, &found); found) PassEntry(out, id, tenth, 1);
    if (const double fifth = NewestPass(reports, kRateFifth, id, &found); found) PassEntry(out, id, fifth, 2);
    return reports.SendPiece(out);
  });
}

HRESULT PressureLinePassesDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunLineReport(request, length, {true, "PRESSURE LINE LEAK REPORT - PASSED TEST RESULT", nullptr},
                               [&](TlsText& out, ILldLine* line) {
                                 const std::int32_t id = LineId(line);
                                 const CatastrophicTest test = ReadCatastrophicTest(line);
                                 // Stays 0 if the address cannot be read; the line then shows no
                                 // letter and the numbers "0-1".
                                 std::uint32_t address = 0;
                                 line->get_SensorAddress(&address);
                                 out.Clear();
                                 out.Format("Ln%2d: PRESSURE LLD #", static_cast<int>(id));
                                 AddressLetter(out, address);
                                 // Bits 12 to 15 are printed as they are and bits 8 to 11 plus
                                 // one, so the second number counts from 1. The address 0x00412300
                                 // gives "A2-4" together with its letter.
                                 out.Format("%u-%u\r\n", (address >> 12) & 0xF, ((address >> 8) & 0xF) + 1);
                                 out.Add("\r\n   Test Type                  Date & Time\r\n");
                                 PassLine(out, "   3.0 GAL/HR.", test.HasLastEnd() ? test.lastEnd : 0.0);
                                 bool found = false;
                                 // NewestPass requires a place for found, but PassLine goes by the
                                 // date alone, where 0.0 means no pass.
                                 PassLine(out, "   0.1 GAL/HR.", NewestPass(reports, kRateTenth, id, &found));
                                 PassLine(out, "   0.2 GAL/HR.", NewestPass(reports, kRateFifth, id, &found));
                                 out.Add("\r\n");
                                 return reports.SendPiece(out);
                               });
}

HRESULT PressureLineAlarmsComputer(TlsReportService& reports, const char* request, unsigned length) {
  return LineAlarmsComputer(reports, request, length, true);
}

HRESULT PressureLineAlarmsDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunLineReport(request, length, {true, "PRESSURE LINE LEAK ALARM HISTORY REPORT", nullptr},
                               [&](TlsText& out, ILldLine* line) {
                                 const std::int32_t id = LineId(line);
                                 const std::string name = reports.GetLineName(line);
                                 out.Clear();
                                 out.Format("Q%2d:%s\r\n", static_cast<int>(id), name.c_str());
                                 const std::int32_t n = QueryLineRows(reports, SqlLineAlarms(id));
                                 EachLineRow(reports, n, [&](IROWKX* row) {
                                   // Prints a line for each row without looking at its date,
                                   // unlike the volumetric alarm history, which passes over rows
                                   // without one.
                                   out.Blanks(9);
                                   LineDisplayDate(out, RowDate(row, "alm_occurs"));
                                   out.Blanks(4);
                                   out.Format("%-30.30s\r\n", LineStatusText(PressureLineAlarmType(row)));
                                 });
                                 out.Add("\r\n");
                                 return reports.SendPiece(out);
                               });
}

}  // namespace zem::protocols
