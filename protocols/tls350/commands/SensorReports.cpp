// Each chosen sensor of the command's kind gives one piece: its status (the newest active
// alarm, else installed or not) or its ten newest ended alarms.
#include "protocols/tls350/commands/SensorReports.h"

#include <algorithm>
#include <optional>
#include <string>

#include "common/sql/SqlQuote.h"
#include "protocols/FieldFormat.h"
#include "protocols/tls350/TlsAlarmClassification.h"
#include "protocols/tls350/TlsFieldFormat.h"
#include "protocols/tls350/TlsReportQueries.h"
#include "protocols/tls350/TlsRowValues.h"

namespace zem::protocols {
namespace {

constexpr int kLiquidSensor = 3;
constexpr int kVapourSensor = 4;
constexpr std::size_t kSensorTextLength = 31;
// Upper limit on the alarms in one sensor's history; the count sent in the computer form is
// already held to it.
constexpr std::int32_t kSensorHistoryRows = 10;

// A copy of what the reports need from tb_sensor, so the values outlive the next query on the
// shared database object.
struct SensorRow {
  std::int32_t id = 0;
  std::string label;  // display forms only
};

// The sensor's id and (display) label when its tb_sensor row is of the kind; none otherwise.
std::optional<SensorRow> ReadSensorRow(TlsReportService& reports, ISensor* sensor, int kind, bool display) {
  SensorRow row;
  // The id comes from the sensor object and serves both as the key into tb_sensor and as the
  // number printed in the report.
  if (FAILED(sensor->get_Id(&row.id))) return std::nullopt;
  const std::string statement =
      std::string(display ? "SELECT snr_model,snr_label FROM tb_sensor WHERE snr_id = "
                          : "SELECT snr_model FROM tb_sensor WHERE snr_id = ") +
      zem::sql::Literal(row.id);
  DataAccessSession& db = reports.Database();
  if (db.Query(statement) != S_OK) return std::nullopt;
  // The kind can only be told from the model text, so the row is read first and a sensor of
  // another kind is dropped here. The callers then return true without sending a piece.
  if (SensorTypeCode(TlsReportService::GetRowTextN(db.Row(), "snr_model", kSensorTextLength)) != kind)
    return std::nullopt;
  // The label has to be copied now: the status and history queries that follow run on the same
  // database object and replace this row.
  if (display) row.label = TlsReportService::GetRowTextN(db.Row(), "snr_label", kSensorTextLength);
  return row;
}

// The TLS status of the sensor from its newest active alarm (DescribeAlarmRow).
int SensorStatusCode(TlsReportService& reports, ISensor* sensor, std::int32_t id) {
  DataAccessSession& db = reports.Database();
  // With no active alarm a null row is passed on, and the status then rests on the sensor object
  // alone.
  const bool alarmed = db.Query(SqlSensorAlarms(id, 1)) == S_OK;
  return DescribeAlarmRow(sensor, alarmed ? db.Row() : nullptr);
}

// The ended alarms to report: positions the cursor on the newest and gives how many (≤ 10).
std::int32_t EndedAlarms(TlsReportService& reports, std::int32_t id) {
  DataAccessSession& db = reports.Database();
  // A failed query and an empty result both give 0, so the callers' loops do not touch the row.
  if (db.Query(SqlEndedSensorAlarms(id)) != S_OK) return 0;
  std::int32_t count = 0;
  if (FAILED(db.Cursor()->get_RecordCount(&count)) || count < 0) count = 0;
  // With 23 ended alarms this gives 10, with 4 it gives 4.
  return std::min(count, kSensorHistoryRows);
}

void SensorTwoDigits(TlsText& out, std::int32_t value) {
  out.Put(2, [&](char* p) { return FormatDecimalField(p, static_cast<std::uint32_t>(value), 2, 0); });
}

// The computer form of both status commands; kind alone separates liquid from vapour. A piece is
// the sensor number followed by the status as four hexadecimal digits, so a status of 12 goes out
// as 000C.
HRESULT StatusComputer(TlsReportService& reports, const char* request, unsigned length, int kind) {
  return reports.RunSensorReport(request, length, {}, [&](TlsText& out, ISensor* sensor) {
    const std::optional<SensorRow> row = ReadSensorRow(reports, sensor, kind, false);
    if (!row) return true;
    out.Clear();
    SensorTwoDigits(out, row->id);
    out.Format("%04X", static_cast<unsigned>(SensorStatusCode(reports, sensor, row->id)));
    return reports.SendPiece(out);
  });
}

HRESULT StatusDisplay(TlsReportService& reports, const char* request, unsigned length, int kind, const char* title) {
  // Counted from 0, LOCATION stands at column 8 and STATUS at 31. The row formats below add up to
  // the same: 7 characters and a blank, then 20 for the label and 3 blanks. Changing a width means
  // changing the heading too.
  const TlsReportService::ReportForm form{true, title, "SENSOR  LOCATION               STATUS\r\n"};
  return reports.RunSensorReport(request, length, form, [&](TlsText& out, ISensor* sensor) {
    const std::optional<SensorRow> row = ReadSensorRow(reports, sensor, kind, true);
    if (!row) return true;
    out.Clear();
    out.Format("    %2d ", static_cast<int>(row->id));
    // The precision cuts a long label at 20 characters and the width pads a short one, which keeps
    // the status column in place.
    out.Format(" %-20.20s   ", row->label.c_str());
    out.Format("%-30.30s\r\n", SensorStatusText(SensorStatusCode(reports, sensor, row->id)));
    return reports.SendPiece(out);
  });
}

}  // namespace

HRESULT LiquidSensorStatusComputer(TlsReportService& reports, const char* request, unsigned length) {
  return StatusComputer(reports, request, length, kLiquidSensor);
}

HRESULT LiquidSensorStatusDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return StatusDisplay(reports, request, length, kLiquidSensor, "LIQUID SENSOR STATUS REPORT");
}

