// i204 from the period reports (tb_treport) of the highest period type that has any: the
// reporting day is the date of that type's newest period start, and only day (0) and
// shift (1) periods are reported. Ullages use the tank's safe volume, or its group's
// summed one; temperature-corrected volumes come from the tank.
#include "protocols/tls350/commands/ShiftInventory.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/NaN.h"
#include "common/sql/SqlQuote.h"
#include "platform/time/OleDate.h"
#include "protocols/tls350/TlsFieldFormat.h"
#include "protocols/tls350/TlsReportFields.h"
#include "protocols/tls350/TlsReportQueries.h"
#include "protocols/tls350/TlsRowValues.h"

namespace zem::protocols {
namespace {

using zem::sql::Literal;

// Reports the periods of one reporting day, tank by tank. Both handlers find the day once, before
// RunTankReport, and the per-tank callback captures it, so the tanks of a reply share one day.
// QueryPeriods leaves the tank's first row current on the shared database session, and the loops
// read that row before stepping on with Next. Values stay in litres, centimetres and degrees
// Celsius until they are written, when the report service converts them.
constexpr int kDayPeriods = 0;
constexpr int kShiftPeriods = 1;

struct ReportingDay {
  int kind = -1;  // the highest period type, -1 without period reports
  double start = 0.0;  // the newest period start of that type
  zem::time::CalendarTime date{};
  // A type above 1 is found but not reported: with kind 2 the display keeps its header, since only
  // -1 drops it, while QueryPeriods turns away each tank.
  bool Reported() const { return kind == kDayPeriods || kind == kShiftPeriods; }
};

ReportingDay FindReportingDay(TlsReportService& reports) {
  ReportingDay day;
  day.kind = reports.GetHighestPeriodType();
  // The start stays 0.0 and the date all zero here, and Reported() is false for -1, so no tank
  // runs a query with that date.
  if (day.kind == -1) return day;
  // The row GetHighestPeriodType read is still current.
  day.start = RowDate(reports.Database().Row(), "rpt_shift_bgn");
  // A start that does not convert leaves an all-zero date instead of a partly filled one; the kind
  // is kept.
  if (!zem::time::OleDateToFields(day.start, &day.date)) day.date = {};
  return day;
}

// The largest number of shift reports of one tank (or of the given one) on the day.
int ShiftNumber(TlsReportService& reports, const ReportingDay& day, unsigned tank) {
  // Day periods, and a missing or higher type, count as shift 1 without a query.
  if (day.kind != kShiftPeriods) return 1;
  char date[32];
  std::snprintf(date, sizeof date, "%4d-%02d-%02d", day.date.year, day.date.month, day.date.day);
  // Both sides are reduced to year and day of the year, so the time of day of a period start does
  // not matter: 2024-03-05 compares as 2024-065.
  std::string sql = zem::sql::Format("SELECT COUNT(rpt_tankid) AS rpt_shift_id FROM tb_treport WHERE rpt_type = 1 AND "
                                     "strftime('%Y-%j', rpt_period_bgn) = strftime('%Y-%j', ?) ",
                                     {Literal(std::string(date))});
  if (tank != 0) sql += zem::sql::Format("AND rpt_tankid = ? ", {Literal(tank)});
  // The descending order puts the largest count in the first row, the only one read: tanks with 2,
  // 3 and 1 shifts give 3.
  sql += "GROUP BY rpt_tankid ORDER BY rpt_shift_id DESC";
  DataAccessSession& db = reports.Database();
  return db.Query(sql) == S_OK ? RowInteger(db.Row(), "rpt_shift_id") : 0;
}

struct ShiftTank {
  std::int32_t id = 0;
  double safeVolume = kNaN;
  std::string name;
};

// Runs the tank's period query: false when the day has no period of the tank.
bool QueryPeriods(TlsReportService& reports, ITank* tank, const ReportingDay& day, ShiftTank* t) {
  if (!day.Reported()) return false;
  std::uint32_t serialize = 0;
  tank->get_Id(&t->id);
  tank->get_ConfSerialize(&serialize);
  // Anything but S_OK means there is no row to read, and the callers then write nothing for the
  // tank.
  if (reports.Database().Query(SqlShiftReports(day.kind, t->id, static_cast<std::int32_t>(serialize), day.date)) !=
      S_OK)
    return false;
  std::int32_t group = 0;
  tank->get_ConfGroupId(&group);
  // NaN marks an unknown safe volume; ReadEnd turns it into an ullage of 0.
  if (FAILED(tank->get_ConfSafeVolume(&t->safeVolume))) t->safeVolume = kNaN;
  // Comes after the tank's own value has been read, so that the group's sum can take its place.
  if (group != 0) reports.GroupSafeVolume(group, &t->safeVolume);
  t->name = TlsReportService::GetTankNameText(tank);
  return true;
}

// One end of a period, in litres, centimetres and degrees Celsius.
struct PeriodEnd {
  double volume, ullage, netVolume, level, water, temperature;
};

// The flag picks the column prefix: the volume is read from rpt_bgn_prd_volume for the start and
// from rpt_end_prd_volume for the end.
PeriodEnd ReadEnd(ITank* tank, IROWKX* row, double safeVolume, bool start) {
  const auto column = [&](const char* name) { return RowDouble(row, (std::string(start ? "rpt_bgn_" : "rpt_end_") + name).c_str()); };
  PeriodEnd e;
  e.volume = column("prd_volume");
  // The ullage never goes below zero: a safe volume of 9500 with 9000 in the tank gives 500, with
  // 9600 it gives 0. A NaN on either side fails the comparison and gives 0 too.
  e.ullage = safeVolume > e.volume ? safeVolume - e.volume : 0.0;
  e.temperature = column("prd_temp");
  e.netVolume = kNaN;
  if (FAILED(tank->Volume2NetVolume(e.volume, e.temperature, kNaN, &e.netVolume))) e.netVolume = kNaN;
  e.level = column("prd_level");
  e.water = column("wtr_level");
  return e;
}

// What left the tank is the drop in volume plus what was delivered meanwhile: 8000 at the start,
// 6500 at the end and 2000 delivered give 3500.
double Sales(IROWKX* row) {
  return RowDouble(row, "rpt_bgn_prd_volume") - RowDouble(row, "rpt_end_prd_volume") +
         RowDouble(row, "rpt_prd_delivery");
}

// The order of the calls is the field order of the computer reply; here the ullage comes before
// the net volume, while the display columns have them the other way round.
void EndFields(const TlsReportService& r, TlsText& out, const PeriodEnd& e) {
  FloatField(out, r.ToVolume(e.volume));
  FloatField(out, r.ToVolume(e.ullage));
  FloatField(out, r.ToVolume(e.netVolume));
  // Only NaN differs from itself, so a missing level is sent as 0.
  FloatField(out, r.ToLength(e.level == e.level ? e.level : 0.0));
  // The comparison fails for NaN as well as for negative values, so both are sent as 0.
  FloatField(out, r.ToLength(e.water >= 0.0 ? e.water : 0.0));
  FloatField(out, r.ToTemperature(e.temperature));
}

void EndColumns(const TlsReportService& r, TlsText& out, const PeriodEnd& e) {
  ValueColumn(out, r.ToVolume(e.volume), "", 7, 0, "  ", 9);
  ValueColumn(out, r.ToVolume(e.netVolume), " ", 7, 0, " ", 9);
  ValueColumn(out, r.ToVolume(e.ullage), "", 7, 0, "  ", 9);
  ValueColumn(out, r.ToLength(e.level), "", 6, 2, "  ", 8);
  // Only a negative water level becomes 0 here; NaN passes the test and reaches ValueColumn, as it
  // does for the level.
  ValueColumn(out, r.ToLength(e.water < 0.0 ? 0.0 : e.water), "", 5, 2, "  ", 7);
  ValueColumn(out, r.ToTemperature(e.temperature), "", 5, 2, "", 5);
}

}  // namespace

HRESULT ShiftInventoryComputer(TlsReportService& reports, const char* request, unsigned length) {
  const ReportingDay day = FindReportingDay(reports);
  return reports.RunTankReport(request, length, {}, [&](TlsText& out, ITank* tank) {
    ShiftTank t;
    if (!QueryPeriods(reports, tank, day, &t)) return;
    DataAccessSession& db = reports.Database();
    std::uint32_t period = 1;
    // Starts at S_OK because the query already stands on the first row; any other result of Next
    // ends the tank. The period number restarts at 1 for each tank.
    for (HRESULT hr = S_OK; hr == S_OK; hr = db.Next(), ++period) {
      IROWKX* row = db.Row();
      TwoDigits(out, static_cast<std::uint32_t>(t.id));
      out.Put(1, [&](char* p) { return ProductCodeChar(p, RowInteger(row, "rpt_productid")); });
      TwoDigits(out, period);
      // The count of values that follow, in hexadecimal ("0D"): six for the start, six for the end
      // and the sales. It has to change with EndFields.
      out.Format("%02X", 13);
      EndFields(reports, out, ReadEnd(tank, row, t.safeVolume, true));
      EndFields(reports, out, ReadEnd(tank, row, t.safeVolume, false));
      FloatField(out, reports.ToVolume(Sales(row)));
    }
  });
}

HRESULT ShiftInventoryDisplay(TlsReportService& reports, const char* request, unsigned length) {
  const ReportingDay day = FindReportingDay(reports);
  // Runs before the tank report because the number belongs in the heading. A request for one tank
  // counts that tank's shifts only, and tank 0 takes the largest count of all.
  const int shift = ShiftNumber(reports, day, CTlsReplyBuilder::RequestNumber(request, length, 0));
  TlsText heading;
  heading.Format("SHIFT %2d TIME:", shift);
  ReportTime(heading, day.start);
  heading.Add("\r\n\r\nTANK PRODUCT\r\n\r\n");
  // The form holds only a pointer to this text, so the string must outlive the RunTankReport call.
  const std::string headingText(heading.view());
  TlsReportService::ReportForm form{true, "SHIFT INVENTORY REPORT", headingText.c_str()};
  form.header = day.kind != -1;
  return reports.RunTankReport(request, length, form, [&](TlsText& out, ITank* tank) {
    ShiftTank t;
    if (!QueryPeriods(reports, tank, day, &t)) return;
    out.Format(" %2d ", t.id).Format(" %-20.20s ", t.name.c_str());
    out.Add("  VOLUME TC VOLUME  ULLAGE  HEIGHT  WATER   TEMP\r\n");
    DataAccessSession& db = reports.Database();
    int period = 1;
    for (HRESULT hr = S_OK; hr == S_OK; hr = db.Next(), ++period) {
      IROWKX* row = db.Row();
      out.Format("SHIFT %2d STARTING VALUES   ", period);
      EndColumns(reports, out, ReadEnd(tank, row, t.safeVolume, true));
      out.Add("\r\n         ENDING VALUES     ");
      EndColumns(reports, out, ReadEnd(tank, row, t.safeVolume, false));
      out.Add("\r\n         DELIVERY VALUE    ");
      ValueColumn(out, reports.ToVolume(RowDouble(row, "rpt_prd_delivery")), "", 7, 0, "", 7);
      out.Add("\r\n         TOTALS            ");
      ValueColumn(out, reports.ToVolume(Sales(row)), "", 7, 0, "", 7);
      out.Add("\r\n");
    }
    out.Add("\r\n");
  });
}

}  // namespace zem::protocols
