// i11300: 80 characters of tb_site (id, name, two address lines, 20 each; blanks without a
// site row), then at most 150 alarm records. I11300: at most 25 alarm lines.
#include "protocols/tls350/commands/ActiveAlarms.h"

#include "protocols/tls350/TlsAlarmClassification.h"
#include "protocols/tls350/TlsReportQueries.h"

namespace zem::protocols {
namespace {

constexpr std::size_t kActiveRecords = 150;
constexpr std::size_t kActiveLines = 25;
// Length passed to GetRowTextN; the format in SiteBlock then cuts the text to 20 characters.
constexpr std::size_t kSiteFieldLength = 31;
// Four fields of 20 characters; the blank block must keep this length so the alarm records start
// at the same offset.
constexpr std::size_t kSiteBlockLength = 80;
constexpr const char* kActiveColumns =
    "ID  CATEGORY  DESCRIPTION          ALARM TYPE             DATE    TIME\r\n";

void SiteBlock(TlsReportService& reports, TlsText& out) {
  DataAccessSession& db = reports.Database();
  // Anything but S_OK, a failure as well as a result without a row, takes the blank path.
  if (db.Query("SELECT * FROM tb_site") != S_OK) {
    out.Blanks(kSiteBlockLength);
    return;
  }
  // Padding and cutting both happen here: "A1" gets 18 blanks, a 25-character name loses its last
  // 5.
  for (const char* column : {"sit_id", "sit_name", "sit_address1", "sit_address2"})
    out.Format("%-20.20s", TlsReportService::GetRowTextN(db.Row(), column, kSiteFieldLength).c_str());
}

}  // namespace

HRESULT ActiveAlarmsComputer(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunReport(request, length, {}, true, [&](TlsText& piece) {
    piece.Clear();
    SiteBlock(reports, piece);
    if (!reports.SendPiece(piece)) return false;
    return reports.SendRows(SqlActiveAlarmList(), kActiveRecords,
                            [](TlsText& out, IROWKX* row) { FormatAlarmRecord(out, row, false); });
  });
}

// The rows go out first and the closing CR LF after them as a piece of its own; a failed send
// skips it. The formatter's false goes with a column line that has no STATE.
HRESULT ActiveAlarmsDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunReport(request, length, {true, "ACTIVE ALARMS REPORT", kActiveColumns}, true, [&](TlsText& piece) {
    const bool sent = reports.SendRows(SqlActiveAlarmList(), kActiveLines,
                                       [&](TlsText& out, IROWKX* row) { FormatAlarmLine(reports, out, row, false); });
    if (!sent) return false;
    piece.Clear();
    piece.Add("\r\n");
    return reports.SendPiece(piece);
  });
}

}  // namespace zem::protocols
