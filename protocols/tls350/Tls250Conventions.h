// What the TLS-250 handlers share: the replies are always in US units (gallons, inches,
// degrees Fahrenheit) whatever the engine's units, the request's third character chooses
// the tanks, and the computer and display forms each have their frame.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "common/interfaces/TankUnit.h"
#include "protocols/tls350/TlsReportService.h"

namespace zem::protocols {

// Tanks numbered this or above have no place in a computer-form record.
inline constexpr std::int32_t kFirst250Skipped = 9;

// Values converted from the modules' base units (litres, centimetres, °C).
double UsGallons(double litres);
double Inches(double centimetres);
double Fahrenheit(double celsius);

// The local time now as an automation date (the reply builder's clock).
double LocalNowDate();

// The tank digit d of a TLS-250 request (the dispatcher lets only 0 to 8 through).
std::int32_t Tls250Digit(const char* request, unsigned length);

// Calls visit for each tank the digit chooses: with d 0 every tank of the manager in its
// order, else the tank with id d; tank is null where the manager hands out none. Stops
// and returns false as soon as visit does.
using Tank250Visit = std::function<bool(ITank* tank)>;
bool ForEach250Tank(ITankManager& tanks, std::int32_t digit, const Tank250Visit& visit);

// The live values of a tank a TLS-250 report reads, in US units; without a tank object
// the number and product are the digit, the status 1 (probe out) and every value NaN.
struct Tank250Values {
  bool present = false;
  std::int32_t number = 0;
  std::int32_t product = 0;
  std::uint32_t status = 1;
  std::uint32_t serialize = 0;
  double level = std::numeric_limits<double>::quiet_NaN();
  double volume = std::numeric_limits<double>::quiet_NaN();
  double temperature = std::numeric_limits<double>::quiet_NaN();
  double ullage = std::numeric_limits<double>::quiet_NaN();
  double water = std::numeric_limits<double>::quiet_NaN();
};
Tank250Values ReadTank250(ITank* tank, std::int32_t digit);

// A water level that is negative or NaN, as the inventory records show it: 0.
double ShownWater(double water);

// The 31-character computer tank record: tank, product, valid, present, spare, delivery,
// then level, volume, temperature, ullage and water (each Cmd250Number, the water as given).
void WriteTank250Record(TlsText& out, const Tank250Values& tank, double level, double volume, double temperature,
                        double ullage, double water);

// A value of a display report, "%<width>.<precision>f", or the placeholder when NaN.
void Value250Column(TlsText& out, double value, int width, int precision, const char* placeholder);

// The display inventory column heading and one tank line; NaN values print as question
// marks of the column's width.
inline constexpr const char* kInventory250Heading =
    "TANK  PRODUCT               GALLONS  INCHES   WATER  DEG F   ULLAGE\r\n\r\n";
void WriteInventory250Line(TlsText& out, std::int32_t number, const std::string& name, double volume, double level,
                           double water, double temperature, double ullage);

// One alarm of an alarm query's row: kind and letter ("4A" a sensor alarm, "2B" one with a
// sub-object, "1A" otherwise), then the 10-digit alm_occurs: 12 characters.
void WriteAlarmHistoryEntry(TlsText& out, IROWKX* row);

// The six alarm flags of a liquid sensor, A '0' '0' B E F: "000011" while tb_alarm holds an
// active alarm of the sensor's address; otherwise E and F are '0', and A (channel 0) and B
// (any later working channel) are '1' when one of that channel's alarms is active.
void WriteSensorAlarmFlags(TlsText& out, DataAccessSession& db, ISensor& sensor);

// Sends the finished computer body (when there is one) and ends the reply; a failed send
// abandons the reply without its end (E_FAIL).
HRESULT EndComputer250(TlsReportService& reports, const TlsText& body);

}  // namespace zem::protocols
