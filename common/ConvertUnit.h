// Conversion between the system's unit codes.
//
// A unit code holds its family in the high nibble and the unit in the low nibble:
// temperature 0x1_, length 0x2_, volume 0x3_, mass 0x4_, time 0x5_.
#pragma once

#include <cstdint>

namespace zem {

enum UnitCode : std::uint32_t {
  kUnitCelsius = 0x11,
  kUnitFahrenheit = 0x12,
  kUnitKelvin = 0x13,
  kUnitCentimetre = 0x21,
  kUnitMillimetre = 0x22,
  kUnitMetre = 0x23,
  kUnitInch = 0x24,
  kUnitLitre = 0x31,
  kUnitMillilitre = 0x32,
  kUnitCubicMetre = 0x33,
  kUnitUsGallon = 0x34,
  kUnitImperialGallon = 0x35,
  kUnitKilogram = 0x41,
  kUnitPound = 0x42,
  kUnitSecond = 0x51,
  kUnitMinute = 0x52,
  kUnitHour = 0x53,
  kUnitDay = 0x54,
};

// Converts value from one unit code to another.
//  - Same code or NaN value: the value itself.
//  - Temperatures convert among Celsius, Fahrenheit and kelvin. A temperature converted
//    to another family is returned unchanged, less 273.15 when it is in kelvin.
//  - Any other pair of different families: the value unchanged.
//  - Within a family, an unknown unit (or an unknown family) gives NaN.
double ConvertUnit(double value, std::uint32_t from, std::uint32_t to);

}  // namespace zem
