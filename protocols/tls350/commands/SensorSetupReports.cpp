// i701 walks its tb_sensor rows and sends the body in one piece; i702 to i704 give one
// piece per liquid sensor of the sensor manager, read with its tb_sensor row; i781 one
// piece per line, a line that cannot be had shown as not configured and one with an id
// above 99 left out.
#include "protocols/tls350/commands/SensorSetupReports.h"

#include <optional>
#include <string>

#include "common/interfaces/LldUnit.h"
#include "common/sql/SqlQuote.h"
#include "platform/com/Dispatch.h"
#include "protocols/tls350/TlsFieldFormat.h"
#include "protocols/tls350/TlsReportFields.h"
#include "protocols/tls350/TlsRowValues.h"

namespace zem::protocols {
namespace {

using zem::sql::Literal;

constexpr int kLiquidSensorKind = 3;
constexpr std::size_t kSensorColumnSize = 31;
// A tb_sensor id above this is the sensor of id - 1000, not configured.
constexpr std::int32_t kNotConfiguredBase = 1000;
// Largest id that fits the two-digit device number of the line report.
constexpr std::int32_t kLargestLineId = 99;
constexpr const char* kConfiguredHeading = "DEVICE  LABEL                  CONFIGURED\r\n";

// A plain, case-sensitive substring search, used on model texts as well as on column lists.
bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The form is read from the request itself, so one function can serve a command's computer and
// display entry points.
TlsReportService::ReportForm SensorSetupForm(const char* request, unsigned length, const char* title,
                                             const char* heading) {
  TlsReportService::ReportForm form{TlsReportService::IsDisplayRequest(request, length), title, heading};
  form.site = false;
  return form;
}

// ---- i701 -----------------------------------------------------------------------------

HRESULT LiquidConfiguration(TlsReportService& reports, const char* request, unsigned length) {
  // Works from the table rather than from the sensor objects, since rows above 1000 stand for
  // sensors that are not configured and are reported too.
  const TlsReportService::ReportForm form =
      SensorSetupForm(request, length, "LIQUID CONFIGURATION", kConfiguredHeading);
  const unsigned number = CTlsReplyBuilder::RequestNumber(request, length, 0);
  std::string statement =
      form.display ? "SELECT snr_id,snr_model,snr_label FROM tb_sensor" : "SELECT snr_id,snr_model FROM tb_sensor";
  // A request for one sensor has to look for both of its possible ids: number 5 matches rows 5 and
  // 1005. Number 0 adds no condition and so reports all liquid sensors.
  if (number != 0)
    statement += zem::sql::Format(" WHERE snr_id = ? OR snr_id= ?", {Literal(number), Literal(number + 1000u)});
  // The sensor manager is only tested for being there; the rows themselves come from the database.
  return reports.RunReport(request, length, form, reports.SensorManager() != nullptr, [&](TlsText& out) {
    out.Clear();
    DataAccessSession& db = reports.Database();
    // Stepping in the loop header lets the continue below pass over a sensor of another kind and
    // still reach the next row. A failed query ends the loop before its first pass.
    for (HRESULT hr = db.Query(statement); hr == S_OK; hr = db.Next()) {
      IROWKX* row = db.Row();
      if (SensorTypeCode(TlsReportService::GetRowTextN(row, "snr_model", kSensorColumnSize)) != kLiquidSensorKind)
        continue;
      const std::int32_t id = RowInteger(row, "snr_id");
      const bool configured = id <= kNotConfiguredBase;
      // Row 1005 is reported as number 5 with OFF or 0, and row 5 as number 5 with ON or 1.
      const std::int32_t tlsNumber = configured ? id : id - kNotConfiguredBase;
      if (form.display) {
        out.Format("    %2d", static_cast<int>(tlsNumber));
        out.Format("  %-20.20s", TlsReportService::GetRowTextN(row, "snr_label", kSensorColumnSize).c_str());
        out.Format("   %s\r\n", configured ? "ON" : "OFF");
      } else {
        TwoDigits(out, static_cast<std::uint32_t>(tlsNumber));
        out.Add(configured ? '1' : '0');
      }
    }
    // Sent once after the loop, so the rows gather in one piece; with no matching row the piece is
    // empty.
    return reports.SendPiece(out);
  });
}

// ---- i702, i703, i704 ------------------------------------------------------------------

struct LiquidSensorRow {
  std::int32_t id = 0;
  std::string model;
  std::string label;
  std::int32_t location = 0;
};

// The sensor's tb_sensor row when it has one and its model is of the liquid kind.
std::optional<LiquidSensorRow> ReadLiquidSensor(TlsReportService& reports, ISensor* sensor, const char* columns) {
  LiquidSensorRow row;
  if (FAILED(sensor->get_Id(&row.id))) return std::nullopt;
  DataAccessSession& db = reports.Database();
  // The column list goes into the statement as it stands, so it must be fixed text from the code
  // and not request data. It must also name snr_model, on which the check of the kind below
  // depends.
  if (db.Query(std::string("SELECT ") + columns + " FROM tb_sensor WHERE snr_id = " + Literal(row.id)) != S_OK)
    return std::nullopt;
  row.model = TlsReportService::GetRowTextN(db.Row(), "snr_model", kSensorColumnSize);
  if (SensorTypeCode(row.model) != kLiquidSensorKind) return std::nullopt;
  const std::string_view wanted = columns;
  // A column is read only when it was selected, because the row holds no others.
  if (Contains(wanted, "snr_label")) row.label = TlsReportService::GetRowTextN(db.Row(), "snr_label", kSensorColumnSize);
  if (Contains(wanted, "snr_location")) row.location = RowInteger(db.Row(), "snr_location");
  return row;
}

// One piece per liquid sensor: write formats it from the sensor's row.
template <class Write>
HRESULT LiquidSensorReport(TlsReportService& reports, const char* request, unsigned length,
                           const TlsReportService::ReportForm& form, const char* columns, Write&& write) {
  // Clearing, skipping and sending are done here, so a write function only appends its fields and
  // must not send anything itself.
  return reports.RunSensorReport(request, length, form, [&](TlsText& out, ISensor* sensor) {
    const std::optional<LiquidSensorRow> row = ReadLiquidSensor(reports, sensor, columns);
    if (!row) return true;
    out.Clear();
    write(out, *row);
    return reports.SendPiece(out);
  });
}

// Takes 28 characters: the number right-aligned up to column 6, two blanks and 20 for the label.
// The callers' three blanks then bring the next field to column 31, under its heading. The column
// list has to include snr_label, or the label stays blank.
void SensorDisplayStart(TlsText& out, const LiquidSensorRow& row) {
  out.Format("    %2d", static_cast<int>(row.id));
  out.Format("  %-20.20s", row.label.c_str());
}

// ---- i781 -----------------------------------------------------------------------------

HRESULT PressureLineConfiguration(TlsReportService& reports, const char* request, unsigned length) {
  // Serves both forms. One request number asks for a single line by its id, while 0 walks through
  // the manager's lines by position; both ways end in the same piece function.
  const TlsReportService::ReportForm form =
      SensorSetupForm(request, length, "PRESSURE LLD CONFIGURATION", kConfiguredHeading);
  IDispatch* lines = reports.LineManager();
  const unsigned number = CTlsReplyBuilder::RequestNumber(request, length, 0);
  // A line that cannot be had is shown under the number asked for, not configured.
  const auto piece = [&](TlsText& out, ILldLine* line) {
    std::int32_t id = 0;
    // An id of 0 stands for a line that is not configured, whether the line is missing or its id
    // cannot be read.
    if (line && FAILED(line->get_Id(&id))) id = 0;
    // Returning true without a piece lets the walk go on: a line with id 120 is passed over and
    // the lines after it are still reported.
    if (id > kLargestLineId) return true;
    out.Clear();
    const bool configured = id != 0;
    if (!form.display) {
      // In the walk over all lines number is 0, so a line that cannot be had goes out there as
      // device 0 with a 0 flag.
      TwoDigits(out, configured ? static_cast<std::uint32_t>(id) : number);
      out.Add(configured ? '1' : '0');
    } else {
      out.Add("    ");
      if (line) out.Format("%2d  %-20.20s", static_cast<int>(id), reports.GetLineName(line).c_str());
      else out.Format("%2d", static_cast<int>(number)).Blanks(22);
      out.Format("   %s\r\n", configured ? "ON" : "OFF");
    }
    return reports.SendPiece(out);
  };
  return reports.RunReport(request, length, form, lines != nullptr, [&](TlsText& out) {
    if (number != 0) {
      zem::com::ComPtr<ILldLine> line;
      // The outcome is judged by the pointer alone: when it stays null, piece reports the
      // requested number as not configured.
      zem::com::ForwardCall<ILldManager, &ILldManager::get_ById>(lines, static_cast<std::int32_t>(number), line.put());
      return piece(out, line.get());
    }
    std::int32_t count = 0;
    // If the number of lines cannot be read, the count is 0 and the report has no line pieces.
    if (FAILED((zem::com::ForwardCall<ILldManager, &ILldManager::NumberOfLines>(lines, &count)))) count = 0;
    for (std::int32_t i = 0; i < count; ++i) {
      zem::com::ComPtr<ILldLine> line;
      // The index is a position from 0 to count - 1, not a line id; the id is read from the line
      // afterwards.
      zem::com::ForwardCall<ILldManager, &ILldManager::get_Line>(lines, i, line.put());
      // A piece that could not be sent ends the walk, and the false is passed on to RunReport.
      if (!piece(out, line.get())) return false;
    }
    return true;
  });
}

}  // namespace

// Finds the type from parts of the model text, first match first. The suffixes -31R and -32R count
// only for models with 5810-K-: "5810-K-31R" gives 3, while another 5810-K- model gives 2. A model
// that matches nothing gives 0.
int LiquidSensorTypeCode(std::string_view model) {
  if (Contains(model, "5812") || Contains(model, "5814")) return 1;
  if (Contains(model, "5809") || Contains(model, "5808")) return 2;
  if (Contains(model, "5810-KQ")) return 4;
  if (!Contains(model, "5810-K-")) return 0;
  if (Contains(model, "-31R") || Contains(model, "-32R")) return 3;
  return 2;
}

// The type is the index into the table, so the order of the texts must not change. Type 0, an
// unrecognised model, prints as empty text, and a value outside 0 to 7 as UNKNOWN.
// LiquidSensorTypeCode gives 0 to 4; the later texts are there for other callers' values.
const char* LiquidSensorTypeText(int type) {
  static constexpr const char* kTexts[] = {"",
                                           "TRI-STATE (SINGLE FLOAT)",
                                           "NORMALLY CLOSED",
                                           "DUAL FLOAT HYDROSTATIC",
                                           "DUAL FLOAT DISCRIMINATE",
                                           "DUAL FLOAT HIGH VAPOR",
                                           "INTERCEPTOR",
                                           "DW SUMP 2-1"};
  return type >= 0 && type <= 7 ? kTexts[type] : "UNKNOWN";
}

// Takes the category counted from 0, as the display form passes it, and guards both ends of the
// table.
const char* LiquidSensorCategoryText(int category) {
  static constexpr const char* kTexts[] = {"OTHER",           "ANNULAR SPACE", "DISPENSER PAN",
                                           "MONITORING WELL", "STP SUMP",      "PIPING SUMP"};
  return category >= 0 && category <= 5 ? kTexts[category] : "UNKNOWN STATUS";
}

HRESULT LiquidConfigurationComputer(TlsReportService& reports, const char* request, unsigned length) {
  return LiquidConfiguration(reports, request, length);
}

HRESULT LiquidConfigurationDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return LiquidConfiguration(reports, request, length);
}

