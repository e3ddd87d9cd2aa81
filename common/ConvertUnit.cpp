#include "common/ConvertUnit.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace zem {
namespace {

constexpr double kKelvinOffset = 273.15;

// Factor tables: row "from", column "to", in unit order (unit 1 first); value in the
// "from" unit times the factor is the value in the "to" unit. The entries are kept as
// the published factors rather than derived from one base unit, so every pair converts
// with exactly its listed factor.
constexpr double kLength[4][4] = {
    {1.0, 10.0, 0.01, 0.393700787401575},
    {0.1, 1.0, 0.001, 0.0393700787401575},
    {100.0, 1000.0, 1.0, 39.3700787401575},
    {2.54, 25.4, 0.0254, 1.0},
};
constexpr double kVolume[5][5] = {
    {1.0, 1000.0, 0.001, 0.264172052358148, 0.21996924829909},
    {0.001, 1.0, 1e-06, 0.000264172052358148, 0.00021996924829909},
    {1000.0, 1000000.0, 1.0, 264.172052358148, 219.96924829909},
    {3.785411784, 3785.411784, 0.003785411784, 1.0, 0.832674184628989},
    {4.54609, 4546.09, 0.00454609, 1.2009499255, 1.0},
};
constexpr double kMass[2][2] = {
    {1.0, 2.20462262184878},
    {0.45359237, 1.0},
};
constexpr double kTime[4][4] = {
    {1.0, 0.0166666666666667, 0.000277777777777778, 1.15740740740741e-05},
    {60.0, 1.0, 0.0166666666666667, 0.000694444444444445},
    {3600.0, 60.0, 1.0, 0.0416666666666667},
    {86400.0, 1440.0, 24.0, 1.0},
};

struct Family {
  std::uint32_t code;  // high nibble
  std::size_t units;
  const double* factors;  // units x units, row-major
};

constexpr Family kFamilies[] = {
    {0x20, 4, &kLength[0][0]},
    {0x30, 5, &kVolume[0][0]},
    {0x40, 2, &kMass[0][0]},
    {0x50, 4, &kTime[0][0]},
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::uint32_t FamilyOf(std::uint32_t code) { return code & ~0x0Fu; }

double ConvertTemperature(double value, std::uint32_t from, std::uint32_t to) {
  const bool toKelvin = to == kUnitKelvin;
  if (from == kUnitKelvin) {
    value -= kKelvinOffset;
    from = kUnitCelsius;
  }
  if (FamilyOf(to) != 0x10) return value;  // leaves the family: Celsius value of a kelvin
  if (toKelvin) to = kUnitCelsius;
  const auto known = [](std::uint32_t c) { return c == kUnitCelsius || c == kUnitFahrenheit; };
  if (!known(from) || !known(to)) return kNaN;
  if (from == kUnitCelsius && to == kUnitFahrenheit) value = value * 1.8 + 32.0;
  else if (from == kUnitFahrenheit && to == kUnitCelsius) value = (value - 32.0) * 0.5555555555555556;
  if (toKelvin) value += kKelvinOffset;
  return value;
}

}  // namespace

double ConvertUnit(double value, std::uint32_t from, std::uint32_t to) {
  if (from == to || std::isnan(value)) return value;
  if (FamilyOf(from) == 0x10) return ConvertTemperature(value, from, to);
  if (FamilyOf(from) != FamilyOf(to)) return value;
  for (const Family& f : kFamilies) {
    if (f.code != FamilyOf(from)) continue;
    const std::uint32_t i = from & 0x0Fu, j = to & 0x0Fu;
    if (i < 1 || i > f.units || j < 1 || j > f.units) return kNaN;
    return value * f.factors[(i - 1) * f.units + (j - 1)];
  }
  return kNaN;
}

}  // namespace zem
