// i205 from the tank's status and its active tank alarms (SqlTankAlarms); i206 from its
// ended alarms of fifteen signals: the ten newest in the computer form, at most three of
// each signal in the display form.
#include "protocols/tls350/commands/TankStatusReports.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/sql/SqlQuote.h"
#include "protocols/tls350/TlsAlarmClassification.h"
#include "protocols/tls350/TlsReportFields.h"
#include "protocols/tls350/TlsReportQueries.h"
#include "protocols/tls350/TlsRowValues.h"

namespace zem::protocols {
namespace {

using zem::sql::Literal;

constexpr int kTankCategory = 2;
constexpr std::uint32_t kTankObject = 1;
// The two limits work differently: this one caps all signals of a tank together, the next one caps
// each signal by itself.
constexpr std::size_t kHistoryRecords = 10;
constexpr std::size_t kHistoryPerSignal = 3;
constexpr const char* kStatusColumns = "TANK   PRODUCT                 STATUS\r\n";
// The computer query's signals, and the display's order of them.
constexpr std::int32_t kHistorySignals[] = {25, 26, 17, 18, 19, 20, 21, 39, 22, 30, 31, 27, 16, 33, 37};
// Holds the same fifteen signals as the list above, with 20 moved ahead of 18 and 19. A signal
// added to only one list would show up in only one form.
constexpr std::int32_t kHistoryDisplayOrder[] = {25, 26, 17, 20, 18, 19, 21, 39, 22, 30, 31, 27, 16, 33, 37};

const char* TankStatusWords(int code) { return AlarmTypeText(kTankCategory, code); }

// The signal list is joined into the text before Format runs, so only the object and the tank
// number fill question marks. The descending order is what makes the first ten rows the newest.
std::string EndedAlarms(std::int32_t tank) {
  std::string signals;
  for (std::int32_t signal : kHistorySignals) signals += (signals.empty() ? "" : ", ") + Literal(signal);
  return zem::sql::Format("SELECT alm_occurs, alm_signal FROM tb_alarm WHERE alm_object = ? AND alm_objectid = ? AND "
                          "alm_state = 2 AND alm_signal IN (" + signals + ") ORDER BY alm_occurs DESC",
                          {Literal(kTankObject), Literal(tank)});
}

// The same selection for one signal, which lets the display group its lines by signal and take the
// newest of each.
std::string EndedAlarmsOf(std::int32_t tank, std::int32_t signal) {
  return zem::sql::Format("SELECT alm_occurs, alm_signal FROM tb_alarm WHERE alm_object = ? AND alm_objectid = ? AND "
                          "alm_state = 2 AND alm_signal = ? ORDER BY alm_occurs DESC",
                          {Literal(kTankObject), Literal(tank), Literal(signal)});
}

std::int32_t TankId(ITank* tank) {
  std::int32_t id = 0;
  tank->get_Id(&id);
  return id;
}

}  // namespace

HRESULT TankStatusComputer(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankReport(request, length, {}, [&](TlsText& out, ITank* tank) {
    const int status = TankStatusCode(tank);
    const std::int32_t id = TankId(tank);
    std::vector<int> codes;
    // Status 0 is not listed, so a tank without status or alarms reports a count of 0 and no
    // codes.
    if (status != 0) codes.push_back(status);
    DataAccessSession& db = reports.Database();
    for (HRESULT hr = db.Query(SqlTankAlarms(id)); hr == S_OK; hr = db.Next()) {
      const int code = TlsAlarmType(db.Row());
      // An alarm that repeats the tank's own status is left out: status 3 with alarms 3 and 5
      // gives two codes, 3 and 5. Alarms are compared only with the status, so two rows of the
      // same type are both listed.
      if (code != status) codes.push_back(code);
    }
    TwoDigits(out, static_cast<std::uint32_t>(id));
    // The count is in hexadecimal, so ten codes are announced as 0A.
    out.Format("%02X", static_cast<unsigned>(codes.size()));
    for (int code : codes) TwoDigits(out, static_cast<std::uint32_t>(code));
  });
}

HRESULT TankStatusDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankReport(request, length, {true, "", kStatusColumns}, [&](TlsText& out, ITank* tank) {
    int status = TankStatusCode(tank);
    const std::int32_t id = TankId(tank);
    DataAccessSession& db = reports.Database();
    // The display has room for one status. The tank's own goes first, and the alarms are queried
    // only when it is 0; without an alarm the text for 0 is shown.
    if (status == 0 && db.Query(SqlTankAlarms(id)) == S_OK) status = TlsAlarmType(db.Row());
    out.Format(" %2d ", id).Format("   %-20.20s", TlsReportService::GetTankNameText(tank).c_str()).Add("    ");
    out.Format("%-30.30s\r\n", TankStatusWords(status)).Add("\r\n");
  });
}

