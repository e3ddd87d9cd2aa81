// i202, i20C, i20B and i215 from the tank's closed delivery rows (SqlDeliveries), newest
// end first. A tank's number part goes out with its first row and every further row by
// itself; the display forms close each tank with a CR LF of its own.
#include "protocols/tls350/commands/DeliveryReports.h"

#include <algorithm>
#include <cstdint>

#include "protocols/tls350/TlsFieldFormat.h"
#include "protocols/tls350/TlsReportFields.h"
#include "protocols/tls350/TlsReportQueries.h"
#include "protocols/tls350/TlsRowValues.h"

namespace zem::protocols {
namespace {

constexpr std::size_t kDeliveryRows = 10;

// Chooses the row count, the record layout and the heading; Deliveries and Last share layouts and
// differ in the number of rows and, in the computer form, in how missing product levels are sent.
enum class DeliveryKind { Deliveries, Last, Adjusted, MassDensity };

// A water level below 0 or none is reported as 0.
double WaterAdjusted(double level) { return level >= 0.0 ? level : 0.0; }
// A missing product level is reported as 0.
double LevelAdjusted(double level) { return level == level ? level : 0.0; }

struct DeliveryTank {
  std::int32_t id = 0;
  std::uint32_t product = 0;
  std::string name;
};

// Reads the tank and runs its delivery query: the number of rows to report (0 after a
// failed query).
std::size_t QueryDeliveries(TlsReportService& reports, ITank* tank, DeliveryKind kind, DeliveryTank* t) {
  std::uint32_t serialize = 0;
  tank->get_Id(&t->id);
  tank->get_ConfProductId(&t->product);
  tank->get_ConfSerialize(&serialize);
  t->name = TlsReportService::GetTankNameText(tank);
  DataAccessSession& db = reports.Database();
  // The query leaves its cursor in the shared session, where SendDeliveryRows goes on reading; no
  // other query may run on that session between the two.
  const HRESULT hr = db.Query(SqlDeliveries(t->id, serialize));
  // Rows come newest end first, so the current row is the last delivery; S_OK is taken as having
  // one.
  if (kind == DeliveryKind::Last) return hr == S_OK ? 1 : 0;
  if (FAILED(hr)) return 0;
  std::int32_t count = 0;
  // A negative count is set to 0 before the cast, since -1 as size_t would be huge and min would
  // turn it into 10 rows.
  if (FAILED(db.Cursor()->get_RecordCount(&count)) || count < 0) count = 0;
  return std::min(static_cast<std::size_t>(count), kDeliveryRows);
}

// Sends one piece per row, the first one after what out already holds; false when a send
// failed.
template <class Row>
bool SendDeliveryRows(TlsReportService& reports, TlsText& out, std::size_t rows, Row&& row) {
  // The query has already placed the session on the first row, so Next is called from the second
  // pass on; calling it earlier would skip the newest delivery.
  DataAccessSession& db = reports.Database();
  for (std::size_t i = 0; i < rows; ++i) {
    // Running out of rows early ends the loop but counts as success; false is kept for failed
    // sends.
    if (i > 0 && db.Next() != S_OK) break;
    row(out, db.Row());
    if (!reports.SendPiece(out)) return false;
    // Cleared after each send, so the tank's number part or heading precedes the first row and is
    // not repeated. With rows 0 nothing is sent and out keeps that text for the caller.
    out.Clear();
  }
  return true;
}

// ---- computer forms --------------------------------------------------------------------

void Volume(TlsText& out, const TlsReportService& r, IROWKX* row, const char* column) {
  FloatField(out, r.ToVolume(RowDouble(row, column)));
}
void Length(TlsText& out, const TlsReportService& r, double centimetres) { FloatField(out, r.ToLength(centimetres)); }
void Temperature(TlsText& out, const TlsReportService& r, IROWKX* row, const char* column) {
  FloatField(out, r.ToTemperature(RowDouble(row, column)));
}

void DeliveryRecord(const TlsReportService& r, TlsText& out, IROWKX* row, bool levelAdjusted) {
  // Deliveries sends 0 for a NaN product level, Last passes the NaN on to the field formatter.
  const auto level = [&](const char* column) {
    const double value = RowDouble(row, column);
    return levelAdjusted ? LevelAdjusted(value) : value;
  };
  DateField(out, RowDate(row, "dry_occurs"));
  DateField(out, RowDate(row, "dry_ends"));
  // Number of fields that follow, in hexadecimal: four for the start, four for the end and two
  // levels make 10, written 0A. Adding or dropping a field means changing it.
  out.Format("%02X", 10);
  Volume(out, r, row, "dry_bgn_prd_volume");
  Volume(out, r, row, "dry_bgn_prd_volume_tc");
  // Clamped before conversion: -0.3 and NaN both fail the >= 0 test and become 0.
  Length(out, r, WaterAdjusted(RowDouble(row, "dry_bgn_wtr_level")));
  Temperature(out, r, row, "dry_bgn_prd_temp");
  Volume(out, r, row, "dry_end_prd_volume");
  Volume(out, r, row, "dry_end_prd_volume_tc");
  Length(out, r, WaterAdjusted(RowDouble(row, "dry_end_wtr_level")));
  Temperature(out, r, row, "dry_end_prd_temp");
  Length(out, r, level("dry_bgn_prd_level"));
  Length(out, r, level("dry_end_prd_level"));
}

void AdjustedRecord(const TlsReportService& r, TlsText& out, IROWKX* row) {
  DateField(out, RowDate(row, "dry_occurs"));
  DateField(out, RowDate(row, "dry_ends"));
  // 4 volumes, the start level, 6 temperatures, the end level, 6 temperatures, 1 sale volume and 2
  // temperatures make 21, written as 15 in hexadecimal.
  out.Format("%02X", 21);
  for (const char* column : {"dry_bgn_prd_volume", "dry_end_prd_volume", "dry_volume_p", "dry_volume_tc_p"})
    Volume(out, r, row, column);
  Length(out, r, RowDouble(row, "dry_bgn_prd_level"));
  // One stored temperature fills all six places at this end, keeping the field count at 21.
  for (int i = 0; i < 6; ++i) Temperature(out, r, row, "dry_bgn_prd_temp");
  Length(out, r, RowDouble(row, "dry_end_prd_level"));
  for (int i = 0; i < 6; ++i) Temperature(out, r, row, "dry_end_prd_temp");
  Volume(out, r, row, "dry_sale_p");
  Temperature(out, r, row, "dry_bgn_prd_temp");
  Temperature(out, r, row, "dry_end_prd_temp");
}

// Volume, mass and density of one end of the delivery, then its water and temperature.
void MassDensityEnd(const TlsReportService& r, TlsText& out, IROWKX* row, const char* volume, const char* density,
                    const char* water, const char* temperature) {
  // v is already in the report's unit, and the mass is derived from it; the density factor
  // therefore has to match that unit. With v 1000 and a factor of 0.75 the mass is 750.
  const double v = r.ToVolume(RowDouble(row, volume));
  // DensityOf gives two numbers: factor turns volume into mass, shown is what the density field
  // prints.
  const ReportDensity d = DensityOf(r.Units(), RowDouble(row, density));
  FloatField(out, v);
  FloatField(out, d.factor * v);
  FloatField(out, d.shown);
  Length(out, r, WaterAdjusted(RowDouble(row, water)));
  Temperature(out, r, row, temperature);
}

void MassDensityRecord(const TlsReportService& r, TlsText& out, IROWKX* row) {
  DateField(out, RowDate(row, "dry_occurs"));
  DateField(out, RowDate(row, "dry_ends"));
  // Five fields for each end and two levels make 12, written 0C; the closing '0' character is
  // outside this count.
  out.Format("%02X", 12);
  MassDensityEnd(r, out, row, "dry_bgn_prd_volume", "dry_bgn_prd_density", "dry_bgn_wtr_level", "dry_bgn_prd_temp");
  MassDensityEnd(r, out, row, "dry_end_prd_volume", "dry_end_prd_density", "dry_end_wtr_level", "dry_end_prd_temp");
  Length(out, r, LevelAdjusted(RowDouble(row, "dry_bgn_prd_level")));
  Length(out, r, LevelAdjusted(RowDouble(row, "dry_end_prd_level")));
  out.Add('0');
}

HRESULT DeliveryComputer(TlsReportService& reports, const char* request, unsigned length, DeliveryKind kind) {
  return reports.RunTankPieces(request, length, {}, [&](TlsText& out, ITank* tank) {
    DeliveryTank t;
    const std::size_t rows = QueryDeliveries(reports, tank, kind, &t);
    // The query has to run first because the row count is part of this prefix: tank, product
    // character, rows, so tank 3 with 5 rows starts with 03 and ends with 05.
    TwoDigits(out, static_cast<std::uint32_t>(t.id));
    // Adjusted has no product character. Put reserves one byte more than the 1 asked for, for the
    // formatter's terminator, which the next field overwrites.
    if (kind != DeliveryKind::Adjusted) out.Put(1, [&](char* p) { return ProductCodeChar(p, static_cast<int>(t.product)); });
    TwoDigits(out, static_cast<std::uint32_t>(rows));
    return SendDeliveryRows(reports, out, rows, [&](TlsText& piece, IROWKX* row) {
      switch (kind) {
        case DeliveryKind::Deliveries: DeliveryRecord(reports, piece, row, true); break;
        case DeliveryKind::Last: DeliveryRecord(reports, piece, row, false); break;
        case DeliveryKind::Adjusted: AdjustedRecord(reports, piece, row); break;
        case DeliveryKind::MassDensity: MassDensityRecord(reports, piece, row); break;
      }
    });
  });
}

// ---- display forms ---------------------------------------------------------------------

void DateAndTime(TlsText& out, double date) {
  ReportDate(out, date, 2);
  out.Add(' ');
  ReportTime(out, date);
}

void DeliveryHeading(const TlsReportService& r, TlsText& out, const DeliveryTank& t) {
  out.Format("T %2d: %-20.20s\r\n", t.id, t.name.c_str());
  out.Add("INCREASE   DATE / TIME            ");
  out.Format(" %s", r.VolumeWordsTc());
  out.Format(" WATER  TEMP DEG %c", r.TemperatureLetter());
  out.Add("  HEIGHT\r\n");
}

// One line for one end of a delivery; DeliveryBlock calls it twice with the same layout, and label
// opens with the CR LF that ends the line before.
void DeliveryEnd(const TlsReportService& r, TlsText& out, IROWKX* row, const char* label, const char* date,
                 const char* volume, const char* volumeTc, const char* water, const char* temperature,
                 const char* level) {
  out.Add(label);
  DateAndTime(out, RowDate(row, date));
  // Here and below, the last number equals lead plus width, such as 2 + 7 = 9 and 4 + 7 = 11; both
  // belong to the spacing of DeliveryHeading.
  ValueColumn(out, r.ToVolume(RowDouble(row, volume)), "  ", 7, 0, "", 9);
  ValueColumn(out, r.ToVolume(RowDouble(row, volumeTc)), "    ", 7, 0, "", 11);
  // A negative level is shown as 0, but NaN fails this test and goes on to ValueColumn, unlike in
  // WaterAdjusted.
  const double w = RowDouble(row, water);
  ValueColumn(out, r.ToLength(w < 0.0 ? 0.0 : w), " ", 5, 2, "", 6);
  ValueColumn(out, r.ToTemperature(RowDouble(row, temperature)), "      ", 6, 2, "", 12);
  ValueColumn(out, r.ToLength(RowDouble(row, level)), "  ", 6, 2, "", 8);
}

void DeliveryBlock(const TlsReportService& r, TlsText& out, IROWKX* row) {
  // The end stands above the start. Both labels take 12 characters after their CR LF, so the dates
  // line up.
  DeliveryEnd(r, out, row, "\r\n      END:  ", "dry_ends", "dry_end_prd_volume", "dry_end_prd_volume_tc",
              "dry_end_wtr_level", "dry_end_prd_temp", "dry_end_prd_level");
  DeliveryEnd(r, out, row, "\r\n    START:  ", "dry_occurs", "dry_bgn_prd_volume", "dry_bgn_prd_volume_tc",
              "dry_bgn_wtr_level", "dry_bgn_prd_temp", "dry_bgn_prd_level");
  // Blanks replace the date and time, which puts the amounts under the volume columns.
  out.Add("\r\n   AMOUNT:                       ");
  ValueColumn(out, r.ToVolume(RowDouble(row, "dry_volume_p")), "  ", 7, 0, "", 9);
  ValueColumn(out, r.ToVolume(RowDouble(row, "dry_volume_tc_p")), "    ", 7, 0, "", 11);
  out.Add("\r\n");
}

void AdjustedLine(const TlsReportService& r, TlsText& out, IROWKX* row) {
  DateAndTime(out, RowDate(row, "dry_occurs"));
  out.Add("   ");
  DateAndTime(out, RowDate(row, "dry_ends"));
  for (const char* column : {"dry_bgn_prd_volume", "dry_end_prd_volume", "dry_volume_p", "dry_volume_tc_p"})
    ValueColumn(out, r.ToVolume(RowDouble(row, column)), " ", 7, 0, "", 8);
  out.Add("\r\n");
}

void MassDensitySide(const TlsReportService& r, TlsText& out, IROWKX* row, const char* label, const char* date,
                     const char* volume, const char* density, const char* water, const char* temperature,
                     const char* level) {
  out.Add(label);
  DateAndTime(out, RowDate(row, date));
  const double v = r.ToVolume(RowDouble(row, volume));
  const ReportDensity d = DensityOf(r.Units(), RowDouble(row, density));
  ValueColumn(out, v, "  ", 7, 0, "", 9);
  ValueColumn(out, d.factor * v, " ", 7, 0, " ", 9);
  // Decimals follow the size of the density so that it fits 6 places: 845.3 takes one, 0.7453
  // takes four.
  ValueColumn(out, d.shown, " ", 6, d.shown >= 85.0 ? 1 : 4, "", 8);
  const double w = RowDouble(row, water);
  ValueColumn(out, r.ToLength(w < 0.0 ? 0.0 : w), " ", 5, 2, "", 6);
  ValueColumn(out, r.ToTemperature(RowDouble(row, temperature)), " ", 6, 2, "", 7);
  ValueColumn(out, r.ToLength(RowDouble(row, level)), "  ", 6, 2, "", 8);
}

void MassDensityBlock(const TlsReportService& r, TlsText& out, IROWKX* row) {
  MassDensitySide(r, out, row, "\r\n      END:  ", "dry_ends", "dry_end_prd_volume", "dry_end_prd_density", "dry_end_wtr_level",
                  "dry_end_prd_temp", "dry_end_prd_level");
  MassDensitySide(r, out, row, "\r\n    START:  ", "dry_occurs", "dry_bgn_prd_volume", "dry_bgn_prd_density", "dry_bgn_wtr_level",
                  "dry_bgn_prd_temp", "dry_bgn_prd_level");
  out.Add("\r\n   AMOUNT:                       ");
  const double amount = r.ToVolume(RowDouble(row, "dry_volume_p"));
  ValueColumn(out, amount, "  ", 7, 0, "", 9);
  // The delivered mass is worked out from the density at the start of the delivery, times the
  // volume already converted.
  ValueColumn(out, DensityOf(r.Units(), RowDouble(row, "dry_bgn_prd_density")).factor * amount, " ", 7, 0, "", 8);
  out.Add("\r\n");
}

HRESULT DeliveryDisplay(TlsReportService& reports, const char* request, unsigned length, DeliveryKind kind,
                        const char* title) {
  // No common column line is passed, since each tank writes its own heading below.
  return reports.RunTankPieces(request, length, {true, title, nullptr}, [&](TlsText& out, ITank* tank) {
    DeliveryTank t;
    const std::size_t rows = QueryDeliveries(reports, tank, kind, &t);
    switch (kind) {
      case DeliveryKind::Deliveries:
      case DeliveryKind::Last: DeliveryHeading(reports, out, t); break;
      case DeliveryKind::Adjusted:
        out.Format("T %2d:", t.id).Format(" %-20.20s\r\n", t.name.c_str());
        out.Add("                                                START    END     ADJ   ADJ TC\r\n");
        out.Add("DELIVERY START   DATE   DELIVERY  END    DATE  VOLUME  VOLUME   DELIV   DELIV\r\n");
        break;
      case DeliveryKind::MassDensity:
        out.Format("T %2d:", t.id).Format(" %-20.20s\r\n", t.name.c_str());
        out.Add("INCREASE   DATE / TIME            ");
        // Both words are 7 characters, the shorter one with a leading blank, so the MASS column
        // stays in place.
        out.Format(" %s", reports.Units().volume == kUnitLitre ? " LITRES" : "GALLONS");
        out.Add("   MASS  DENSITY WATER   TEMP  HEIGHT\r\n");
        break;
    }
    const bool sent = SendDeliveryRows(reports, out, rows, [&](TlsText& piece, IROWKX* row) {
      switch (kind) {
        case DeliveryKind::Deliveries:
        case DeliveryKind::Last: DeliveryBlock(reports, piece, row); break;
        case DeliveryKind::Adjusted: AdjustedLine(reports, piece, row); break;
        case DeliveryKind::MassDensity: MassDensityBlock(reports, piece, row); break;
      }
    });
    // A failed row send ends the report at once. After success out is empty if rows went out and
    // still holds the heading if none did.
    if (!sent) return false;
    // The heading of a tank without rows goes out alone, then the closing line.
    if (!reports.SendPiece(out)) return false;
    out.Clear();
    // This line is left in out and not sent here; RunTankPieces gets it with the return of true.
    out.Add("\r\n");
    return true;
  });
}

}  // namespace

HRESULT DeliveriesComputer(TlsReportService& reports, const char* request, unsigned length) {
  return DeliveryComputer(reports, request, length, DeliveryKind::Deliveries);
}
HRESULT DeliveriesDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return DeliveryDisplay(reports, request, length, DeliveryKind::Deliveries, "DELIVERY REPORT");
}
HRESULT LastDeliveryComputer(TlsReportService& reports, const char* request, unsigned length) {
  return DeliveryComputer(reports, request, length, DeliveryKind::Last);
}
// Same title and layout as the delivery report above, but at most one delivery for a tank.
HRESULT LastDeliveryDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return DeliveryDisplay(reports, request, length, DeliveryKind::Last, "DELIVERY REPORT");
}
HRESULT AdjustedDeliveriesComputer(TlsReportService& reports, const char* request, unsigned length) {
  return DeliveryComputer(reports, request, length, DeliveryKind::Adjusted);
}
HRESULT AdjustedDeliveriesDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return DeliveryDisplay(reports, request, length, DeliveryKind::Adjusted, "BIR ADJUSTED DELIVERY REPORT");
}
HRESULT MassDensityDeliveriesComputer(TlsReportService& reports, const char* request, unsigned length) {
  return DeliveryComputer(reports, request, length, DeliveryKind::MassDensity);
}
HRESULT MassDensityDeliveriesDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return DeliveryDisplay(reports, request, length, DeliveryKind::MassDensity, "MASS/DENSITY DELIVERY REPORT");
}

}  // namespace zem::protocols