HRESULT VapourSensorStatusComputer(TlsReportService& reports, const char* request, unsigned length) {
  return StatusComputer(reports, request, length, kVapourSensor);
}

HRESULT VapourSensorStatusDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return StatusDisplay(reports, request, length, kVapourSensor, "VAPOR STATUS REPORT");
}

HRESULT LiquidAlarmHistoryComputer(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunSensorReport(request, length, {}, [&](TlsText& out, ISensor* sensor) {
    const std::optional<SensorRow> row = ReadSensorRow(reports, sensor, kLiquidSensor, false);
    if (!row) return true;
    out.Clear();
    // The count is fetched before anything is written, because it goes out ahead of the alarms.
    // The call also leaves the cursor on the newest alarm, so no other query may run on this
    // database object until the loop is done.
    const std::int32_t n = EndedAlarms(reports, row->id);
    SensorTwoDigits(out, row->id);
    SensorTwoDigits(out, n);
    DataAccessSession& db = reports.Database();
    for (std::int32_t i = 0; i < n; ++i) {
      // The first alarm is already the current row, so the cursor moves only from the second pass
      // on. Calling Next() at once would skip the newest alarm.
      if (i > 0 && db.Next() != S_OK) break;
      out.Put(16, [&](char* p) { return FormatComputerDate(p, RowDate(db.Row(), "alm_occurs")); });
      out.Format("%04X", static_cast<unsigned>(DescribeAlarm(db.Row())));
    }
    return reports.SendPiece(out);
  });
}

HRESULT LiquidAlarmHistoryDisplay(TlsReportService& reports, const char* request, unsigned length) {
  const TlsReportService::ReportForm form{true, "LIQUID ALARM HISTORY REPORT", "SENSOR  LOCATION\r\n"};
  return reports.RunSensorReport(request, length, form, [&](TlsText& out, ISensor* sensor) {
    const std::optional<SensorRow> row = ReadSensorRow(reports, sensor, kLiquidSensor, true);
    if (!row) return true;
    out.Clear();
    out.Format("    %2d ", static_cast<int>(row->id));
    out.Format(" %-20.20s\r\n", row->label.c_str());
    // A sensor without ended alarms gives 0 here and still gets its own line with number and
    // label, with nothing below it.
    const std::int32_t n = EndedAlarms(reports, row->id);
    DataAccessSession& db = reports.Database();
    for (std::int32_t i = 0; i < n; ++i) {
      // As in the computer form, the first pass uses the row the cursor already stands on.
      if (i > 0 && db.Next() != S_OK) break;
      out.Blanks(12);
      out.Put(31, [&](char* p) { return FormatReportDate(p, RowDate(db.Row(), "alm_occurs"), 5); });
      out.Blanks(9);
      out.Format("%-30.30s\r\n", SensorStatusText(DescribeAlarm(db.Row())));
    }
    return reports.SendPiece(out);
  });
}

}  // namespace zem::protocols