HRESULT TankAlarmHistoryComputer(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankReport(request, length, {}, [&](TlsText& out, ITank* tank) {
    const std::int32_t id = TankId(tank);
    DataAccessSession& db = reports.Database();
    std::int32_t count = 0;
    // The number of records is written ahead of them, so it must be known before the rows are
    // read. The cursor is asked only after a query that did not fail, and a negative count is set
    // to 0 because the cast to size_t would make it huge.
    if (FAILED(db.Query(EndedAlarms(id))) || FAILED(db.Cursor()->get_RecordCount(&count)) || count < 0) count = 0;
    const std::size_t rows = std::min(static_cast<std::size_t>(count), kHistoryRecords);
    TwoDigits(out, static_cast<std::uint32_t>(id));
    TwoDigits(out, static_cast<std::uint32_t>(rows));
    for (std::size_t i = 0; i < rows; ++i) {
      // The query already stands on the first row, so Next is called only from the second record
      // on.
      if (i > 0 && db.Next() != S_OK) break;
      DateField(out, RowDate(db.Row(), "alm_occurs"));
      out.Format("%04X", static_cast<unsigned>(TlsAlarmType(db.Row())));
    }
  });
}

HRESULT TankAlarmHistoryDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankPieces(request, length, {true, "TANK ALARM HISTORY", nullptr}, [&](TlsText& out, ITank* tank) {
    const std::int32_t id = TankId(tank);
    // This line stays in the buffer and goes out with the first signal that has alarms.
    out.Format("TANK%2d  %-20.20s\r\n", id, TlsReportService::GetTankNameText(tank).c_str());
    DataAccessSession& db = reports.Database();
    for (std::int32_t signal : kHistoryDisplayOrder) {
      // A signal without ended alarms leaves no trace, not even a blank line.
      if (db.Query(EndedAlarmsOf(id, signal)) != S_OK) continue;
      out.Add("     ").Format("%-30.30s", TankStatusWords(TlsAlarmType(db.Row())));
      HRESULT hr = S_OK;
      for (std::size_t i = 0; i < kHistoryPerSignal && hr == S_OK; ++i, hr = db.Next()) {
        // The first date follows the signal text on its line, after 5 + 30 + 1 = 36 characters;
        // later dates get 36 blanks and so stand below it.
        out.Blanks(i == 0 ? 1 : 36);
        const double occurs = RowDate(db.Row(), "alm_occurs");
        ReportDate(out, occurs, 2);
        out.Add(' ');
        ReportTime(out, occurs);
        out.Add("\r\n");
      }
      out.Add("\r\n");
      // Each signal is sent as its own piece, and the buffer is emptied afterwards so that its
      // lines are not sent twice. A failed send ends the tank with false.
      if (!reports.SendPiece(out)) return false;
      out.Clear();
    }
    // Left in the buffer on return; for a tank without ended alarms it follows the tank line
    // directly.
    out.Add("\r\n");
    return true;
  });
}

}  // namespace zem::protocols
