// Conversions between a density at a temperature and the base density, and the product
// density set-up that derives the base density from the configured one.
#include <cmath>

#include "common/ConvertUnit.h"
#include "tanks/TankConversions.h"

namespace zem::tanks {

double TankConversions::BaseDensityFromDensity(double d, double t) {
  if (std::isnan(d) || std::isnan(t)) return kNoValue;
  // With a base temperature of 15, a coefficient of 0.001 and t = 25, f is 0.99, so in case 8 a
  // density of 742.5 gives the base density 750. Methods 5 and 6 have a NaN coefficient and do not
  // use f.
  const double f = (density_.baseTemperature - t) * density_.linearCoefficient + 1.0;
  switch (MethodOf(d)) {
    case 8: return d / f;
    // f applies to a density proportional to mass per volume, which API gravity is not, so the
    // value is converted, corrected and converted back.
    case 7: return kApiA / (kApiA / (d + kApiB) / f) - kApiB;
    case 6: return LpgBaseDensity(d, t);
    case 5: return kApiA / LpgBaseDensity(kApiA / (d + kApiB), t) - kApiB;
    default:
      return TemperatureCorrection(ConvertUnit(t, kUnitCelsius, kUnitFahrenheit), d, kStoredAsBaseDensity);
  }
}

double TankConversions::DensityFromBaseDensity(double b, double t) {
  if (std::isnan(b) || std::isnan(t)) return kNoValue;
  const double f = (density_.baseTemperature - t) * density_.linearCoefficient + 1.0;
  switch (MethodOf(b)) {
    case 8: return f * b;
    case 7: return kApiA / (f * (kApiA / (b + kApiB))) - kApiB;
    case 6: return LpgDensityAt(b, t);
    case 5: return kApiA / LpgDensityAt(kApiA / (b + kApiB), t) - kApiB;
    default: {
      const double c = VolumeCorrectionTerm(t, b);
      // The term is the correction factor less one, and it is applied in kg/m3 whatever form b
      // has.
      return DensityFromKgPerM3(DensityToKgPerM3(b) * (c + 1.0));
    }
  }
}

double TankConversions::DensityFromVolumeRatio(double b, double gross, double net) {
  if (std::isnan(b) || std::isnan(gross) || std::isnan(net)) return kNoValue;
  if (gross < 1e-05 || net < 1e-05) return kNoValue;
  // The mass is the same in both volumes: a base density of 750 with net 990 and gross 1000 gives
  // 742.5.
  return DensityFromKgPerM3(DensityToKgPerM3(b) * net / gross);
}

int TankConversions::SetupProductDensity() {
  const double v = setup_.productDensity;
  const double t = setup_.densityTemperature;
  const double k = setup_.productCoefficient;
  auto clear = [&] {
    density_.configuredBaseDensity = kNoValue;
    density_.linearCoefficient = kNoValue;
    density_.baseTemperature = kNoValue;
  };
  // Reset before LpgBaseDensity is called below, so that no curve of an earlier product is carried
  // over.
  lpgCurve_ = kNoLpgCurve;
  const std::uint8_t m = MethodOf(v);
  if (m == 0) {
    clear();
    return -1;
  }
  double b;
  switch (m) {
    case 4: b = v; break;
    case 6: b = LpgBaseDensity(v, t); break;
    case 5: b = kApiA / LpgBaseDensity(kApiA / (v + kApiB), t) - kApiB; break;
    case 8: {
      // Uses the reference temperature and the configured coefficient directly, because the
      // density_ fields are only filled in further down.
      const double divisor = (ReferenceTemperature(v) - t) * k + 1.0;
      b = divisor == 0.0 ? kNoValue : v / divisor;
      break;
    }
    case 7: {
      const double divisor = (ReferenceTemperature(v) - t) * k + 1.0;
      b = divisor == 0.0 ? kNoValue : kApiA / ((kApiA / (v + kApiB)) / divisor) - kApiB;
      break;
    }
    default: {
      std::uint32_t flags = kStoredAsBaseDensity;
      if (setup_.glassHydrometer) flags |= kGlassHydrometer;
      b = TemperatureCorrection(ConvertUnit(t, kUnitCelsius, kUnitFahrenheit), v, flags);
      break;
    }
  }
  density_.configuredBaseDensity = b;
  // The class is judged by the derived base density. On rejection clear() also removes the value
  // just stored, so the three fields are either set together or all NaN.
  if (ProductClass(b) == 0) {
    clear();
    return -1;
  }
  if (m == 7 || m == 8) density_.linearCoefficient = k;
  else if (m == 5 || m == 6) density_.linearCoefficient = kNoValue;
  else density_.linearCoefficient = ExpansionCoefficient(b);
  density_.baseTemperature = ReferenceTemperature(b);
  return 0;
}

}  // namespace zem::tanks
