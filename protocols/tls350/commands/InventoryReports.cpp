// i201 (in-tank inventory) and i214 (in-tank mass/density inventory), computer and display
// forms. Display lines keep every column at its width whatever the value, for clients that
// read them by column.
#include "protocols/tls350/commands/InventoryReports.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "common/ConvertUnit.h"
#include "common/NaN.h"
#include "protocols/FieldFormat.h"
#include "protocols/tls350/TlsFieldFormat.h"
#include "protocols/tls350/TlsReportFields.h"

namespace zem::protocols {
namespace {

constexpr std::uint32_t kProbeOut = 0x1;

constexpr const char* kInventoryHeading =
    "TANK PRODUCT             VOLUME TC VOLUME   ULLAGE   HEIGHT    WATER     TEMP\r\n";
constexpr const char* kMassDensityHeading =
    "TANK PRODUCT             VOLUME     MASS   DENSITY   HEIGHT    WATER     TEMP\r\n";

// What is read of a tank for both reports, in base units.
struct TankValues {
  std::int32_t id = 0;
  std::uint32_t product = 0;
  double gross = kNaN, net = kNaN, ullage = kNaN, level = kNaN, water = kNaN, temperature = kNaN,
         waterVolume = kNaN, density = kNaN;
};

template <class Getter>
double Read(ITank* tank, Getter getter) {
  double value = kNaN;
  if (FAILED((tank->*getter)(&value))) return kNaN;
  return value;
}

TankValues ReadTank(ITank* tank) {
  TankValues v;
  tank->get_Id(&v.id);
  tank->get_ConfProductId(&v.product);
  v.gross = Read(tank, &ITank::get_DataGrossProductVolume);
  v.net = Read(tank, &ITank::get_DataNetProductVolume);
  v.ullage = Read(tank, &ITank::get_DataUllage);
  v.level = Read(tank, &ITank::get_DataProductLevel);
  // A water level below 0 or none at all is sent as 0.
  v.water = Read(tank, &ITank::get_DataWaterLevel);
  if (!(v.water >= 0.0)) v.water = 0.0;
  v.temperature = Read(tank, &ITank::get_DataAverageTemperature);
  v.waterVolume = Read(tank, &ITank::get_DataWaterVolume);
  v.density = Read(tank, &ITank::get_DataProductDensity);
  return v;
}

// "000" and the status character: bit 1 delivery (0x4), bit 2 timed leak test (0x20),
// bit 4 status 0x2000.
void StatusField(TlsText& out, ITank* tank) {
  std::uint32_t status = 0;
  if (FAILED(tank->get_DataStatus(&status))) status = 0;
  char c = '0';
  if (status & 0x4) c |= 1;
  if (status & 0x20) c |= 2;
  if (status & 0x2000) c |= 4;
  out.Put(3, [](char* p) { return FormatDecimalField(p, 0, 3, 0); }).Add(c);
}

void RecordStart(TlsText& out, ITank* tank, const TankValues& v, int fields) {
  out.Put(2, [&](char* p) { return FormatDecimalField(p, static_cast<std::uint32_t>(v.id), 2, 0); });
  out.Put(1, [&](char* p) { return ProductCodeChar(p, static_cast<int>(v.product)); });
  StatusField(out, tank);
  out.Put(2, [&](char* p) { return FormatHexField(p, static_cast<std::uint32_t>(fields), 2); });
}

void Hex(TlsText& out, double value) {
  out.Put(8, [&](char* p) { return FormatFloatHex(p, value); });
}

// The status as the display lines use it: starting as probe out, so a failed read blanks
// the line's values.
bool ProbeOut(ITank* tank) {
  std::uint32_t status = kProbeOut;
  tank->get_DataStatus(&status);
  return (status & kProbeOut) != 0;
}

// " %2d " and " %-18.18s " with the tank's id and name.
void LineStart(TlsText& out, ITank* tank, std::int32_t id) {
  // Two columns for the number whatever it is: its lowest two digits.
  out.Format(" %2d ", id >= 0 ? id % 100 : 0);
  out.Format(" %-18.18s ", TlsReportService::GetTankNameText(tank).c_str());
}

// One value column: before, the number in width, after; blanks over the whole column when
// the line is blanked or the value is missing.
void Column(TlsText& out, bool blank, double value, const char* before, int width, int precision,
            const char* after) {
  const std::size_t columnWidth = std::char_traits<char>::length(before) + static_cast<std::size_t>(width) +
                                  std::char_traits<char>::length(after);
  if (blank || std::isnan(value)) {
    out.Blanks(columnWidth);
    return;
  }
  out.Add(before).Fixed(value, width, precision).Add(after);
}

// ---- i201 -------------------------------------------------------------------------------

void InventoryPiece(const TlsReportService& reports, TlsText& out, ITank* tank) {
  const TankValues v = ReadTank(tank);
  RecordStart(out, tank, v, 7);
  Hex(out, reports.ToVolume(v.gross));
  Hex(out, reports.ToVolume(v.net));
  Hex(out, reports.ToVolume(v.ullage));
  Hex(out, reports.ToLength(v.level));
  Hex(out, reports.ToLength(v.water));
  Hex(out, reports.ToTemperature(v.temperature));
  Hex(out, reports.ToVolume(v.waterVolume));
}

void InventoryLine(const TlsReportService& reports, TlsText& out, ITank* tank) {
  const TankValues v = ReadTank(tank);
  const bool blank = ProbeOut(tank);
  LineStart(out, tank, v.id);
  Column(out, blank, reports.ToVolume(v.gross), "", 7, 0, "  ");
  Column(out, blank, reports.ToVolume(v.net), " ", 7, 0, " ");
  Column(out, blank, reports.ToVolume(v.ullage), " ", 7, 0, " ");
  Column(out, blank, reports.ToLength(v.level), " ", 7, 2, " ");
  Column(out, blank, reports.ToLength(v.water), " ", 7, 2, " ");
  Column(out, blank, reports.ToTemperature(v.temperature), "  ", 6, 2, "");
  out.Add("\r\n");
}

}  // namespace

HRESULT InventoryComputer(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankReport(request, length, {},
                               [&](TlsText& out, ITank* tank) { InventoryPiece(reports, out, tank); });
}

HRESULT InventoryDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankReport(request, length, {true, "INVENTORY REPORT", kInventoryHeading},
                               [&](TlsText& out, ITank* tank) { InventoryLine(reports, out, tank); });
}

