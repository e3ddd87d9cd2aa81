// What every report handler does alike: the reply's begin and end, the module check, the
// display header with its column heading, the choice of tanks, one reply piece per item
// or query row (a failed Append abandons the reply), and the units the values are shown in.
#include <algorithm>

#include "common/ConvertUnit.h"
#include "platform/com/Dispatch.h"
#include "protocols/tls350/TlsReportService.h"

namespace zem::protocols {

// An empty piece counts as sent, so a writer can leave an item out by adding nothing. After false
// the reply has been reset, and the caller has to stop without adding to it or ending it.
bool TlsReportService::SendPiece(const TlsText& piece) {
  if (piece.empty()) return true;
  if (Reply().Append(piece.data(), piece.size()) == S_OK) return true;
  // The rest of the reply, its end and its checksum are not sent.
  Reply().Reset();
  return false;
}

// False means only that a send failed. A query that fails gives true with *rows at 0, so the
// report still gets its normal end, just without rows.
bool TlsReportService::SendRows(const std::string& statement, std::size_t limit, const RowPiece& piece,
                                std::size_t* rows) {
  if (rows) *rows = 0;
  DataAccessSession& db = Database();
  if (db.Query(statement) != S_OK) return true;
  std::int32_t count = 0;
  // A negative count has to become 0 before the cast below; as a size_t it would be huge and the
  // loop would run up to limit.
  if (FAILED(db.Cursor()->get_RecordCount(&count)) || count < 0) count = 0;
  const std::size_t n = std::min(static_cast<std::size_t>(count), limit);
  TlsText out;
  for (std::size_t i = 0; i < n; ++i) {
    // The first row is read without a Next, so three rows take two calls. A Next that fails ends
    // the list early, and the rows already added stay in the reply.
    if (i > 0 && db.Next() != S_OK) break;
    out.Clear();
    piece(out, db.Row());
    if (!SendPiece(out)) return false;
    if (rows) ++*rows;
  }
  return true;
}

// Bit 0x20 is what separates lower from upper case in ASCII: 'I' (0x49) lacks it and asks for the
// display form, 'i' (0x69) has it and asks for the computer form. An empty request counts as
// computer form.
bool TlsReportService::IsDisplayRequest(const char* request, unsigned length) {
  return length > 0 && (request[0] & 0x20) == 0;
}

// Runs the fixed order of begin, header, items, end. When the header or an item fails, it returns
// E_FAIL without calling End, because the reply has already been given up.
HRESULT TlsReportService::RunReport(const char* request, unsigned length, const ReportForm& form, bool moduleReady,
                                    const ReportItems& items) {
  Reply().Begin(request, length, form.display);
  // Without its manager the report is still a complete reply, with no header and no items. The
  // item callbacks depend on this test: they use the manager pointer without checking it again.
  if (!moduleReady) return Reply().End(form.display);
  TlsText piece;
  if (form.display && form.header) {
    WriteReportHeader(piece, form.title, form.site);
    if (form.heading) piece.Add(form.heading);
    if (!SendPiece(piece)) return E_FAIL;
  }
  // The items get the same text the header was written to, still filled, so it has to be cleared
  // before the first item is written.
  if (items && !items(piece)) return E_FAIL;
  return Reply().End(form.display);
}

// For writers that cannot fail: the wrapper returns true each time, so only a failed send stops
// the report.
HRESULT TlsReportService::RunTankReport(const char* request, unsigned length, const ReportForm& form,
                                        const TankPiece& piece) {
  return RunTankPieces(request, length, form, [&](TlsText& out, ITank* tank) {
    piece(out, tank);
    return true;
  });
}

HRESULT TlsReportService::RunTankPieces(const char* request, unsigned length, const ReportForm& form,
                                        const TankPieces& pieces) {
  ITankManager* tanks = TankManager();
  return RunReport(request, length, form, tanks != nullptr, [&](TlsText& out) {
    const auto one = [&](ITank* tank) {
      out.Clear();
      // If pieces returns false, its text is not sent and the whole report ends with E_FAIL.
      return pieces(out, tank) && SendPiece(out);
    };
    const unsigned number = CTlsReplyBuilder::RequestNumber(request, length, 0);
    // "I20103" gives tank 3. Number 0 stands for all tanks, and a request too short to hold a
    // number also gives 0.
    if (number != 0) {
      zem::com::ComPtr<ITank> tank;
      if (FAILED(tanks->get_TankByIdVB(static_cast<std::int32_t>(number), tank.put())) || !tank) return true;
      return one(tank.get());
    }
    std::int32_t count = 0;
    if (FAILED(tanks->NumberOfTanks(&count))) count = 0;
    for (std::int32_t i = 0; i < count; ++i) {
      zem::com::ComPtr<ITank> tank;
      // Here i is a position counted from 0, not a tank number. A position that gives no tank is
      // skipped and the rest are still reported.
      if (FAILED(tanks->get_TankVB(i, tank.put())) || !tank) continue;
      if (!one(tank.get())) return false;
    }
    return true;
  });
}

// Unlike RunTankPieces, nothing here clears or sends the text. It reaches item with whatever the
// header or the item before left in it, so item does both itself.
HRESULT TlsReportService::RunSensorReport(const char* request, unsigned length, const ReportForm& form,
                                          const SensorItem& item) {
  ISensorManager* sensors = SensorManager();
  return RunReport(request, length, form, sensors != nullptr, [&](TlsText& out) {
    const unsigned number = CTlsReplyBuilder::RequestNumber(request, length, 0);
    if (number != 0) {
      zem::com::ComPtr<ISensor> sensor;
      if (FAILED(sensors->get_ById(static_cast<std::int32_t>(number), sensor.put())) || !sensor) return true;
      return item(out, sensor.get());
    }
    std::int32_t count = 0;
    if (FAILED(sensors->NumberOfSensors(&count))) count = 0;
    for (std::int32_t i = 0; i < count; ++i) {
      zem::com::ComPtr<ISensor> sensor;
      if (FAILED(sensors->get_Sensor(i, sensor.put())) || !sensor) continue;
      if (!item(out, sensor.get())) return false;
    }
    return true;
  });
}

HRESULT TlsReportService::RunLineReport(const char* request, unsigned length, const ReportForm& form,
                                        const LineItem& item) {
  IDispatch* lines = LineManager();
  return RunReport(request, length, form, lines != nullptr, [&](TlsText& out) {
    const unsigned number = CTlsReplyBuilder::RequestNumber(request, length, 0);
    if (number != 0) {
      zem::com::ComPtr<ILldLine> line;
      const HRESULT hr = zem::com::ForwardCall<ILldManager, &ILldManager::get_ById>(
          lines, static_cast<std::int32_t>(number), line.put());
      if (FAILED(hr) || !line) return true;
      return item(out, line.get());
    }
    std::int32_t count = 0;
    // The extra parentheses are needed because FAILED is a macro: the comma between the template
    // arguments would otherwise split the call into two macro arguments.
    if (FAILED((zem::com::ForwardCall<ILldManager, &ILldManager::NumberOfLines>(lines, &count)))) count = 0;
    for (std::int32_t i = 0; i < count; ++i) {
      zem::com::ComPtr<ILldLine> line;
      if (FAILED((zem::com::ForwardCall<ILldManager, &ILldManager::get_Line>(lines, i, line.put()))) || !line)
        continue;
      if (!item(out, line.get())) return false;
    }
    return true;
  });
}

double TlsReportService::ToVolume(double litres) const { return ConvertUnit(litres, kUnitLitre, Units().volume); }
double TlsReportService::ToLength(double centimetres) const {
  return ConvertUnit(centimetres, kUnitCentimetre, Units().length);
}
double TlsReportService::ToTemperature(double celsius) const {
  return ConvertUnit(celsius, kUnitCelsius, Units().temperature);
}
double TlsReportService::ToMass(double kilograms) const { return ConvertUnit(kilograms, kUnitKilogram, Units().mass); }

const char* TlsReportService::VolumeWord() const { return Units().volume == kUnitLitre ? "LITRES" : "GALLONS"; }
const char* TlsReportService::VolumeWordsTc() const {
  // Both texts are 18 characters long, the litre one padded with blanks, so the columns below them
  // line up in either unit.
  return Units().volume == kUnitLitre ? " LITRES  TC LITRES" : "GALLONS TC GALLONS";
}
const char* TlsReportService::VolumeAbbreviation() const { return Units().volume == kUnitLitre ? "LTR" : "GAL"; }
char TlsReportService::TemperatureLetter() const { return Units().volume == kUnitUsGallon ? 'F' : 'C'; }

}  // namespace zem::protocols
