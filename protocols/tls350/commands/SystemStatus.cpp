// i10100: six characters an alarm (category, type, number), at most 150, "00" when there
// is none. I10100: the header with the site, one line an alarm (at most 25) or
// "  ALL FUNCTIONS NORMAL".
#include "protocols/tls350/commands/SystemStatus.h"

#include "protocols/FieldFormat.h"
#include "protocols/tls350/TlsAlarmClassification.h"
#include "protocols/tls350/TlsReportQueries.h"

namespace zem::protocols {
namespace {

// Lists the active alarms by running one query and letting SendRows pass each row to a formatter,
// StatusRecord for the computer form and StatusLine for the display. RunReport frames the reply,
// and its callback returns false when a send fails. Once the rows are out, the row count decides
// the ending, for which the callback reuses the piece it was given.
constexpr std::size_t kStatusRecords = 150;
constexpr std::size_t kStatusLines = 25;

void StatusNumber(TlsText& out, int value) {
  out.Put(2, [&](char* p) { return FormatDecimalField(p, static_cast<std::uint32_t>(value), 2, 0); });
}

void StatusRecord(TlsText& out, IROWKX* row) {
  // Found first because the type depends on it. Three two-digit numbers make the six characters of
  // a record.
  const int category = AlarmCategory(row);
  StatusNumber(out, category);
  StatusNumber(out, RecordAlarmType(category, row));
  StatusNumber(out, AlarmNumber(row));
}

void StatusLine(TlsText& out, IROWKX* row) {
  const int category = AlarmCategory(row);
  const std::int32_t number = AlarmNumber(row);
  // A number below 1 leaves letter and number out; the three blanks keep the colon in the fourth
  // column, as a letter with "12" or " 3" would.
  if (number >= 1) out.Format("%c%2d", AlarmCategoryLetter(category), static_cast<int>(number));
  else out.Blanks(3);
  out.Format(":%-20.20s\r\n", AlarmTypeText(category, DisplayAlarmType(category, row)));
}

}  // namespace

HRESULT SystemStatusComputer(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunReport(request, length, {}, true, [&](TlsText& piece) {
    std::size_t rows = 0;
    if (!reports.SendRows(SqlActiveAlarms(), kStatusRecords, StatusRecord, &rows)) return false;
    if (rows > 0) return true;
    // Cleared first so that nothing already in the piece goes out with the "00".
    piece.Clear();
    piece.Add("00");
    return reports.SendPiece(piece);
  });
}

HRESULT SystemStatusDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunReport(request, length, {true, "SYSTEM STATUS REPORT", nullptr}, true, [&](TlsText& piece) {
    std::size_t rows = 0;
    if (!reports.SendRows(SqlActiveAlarms(), kStatusLines, StatusLine, &rows)) return false;
    piece.Clear();
    if (rows == 0) piece.Add("  ALL FUNCTIONS NORMAL");
    // Sent in both cases: it ends the "normal" line, or adds an empty line after the alarms, whose
    // own lines are already closed.
    piece.Add("\r\n");
    return reports.SendPiece(piece);
  });
}

}  // namespace zem::protocols