HRESULT LiquidLabelComputer(TlsReportService& reports, const char* request, unsigned length) {
  // The model is selected although it is not printed, because the row reader needs it to pick out
  // the liquid sensors.
  return LiquidSensorReport(reports, request, length, {}, "snr_model,snr_label",
                            [](TlsText& out, const LiquidSensorRow& row) {
                              TwoDigits(out, static_cast<std::uint32_t>(row.id));
                              out.Format("%-20.20s", row.label.c_str());
                            });
}

HRESULT LiquidLabelDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return LiquidSensorReport(reports, request, length,
                            SensorSetupForm(request, length, "LIQUID LABEL", "DEVICE  LABEL\r\n"),
                            "snr_model,snr_label", [](TlsText& out, const LiquidSensorRow& row) {
                              SensorDisplayStart(out, row);
                              out.Add("\r\n");
                            });
}

HRESULT LiquidTypeComputer(TlsReportService& reports, const char* request, unsigned length) {
  return LiquidSensorReport(reports, request, length, {}, "snr_model", [](TlsText& out, const LiquidSensorRow& row) {
    TwoDigits(out, static_cast<std::uint32_t>(row.id));
    // One digit is enough, as the type code lies between 0 and 4.
    out.Format("%d", LiquidSensorTypeCode(row.model));
  });
}