// ---- i214 -------------------------------------------------------------------------------

namespace {

void MassDensityPiece(const TlsReportService& reports, TlsText& out, ITank* tank) {
  const TankValues v = ReadTank(tank);
  const ReportDensity d = DensityOf(reports.Units(), v.density);
  const double volume = reports.ToVolume(v.gross);
  RecordStart(out, tank, v, 6);
  Hex(out, volume);
  Hex(out, d.factor * volume);
  Hex(out, d.shown);
  Hex(out, reports.ToLength(v.level));
  Hex(out, reports.ToLength(v.water));
  Hex(out, reports.ToTemperature(v.temperature));
}

void MassDensityLine(const TlsReportService& reports, TlsText& out, ITank* tank) {
  const TankValues v = ReadTank(tank);
  const bool blank = ProbeOut(tank);
  const ReportDensity d = DensityOf(reports.Units(), v.density);
  const double volume = reports.ToVolume(v.gross);
  LineStart(out, tank, v.id);
  Column(out, blank, volume, "", 7, 0, "  ");
  Column(out, blank, d.factor * volume, "", 7, 0, "  ");
  Column(out, blank, d.shown, " ", 7, d.shown >= 85.0 ? 2 : 4, " ");
  Column(out, blank, reports.ToLength(v.level), " ", 7, 2, " ");
  Column(out, blank, reports.ToLength(v.water), " ", 7, 2, " ");
  Column(out, blank, reports.ToTemperature(v.temperature), "  ", 6, 2, "");
  out.Add("\r\n");
}

}  // namespace

HRESULT MassDensityComputer(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankReport(request, length, {},
                               [&](TlsText& out, ITank* tank) { MassDensityPiece(reports, out, tank); });
}

HRESULT MassDensityDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankReport(request, length, {true, "IN-TANK MASS/DENSITY INVENTORY", kMassDensityHeading},
                               [&](TlsText& out, ITank* tank) { MassDensityLine(reports, out, tank); });
}

}  // namespace zem::protocols
