/*
 * Answers inventory requests from live tank values or from stored rows. The computer forms collect
 * their records in one body and pass it to EndComputer250, while the reports send a piece for each
 * tank and return E_FAIL when a send fails. The stored forms share the database session, so each
 * tank's row is copied into StoredValues before the next tank's query moves the session on. NaN
 * stands for a missing or hidden value on its way to the writers.
 */
#include "protocols/tls350/commands/Tls250Inventory.h"

#include <cmath>

#include "common/NaN.h"
#include "protocols/tls350/Tls250Conventions.h"
#include "protocols/tls350/Tls250FieldFormat.h"
#include "protocols/tls350/TlsReportQueries.h"
#include "protocols/tls350/TlsRowValues.h"

namespace zem::protocols {
namespace {

// The status bit that makes the live report hide a tank's values. The live computer form passes
// its values on without testing it.
constexpr std::uint32_t kInventoryProbeOut = 0x1;
constexpr const char* kInventoryCodes = "000";

// The stored row the code's second character chooses ('7' the first of the newest day,
// '8' the second, '9' the third): true with the database's current row on it.
bool MoveToStoredRow(DataAccessSession& db, const char* request, const Tank250Values& tank) {
  if (db.Query(SqlLatestInventory(tank.number, static_cast<std::int32_t>(tank.serialize))) != S_OK) return false;
  // The code's second character gives the number of rows to step over: "28?" has '8', so one Next.
  // When the day has fewer rows the result is false; an earlier row is not used instead. The
  // request must hold at least two characters.
  const int skip = request[1] - '7';
  for (int i = 0; i < skip; ++i)
    if (db.Next() != S_OK) return false;
  return true;
}

// The defaults describe a tank without a stored row: time 0 makes the callers show the present
// time, and the NaN values reach the writers as missing.
struct StoredValues {
  double time = 0.0;
  double level = kNaN, volume = kNaN, temperature = kNaN, ullage = kNaN, water = kNaN;
};

// The values are given by position and must keep the order of the StoredValues members. They are
// doubles, so two swapped ones would still compile. Units are converted here, and callers must not
// convert again.
StoredValues ReadStoredRow(IROWKX* row) {
  return {RowDate(row, "inv_time"),
          Inches(RowDouble(row, "inv_prd_level")),
          UsGallons(RowDouble(row, "inv_prd_volume")),
          Fahrenheit(RowDouble(row, "inv_prd_temp")),
          UsGallons(RowDouble(row, "inv_ullage")),
          Inches(RowDouble(row, "inv_wtr_level"))};
}

}  // namespace

HRESULT Cmd250Inventory(TlsReportService& reports, const char* request, unsigned length) {
  reports.Reply().Begin250(request, length, false);
  ITankManager* tanks = reports.TankManager();
  TlsText body;
  if (tanks) {
    const std::int32_t digit = Tls250Digit(request, length);
    body.Put(8, [](char* p) { return Cmd250NowStamp(p); }).Add(kInventoryCodes);
    ForEach250Tank(*tanks, digit, [&](ITank* tank) {
      const Tank250Values v = ReadTank250(tank, digit);
      // Returning true passes over this tank and lets the walk go on. The report forms have no
      // such limit and print these tanks too.
      if (v.number >= kFirst250Skipped) return true;
      WriteTank250Record(body, v, v.level, v.volume, v.temperature, v.ullage, ShownWater(v.water));
      return true;
    });
  }
  return EndComputer250(reports, body);
}

HRESULT Cmd250InventoryReport(TlsReportService& reports, const char* request, unsigned length) {
  reports.Reply().Begin(request, length, true);
  ITankManager* tanks = reports.TankManager();
  // Without a tank manager the report ends before the site header is written.
  if (!tanks) return reports.Reply().End(true);
  TlsText piece;
  reports.WriteSiteHeader(piece, "", true, true);
  piece.Add(kInventory250Heading);
  if (!reports.SendPiece(piece)) return E_FAIL;
  const std::int32_t digit = Tls250Digit(request, length);
  const bool sent = ForEach250Tank(*tanks, digit, [&](ITank* tank) {
    const Tank250Values v = ReadTank250(tank, digit);
    // Probe out hides every value; a missing water level shows as 0.
    const auto shown = [&](double value) { return (v.status & kInventoryProbeOut) ? kNaN : value; };
    piece.Clear();
    // ShownWater is applied inside shown. The other way round, the NaN that hides the water level
    // of a probe that is out would be turned into 0.
    WriteInventory250Line(piece, v.number, tank ? TlsReportService::GetTankNameText(tank) : std::string(),
                          shown(v.volume), shown(v.level), shown(ShownWater(v.water)), shown(v.temperature),
                          shown(v.ullage));
    return reports.SendPiece(piece);
  });
  if (!sent) return E_FAIL;
  return reports.Reply().End(true);
}

HRESULT Cmd250StoredInventory(TlsReportService& reports, const char* request, unsigned length) {
  reports.Reply().Begin250(request, length, false);
  ITankManager* tanks = reports.TankManager();
  TlsText body;
  if (tanks) {
    const std::int32_t digit = Tls250Digit(request, length);
    DataAccessSession& db = reports.Database();
    ForEach250Tank(*tanks, digit, [&](ITank* tank) {
      const Tank250Values v = ReadTank250(tank, digit);
      if (v.number >= kFirst250Skipped) return true;
      const bool found = MoveToStoredRow(db, request, v);
      const StoredValues stored = found ? ReadStoredRow(db.Row()) : StoredValues{};
      // The stamp and codes are written once, at the first tank that is not skipped. That tank's
      // stored time dates the whole reply, or the present time if it has no row; later tanks do
      // not change it.
      if (body.empty()) {
        if (stored.time > 0) body.Put(8, [&](char* p) { return FormatDateShort(p, stored.time); });
        else body.Put(8, [](char* p) { return Cmd250NowStamp(p); });
        body.Add(kInventoryCodes);
      }
      // With digit 0 a tank without a stored row is left out. With another digit the record is
      // still written, its values NaN; the water level bypasses ShownWater so that it stays
      // missing and does not become 0.
      if (found || digit != 0)
        WriteTank250Record(body, v, stored.level, stored.volume, stored.temperature, stored.ullage,
                           found ? ShownWater(stored.water) : kNaN);
      return true;
    });
  }
  return EndComputer250(reports, body);
}

HRESULT Cmd250StoredInventoryReport(TlsReportService& reports, const char* request, unsigned length) {
  reports.Reply().Begin(request, length, true);
  ITankManager* tanks = reports.TankManager();
  if (!tanks) return reports.Reply().End(true);
  TlsText piece;
  reports.WriteSiteHeader(piece, "", true, false);
  if (!reports.SendPiece(piece)) return E_FAIL;
  const std::int32_t digit = Tls250Digit(request, length);
  DataAccessSession& db = reports.Database();
  bool first = true;
  const bool sent = ForEach250Tank(*tanks, digit, [&](ITank* tank) {
    Tank250Values v = ReadTank250(tank, digit);
    // A null tank is looked up by its number with a serialize value of 0.
    if (!tank) v.serialize = 0;
    const bool found = MoveToStoredRow(db, request, v);
    const StoredValues stored = found ? ReadStoredRow(db.Row()) : StoredValues{};
    piece.Clear();
    // The time and heading wait for the first tank because the time comes from its stored row.
    // They go out in one piece with that tank's line.
    if (first) {
      first = false;
      // Without a stored row the time shown is now.
      const double time = stored.time > 0 ? stored.time : LocalNowDate();
      piece.Put(40, [&](char* p) { return FormatDisplayTime(p, time, true); });
      piece.Add("\r\n\r\n").Add(kInventory250Heading);
    }
    // A negative water level prints as 0, so -0.3 becomes 0.0. The NaN test comes first because
    // NaN >= 0 is false and a missing level would otherwise print as 0 too.
    const double water = std::isnan(stored.water) || stored.water >= 0 ? stored.water : 0.0;
    WriteInventory250Line(piece, v.number, tank ? TlsReportService::GetTankNameText(tank) : std::string(),
                          stored.volume, stored.level, water, stored.temperature, stored.ullage);
    return reports.SendPiece(piece);
  });
  if (!sent) return E_FAIL;
  return reports.Reply().End(true);
}

}  // namespace zem::protocols
