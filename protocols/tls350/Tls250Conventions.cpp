/*
 * Reads tanks, sensors and alarm rows and writes them as the fixed-width text of 250-style
 * replies. ReadTank250 accepts a null tank, which is what ForEach250Tank passes to its visitor
 * when a lookup fails. The record and line writers take the measurements as separate arguments, so
 * a caller can replace a value, for instance through ShownWater, between reading and writing.
 * EndComputer250 sends a finished body and closes the reply.
 */
#include "protocols/tls350/Tls250Conventions.h"

#include <cmath>

#include "common/ConvertUnit.h"
#include "common/NaN.h"
#include "platform/com/ComPtr.h"
#include "platform/time/OleDate.h"
#include "protocols/FieldFormat.h"
#include "protocols/tls350/Tls250FieldFormat.h"
#include "protocols/tls350/TlsFieldFormat.h"
#include "protocols/tls350/TlsReportQueries.h"
#include "protocols/tls350/TlsRowValues.h"

namespace zem::protocols {
namespace {

constexpr std::uint32_t kStatusProbeOut = 0x1;
constexpr std::uint32_t kStatusDelivery = 0x4;

}  // namespace

double UsGallons(double litres) { return ConvertUnit(litres, kUnitLitre, kUnitUsGallon); }
double Inches(double centimetres) { return ConvertUnit(centimetres, kUnitCentimetre, kUnitInch); }
double Fahrenheit(double celsius) { return ConvertUnit(celsius, kUnitCelsius, kUnitFahrenheit); }

double LocalNowDate() {
  const auto t = CTlsReplyBuilder::LocalNow();
  double date = 0.0;
  zem::time::OleDateFromFields(t.year, t.month, t.day, t.hour, t.minute, t.second, &date);
  return date;
}

// A digit from kFirst250Skipped upwards becomes 0, which ForEach250Tank takes as a request for all
// tanks.
std::int32_t Tls250Digit(const char* request, unsigned length) {
  const unsigned digit = CTlsReplyBuilder::TankDigit(request, length);
  return digit < static_cast<unsigned>(kFirst250Skipped) ? static_cast<std::int32_t>(digit) : 0;
}

// A non-zero digit is looked up as a tank id and visited exactly once; 0 walks the tanks by index.
// A visitor that returns false ends the walk, and that false is passed on. When the count cannot
// be read there are no visits and the result is true.
bool ForEach250Tank(ITankManager& tanks, std::int32_t digit, const Tank250Visit& visit) {
  if (digit != 0) {
    zem::com::ComPtr<ITank> tank;
    if (FAILED(tanks.get_TankByIdVB(digit, tank.put()))) tank = nullptr;
    return visit(tank.get());
  }
  std::int32_t count = 0;
  if (FAILED(tanks.NumberOfTanks(&count))) count = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    zem::com::ComPtr<ITank> tank;
    if (FAILED(tanks.get_TankVB(i, tank.put()))) tank = nullptr;
    if (!visit(tank.get())) return false;
  }
  return true;
}

Tank250Values ReadTank250(ITank* tank, std::int32_t digit) {
  Tank250Values v;
  if (!tank) {
    // With no tank to ask, the requested digit stands in for both number and product, and the
    // other members keep their defaults.
    v.number = digit;
    v.product = digit;
    return v;
  }
  v.present = true;
  v.status = 0;
  std::uint32_t product = 0;
  double level = kNaN, volume = kNaN, temperature = kNaN, ullage = kNaN, water = kNaN;
  tank->get_Id(&v.number);
  tank->get_ConfProductId(&product);
  tank->get_DataStatus(&v.status);
  tank->get_ConfSerialize(&v.serialize);
  // A failed read is set back to NaN, whatever the call left in the variable.
  if (FAILED(tank->get_DataProductLevel(&level))) level = kNaN;
  if (FAILED(tank->get_DataGrossProductVolume(&volume))) volume = kNaN;
  if (FAILED(tank->get_DataAverageTemperature(&temperature))) temperature = kNaN;
  if (FAILED(tank->get_DataUllage(&ullage))) ullage = kNaN;
  if (FAILED(tank->get_DataWaterLevel(&water))) water = kNaN;
  v.product = static_cast<std::int32_t>(product);
  v.level = Inches(level);
  v.volume = UsGallons(volume);
  v.temperature = Fahrenheit(temperature);
  v.ullage = UsGallons(ullage);
  v.water = Inches(water);
  return v;
}

void Value250Column(TlsText& out, double value, int width, int precision, const char* placeholder) {
  if (std::isnan(value)) out.Add(placeholder);
  else out.Format("%*.*f", width, precision, value);
}

// Missing and negative water both show as 0.0, so a value passed through here never prints as a
// placeholder.
double ShownWater(double water) { return std::isnan(water) || water < 0 ? 0.0 : water; }