HRESULT LiquidTypeDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return LiquidSensorReport(reports, request, length,
                            SensorSetupForm(request, length, "LIQUID TYPE", "SENSOR  LOCATION               TYPE\r\n"),
                            "snr_model,snr_label", [](TlsText& out, const LiquidSensorRow& row) {
                              SensorDisplayStart(out, row);
                              out.Format("   %s\r\n", LiquidSensorTypeText(LiquidSensorTypeCode(row.model)));
                            });
}

HRESULT LiquidCategoryComputer(TlsReportService& reports, const char* request, unsigned length) {
  return LiquidSensorReport(reports, request, length, {}, "snr_model,snr_location",
                            [](TlsText& out, const LiquidSensorRow& row) {
                              TwoDigits(out, static_cast<std::uint32_t>(row.id));
                              // The computer form counts categories from 1 and the text table from
                              // 0: category 4, shown as STP SUMP, is sent as 5.
                              out.Format("%d", LiquidSensorCategory(row.location) + 1);
                            });
}

HRESULT LiquidCategoryDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return LiquidSensorReport(
      reports, request, length,
      SensorSetupForm(request, length, "LIQUID CATEGORY", "SENSOR  LOCATION               CATEGORY\r\n"),
      "snr_model,snr_label,snr_location", [](TlsText& out, const LiquidSensorRow& row) {
        SensorDisplayStart(out, row);
        out.Format("   %s\r\n", LiquidSensorCategoryText(LiquidSensorCategory(row.location)));
      });
}

// Both entry points of this command pass the request on unchanged, and its own form decides the
// layout.
HRESULT PressureLineConfigurationComputer(TlsReportService& reports, const char* request, unsigned length) {
  return PressureLineConfiguration(reports, request, length);
}

HRESULT PressureLineConfigurationDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return PressureLineConfiguration(reports, request, length);
}

}  // namespace zem::protocols
