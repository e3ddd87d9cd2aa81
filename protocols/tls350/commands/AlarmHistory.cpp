// At most 50 history rows, newest first: alarm records with state and time (computer
// form, no count), or the header with the site, the column line and one alarm line each.
#include "protocols/tls350/commands/AlarmHistory.h"

#include <string>

#include "protocols/tls350/TlsAlarmClassification.h"
#include "protocols/tls350/TlsReportQueries.h"

namespace zem::protocols {
namespace {

// Limit handed to SendRows by both forms; which rows these are depends on the order of the query.
constexpr std::size_t kHistoryRows = 50;
constexpr const char* kHistoryColumns =
    "ID  CATEGORY  DESCRIPTION          ALARM TYPE           STATE    DATE    TIME\r\n";

// Both histories share this body and differ just in the query. The lambda holds query by
// reference, so it must run before this call returns.
HRESULT HistoryComputer(TlsReportService& reports, const char* request, unsigned length, const std::string& query) {
  return reports.RunReport(request, length, {}, true, [&](TlsText&) {
    // RunReport's piece is ignored here, as SendRows hands the formatter the text to fill; true
    // selects the record with state, where the active alarms pass false.
    return reports.SendRows(query, kHistoryRows, [](TlsText& out, IROWKX* row) { FormatAlarmRecord(out, row, true); });
  });
}

// title and query are the two differences between the priority and non-priority displays; the
// columns and row limit are common.
HRESULT HistoryDisplay(TlsReportService& reports, const char* request, unsigned length, const char* title,
                       const std::string& query) {
  return reports.RunReport(request, length, {true, title, kHistoryColumns}, true, [&](TlsText& piece) {
    const bool sent = reports.SendRows(query, kHistoryRows,
                                       [&](TlsText& out, IROWKX* row) { FormatAlarmLine(reports, out, row, true); });
    if (!sent) return false;
    // piece may still hold earlier text, so it is cleared before the closing CR LF; a failed send
    // above never gets here.
    piece.Clear();
    piece.Add("\r\n");
    return reports.SendPiece(piece);
  });
}

}  // namespace

HRESULT PriorityAlarmHistoryComputer(TlsReportService& reports, const char* request, unsigned length) {
  return HistoryComputer(reports, request, length, SqlPriorityAlarmHistory());
}

HRESULT PriorityAlarmHistoryDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return HistoryDisplay(reports, request, length, "PRIORITY ALARM HISTORY", SqlPriorityAlarmHistory());
}

HRESULT NonPriorityAlarmHistoryComputer(TlsReportService& reports, const char* request, unsigned length) {
  return HistoryComputer(reports, request, length, SqlNonPriorityAlarmHistory());
}

HRESULT NonPriorityAlarmHistoryDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return HistoryDisplay(reports, request, length, "NON-PRIORITY ALARM HISTORY", SqlNonPriorityAlarmHistory());
}

}  // namespace zem::protocols