// Only number, product, status and presence come from the tank structure; its measurements are not
// looked at here. The field widths add up to 31: two single characters, four flags, then 5, 6, 5,
// 6 and 3.
void WriteTank250Record(TlsText& out, const Tank250Values& tank, double level, double volume, double temperature,
                        double ullage, double water) {
  out.Put(1, [&](char* p) {
    return FormatDecimalField(p, static_cast<std::uint32_t>(tank.number < 0 ? 0 : tank.number), 1, '\0');
  });
  out.Put(1, [&](char* p) { return ProductCodeChar(p, tank.product); });
  // This flag is inverted: a set bit writes 0. A present tank with status 0x5 gives the four flags
  // "0101".
  out.Add((tank.status & kStatusProbeOut) ? '0' : '1');
  out.Add(tank.present ? '1' : '0');
  out.Add('0');
  out.Add((tank.status & kStatusDelivery) ? '1' : '0');
  out.Put(5, [&](char* p) { return Cmd250Number(p, level, 5, 2); });
  out.Put(6, [&](char* p) { return Cmd250Number(p, volume, 6, 0); });
  out.Put(5, [&](char* p) { return Cmd250Number(p, temperature, 5, 1); });
  out.Put(6, [&](char* p) { return Cmd250Number(p, ullage, 6, 0); });
  out.Put(3, [&](char* p) { return Cmd250Number(p, water, 3, 1); });
}

void WriteInventory250Line(TlsText& out, std::int32_t number, const std::string& name, double volume, double level,
                           double water, double temperature, double ullage) {
  // The name is padded or cut to 20 characters, so a long one cannot shift the columns after it.
  out.Format(" %2d   %-20.20s   ", number, name.c_str());
  Value250Column(out, volume, 6, 0, "??????");
  out.Add("  ");
  Value250Column(out, level, 6, 2, "???.??");
  out.Add("   ");
  Value250Column(out, water, 5, 1, "???.?");
  out.Add("  ");
  Value250Column(out, temperature, 5, 1, "???.?");
  out.Add("   ");
  Value250Column(out, ullage, 6, 0, "??????");
  out.Add("\r\n");
}

void WriteAlarmHistoryEntry(TlsText& out, IROWKX* row) {
  constexpr std::int32_t kSensorAlarmObject = 11;
  // The object is tested before the sub-id, so a sensor alarm is "4A" whatever its sub-id; among
  // the others a non-zero sub-id gives "2B" and zero "1A".
  if (RowInteger(row, "alm_object") == kSensorAlarmObject) out.Add("4A");
  else if (RowInteger(row, "alm_objectsubid") != 0) out.Add("2B");
  else out.Add("1A");
  out.Put(10, [&](char* p) { return FormatComputerDate(p, RowDate(row, "alm_occurs")); });
}

namespace {

// Whether one of the channel's alarms is active.
bool ChannelAlarmActive(ISensor& sensor, std::int32_t channel) {
  constexpr std::int32_t kSensorAlarmActive = 1;
  zem::com::ComPtr<ISensorAlarms> alarms;
  if (FAILED(sensor.get_ChannelAlarms(channel, alarms.put())) || !alarms) return false;
  std::int32_t count = 0;
  if (FAILED(alarms->NumberOfAlarms(&count))) return false;
  for (std::int32_t j = 0; j < count; ++j) {
    zem::com::ComPtr<ISensorAlarm> alarm;
    std::int32_t state = 0;
    // An alarm that cannot be fetched or read is passed over, and the ones after it are still
    // checked.
    if (SUCCEEDED(alarms->get_Alarm(j, alarm.put())) && alarm && SUCCEEDED(alarm->get_State(&state)) &&
        state == kSensorAlarmActive)
      return true;
  }
  return false;
}

}  // namespace

void WriteSensorAlarmFlags(TlsText& out, DataAccessSession& db, ISensor& sensor) {
  std::uint32_t address = 0;
  // Only S_OK counts as a match; any other result, other success codes included, falls through to
  // the channel check.
  if (SUCCEEDED(sensor.get_Address(&address)) && db.Query(SqlActiveSensorAddressAlarms(address)) == S_OK) {
    out.Add("000011");
    return;
  }
  bool first = false, later = false;
  std::int32_t channels = 0;
  if (FAILED(sensor.NumberOfWorkingChannels(&channels))) channels = 0;
  for (std::int32_t i = 0; i < channels; ++i) {
    if (!ChannelAlarmActive(sensor, i)) continue;
    (i == 0 ? first : later) = true;
  }
  // The first character stands for channel 0 and the fourth for all later channels together:
  // active alarms on channels 0 and 2 give "100100".
  out.Add(first ? '1' : '0').Add("00").Add(later ? '1' : '0').Add("00");
}

HRESULT EndComputer250(TlsReportService& reports, const TlsText& body) {
  // When the body cannot be sent, the reply is not ended here and the caller gets E_FAIL.
  if (!reports.SendPiece(body)) return E_FAIL;
  return reports.Reply().End250(false);
}

}  // namespace zem::protocols
