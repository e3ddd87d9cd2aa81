// Temperature compensation: product classes, expansion coefficients, the iterative
// petroleum correction, LPG curves, density forms and weights.
#include <cmath>

#include "common/ConvertUnit.h"
#include "tanks/TankConversions.h"

namespace zem::tanks {
namespace {


// One step of the table below. A row covers the values between the bound before it and its own, so
// the bounds must keep rising; class 0 marks the gaps. Negative values are a density form of their
// own, classes 12 to 15.
struct ClassRow {
  double bound;
  std::uint8_t productClass;
};

// A value belongs to the first row whose bound + 0.00001 is at least the value.
constexpr ClassRow kClassRows[] = {
    {-1075.01, 0}, {-839.01, 15}, {-787.51, 14}, {-770.49, 13}, {-653.99, 12}, {-0.01, 0},
    {37.0, 1},     {47.99, 2},    {52.0, 3},     {84.64, 4},    {90.0, 0},     {273.0, 5},
    {350.0, 0},    {637.0, 6},    {653.99, 0},   {770.49, 7},   {787.5, 8},    {839.0, 9},
    {1075.0, 10},  {1499.99, 0},  {80000.0, 11},
};

// Indexed by class. Under methods 1, 5 and 7 a value is converted through kApiA and kApiB; under
// 2, 6 and 8 it is a plain density, under 3 a negated one, under 4 a coefficient argument. Methods
// 5 and 6 use the LPG curves, 7 and 8 the configured coefficient.
constexpr std::uint8_t kMethodOfClass[18] = {0, 1, 1, 1, 1, 5, 6, 2, 2, 2, 2, 4, 3, 3, 3, 3, 7, 8};

// Expansion coefficient alpha(y), y = 1 / rho: index class - 7 for classes 7 to 10, 4 for
// class 11 and method 4 (1e-7 times the argument).
constexpr PolynomialTable kAlpha[5] = {
    {3, {0.0f, 0.4388f, 346.4228f}},
    {3, {-0.00336312f, 0.0f, 2680.3206f}},
    {3, {0.0f, 0.0f, 594.5418f}},
    {3, {0.0f, 0.4862f, 186.9696f}},
    {2, {0.0f, 1e-7f, 0.0f}},
};

struct LpgDensityCurve {
  double key15, key20, c0, c1, c2, c3;
  double At(double t) const { return c0 + t * (c1 + t * (c2 + t * c3)); }
};

constexpr LpgDensityCurve kLpgDensity[11] = {
    {511.0, 504.0, 528.14, -1.3467, -0.0039872, -3.799e-06},
    {519.0, 512.0, 535.96, -1.3336, -0.00394, -1.0963e-05},
    {526.5, 519.5, 543.13, -1.2977, -0.0036016, 1.2956e-05},
    {534.0, 527.0, 549.75, -1.2671, -0.0033559, -2.817e-06},
    {542.0, 535.0, 556.93, -1.2338, -0.0025611, 2.379e-06},
    {550.0, 543.5, 564.74, -1.2159, -0.0025914, -1.573e-06},
    {558.0, 552.0, 571.91, -1.1835, -0.0017983, 4.376e-06},
    {565.5, 559.5, 579.86, -1.1523, -0.0017665, -2.1023e-05},
    {573.0, 567.0, 586.14, -1.1182, -0.001704, -8.636e-06},
    {581.0, 575.0, 594.03, -1.1099, -0.0015774, -2.1797e-05},
    {999.0, 999.0, 601.41, -1.0742, -0.0010211, -2.9975e-05},
};

struct LpgExpansionCurve {
  double key, d0, d1, d2, d3;
  double At(double t) const { return d0 + t * (d1 + t * (d2 + t * d3)); }
};

constexpr LpgExpansionCurve kLpgExpansion[11] = {
    {507.0, 1.05945, 0.00257147, 1.07994e-05, 4.57574e-08},
    {515.0, 1.05886, 0.00251204, 1.06885e-05, 4.68485e-08},
    {523.0, 1.05537, 0.00239593, 9.45872e-06, -1.28101e-08},
    {530.0, 1.05424, 0.00232199, 8.70673e-06, 3.61611e-08},
    {538.0, 1.05318, 0.00223152, 7.05576e-06, 1.3195e-08},
    {546.0, 1.05271, 0.00217304, 7.22707e-06, 3.67534e-08},
    {554.0, 1.05009, 0.0020794, 5.15262e-06, 1.16714e-08},
    {562.0, 1.04948, 0.00199418, 4.85904e-06, 6.68473e-08},
    {569.0, 1.04677, 0.00191776, 4.75523e-06, 2.80742e-08},
    {577.0, 1.04633, 0.00187851, 4.53778e-06, 4.79046e-08},
    {585.0, 1.0451, 0.00179406, 3.48395e-06, 5.80513e-08},
};

// Reference temperature of a method, in °F (methods 1 to 4).
double ReferenceFahrenheit(std::uint8_t method) {
  switch (method) {
    case 1: return 60.0;
    case 2:
    case 4: return 59.0;
    case 3: return 68.0;
    default: return kNoValue;
  }
}

double HydrometerFactor(double t) { return 1.0 - 0.000023 * t - 0.00000002 * t * t; }

bool PetroleumClass(std::uint8_t c) { return c >= 7 && c <= 11; }

}  // namespace

std::uint8_t DensityTableClass(double value) {
  if (std::isnan(value)) return 0;
  // The first match wins: 750 passes the rows up to 653.99 and stops at 770.49, class 7; -800
  // stops at -787.51, class 14. Values above 80000 match no row and give 0.
  for (const ClassRow& row : kClassRows)
    if (row.bound + 0.00001 >= value) return row.productClass;
  return 0;
}

std::uint8_t CorrectionMethod(std::uint8_t productClass) {
  return productClass < 18 ? kMethodOfClass[productClass] : 0;
}

double EvaluatePolynomial(double x, const PolynomialTable* table) {
  if (table == nullptr || table->count < 1 || table->count > 3) return 0.0;
  double r = 0.0;
  // Horner's scheme from the highest coefficient down. For the first kAlpha row and x = 1/750 this
  // is 0.4388/750 + 346.4228/562500, about 0.0012009.
  for (int i = table->count; i >= 1; --i) r = r * x + table->c[i - 1];
  return r;
}

std::uint8_t TankConversions::ProductClass(double value) const {
  if (setup_.productType == 1) {
    // NaN stays class 0 here too: no value has no form.
    if (std::isnan(setup_.productCoefficient) || std::isnan(value)) return 0;
    // Class 16 leads to method 7, read through kApiA and kApiB, and class 17 to method 8, a plain
    // density.
    return value < 300.0 ? 16 : 17;
  }
  return DensityTableClass(value);
}

double TankConversions::ReferenceTemperature(double value) const {
  const std::uint8_t m = MethodOf(value);
  if (m == 0) return 0.0;
  if (m <= 4) return ConvertUnit(ReferenceFahrenheit(m), kUnitFahrenheit, kUnitCelsius);
  return tempRef_ == 1 ? 20.0 : 15.0;
}

// Returns 0 for a value without a class, but NaN for the LPG methods, which work from curves and
// have no single coefficient.
double TankConversions::ExpansionCoefficient(double value) const {
  const std::uint8_t c = ProductClass(value);
  if (c == 0) return 0.0;
  const std::uint8_t m = CorrectionMethod(c);
  double rho;
  switch (m) {
    case 5:
    case 6: return kNoValue;
    case 7:
    case 8: return setup_.productCoefficient;
    case 4: return EvaluatePolynomial(value, &kAlpha[4]);
    case 1: rho = kApiA / (value + kApiB); break;
    case 2:
    case 3: rho = std::fabs(value); break;
    default: return kNoValue;
  }
  // kAlpha is indexed by the class of a positive density, which methods 1 and 3 do not start from,
  // so rho is classed afresh.
  const std::uint8_t rc = DensityTableClass(rho);
  if (!PetroleumClass(rc)) return 0.0;
  return EvaluatePolynomial(1.0 / rho, &kAlpha[rc - 7]);
}

// Has two uses. With kCorrectionFactor, value is a base density and the result is the volume
// factor minus 1, formed on the first pass. Without it, value is an observed density and the loop
// searches for the base density that explains it. LPG and fixed-coefficient products give NaN, and
// method 4 works with the factor only.
double TankConversions::TemperatureCorrection(double temperatureF, double value, std::uint32_t flags) const {
  const std::uint8_t c = ProductClass(value);
  if (c == 0 || c == 5 || c == 6) return kNoValue;
  const std::uint8_t m = CorrectionMethod(c);
  const bool factor = flags & kCorrectionFactor;
  if (factor ? (m < 1 || m > 4) : (m < 1 || m > 3)) return kNoValue;
  const double dt = (temperatureF - ReferenceFahrenheit(m)) * 0.5555555555555556;
  const bool negativeBase = tempRef_ == 1 && (flags & kStoredAsBaseDensity);

  double rho0;
  double hydrometerDt = dt;
  switch (m) {
    case 1: rho0 = kApiA / (value + kApiB); break;
    case 2:
      rho0 = std::fabs(value);
      // dt counts from 15 °C for this method; taking off 5 makes the hydrometer term count from 20
      // °C.
      if (negativeBase) hydrometerDt = dt - 5.0;
      break;
    case 3: rho0 = std::fabs(value); break;
    default: rho0 = 1.0 / value; break;  // method 4
  }
  if (flags & kGlassHydrometer) rho0 *= HydrometerFactor(hydrometerDt);

  // Density and factor are carried in single precision, as the tables were made.
  const float rho0f = static_cast<float>(rho0);
  float rho = rho0f;
  // The coefficient depends on the base density being sought, so the observed density is the first
  // guess and later passes refine it. The pass limit bounds a search that does not settle.
  for (int pass = 0; pass < 101; ++pass) {
    double alpha;
    if (m == 4) {
      alpha = EvaluatePolynomial(1.0 / rho, &kAlpha[4]);
    } else {
      const std::uint8_t rc = DensityTableClass(rho);
      if (!PetroleumClass(rc)) {
        // A factor cannot be formed for a density outside the petroleum classes; a base
        // density keeps the last estimate.
        if (factor) return kNoValue;
        break;
      }
      alpha = EvaluatePolynomial(1.0 / rho, &kAlpha[rc - 7]);
    }
    const double x = alpha * dt;
    // For 750 at 77 °F under method 2, dt is 10 and alpha about 0.0012009, so x is 0.012009, e is
    // -0.012125 and the factor 0.98795. A factor call then returns about -0.01205.
    double e = -x - 0.8 * x * x;
    // With this term the second-order part becomes 0.8 times alpha squared times dt times (dt +
    // 10).
    if (m == 3 && factor) e -= 8.0 * alpha * alpha * dt;
    const float f = static_cast<float>(std::exp(e));
    if (factor) return static_cast<double>(f) - 1.0;
    // Divides the starting density again and not the last estimate, so the corrections do not pile
    // up.
    const float rhoNew = rho0f / f;
    if (std::fabs((rhoNew - rho) / rhoNew) < 0.00001f) break;  // rho is the estimate
    rho = rhoNew;
  }
  if (m == 1) return kApiA / rho - kApiB;
  // The minus sign marks a base density at 20 °C, which the class table tells apart from a
  // positive one.
  if (negativeBase) return -static_cast<double>(rho);
  return rho;
}

double TankConversions::VolumeCorrectionTerm(double temperatureC, double baseDensity) const {
  return TemperatureCorrection(ConvertUnit(temperatureC, kUnitCelsius, kUnitFahrenheit), baseDensity,
                               kCorrectionFactor);
}

double TankConversions::NetVolume(double grossVolume, double t, double v) {
  if (std::isnan(t) || std::isnan(v)) return kNoValue;
  const std::uint8_t m = MethodOf(v);
  // The value must be in the tank's own density form, or the factor would come from the wrong
  // formula.
  if (m == 0 || m != TankMethod()) return kNoValue;
  double f;
  switch (m) {
    case 7:
    case 8: f = 1.0 + (density_.baseTemperature - t) * density_.linearCoefficient; break;
    case 6: f = LpgDensityAt(v, t) / v; break;
    case 5: {
      const double rho = kApiA / (v + kApiB);
      f = LpgDensityAt(rho, t) / rho;
      break;
    }
    default: f = VolumeCorrectionTerm(t, v) + 1.0; break;
  }
  const double net = f * grossVolume;
  if (std::isnan(net) || net < 0.0) return kNoValue;
  return net;
}

double TankConversions::LpgDensityAt(double rho, double t) {
  if (std::isnan(rho) || std::isnan(t)) return kNoValue;
  // A curve once chosen is kept, so later calls follow it even when rho differs. LpgBaseDensity
  // sets it as well, and an index out of range asks for a new choice.
  if (lpgCurve_ < 0 || lpgCurve_ >= kNoLpgCurve) {
    int row = 0;
    for (int i = 0; i < 11; ++i) {
      const double key = tempRef_ == 1 ? kLpgDensity[i].key20 : kLpgDensity[i].key15;
      if (key <= rho) row = i;
    }
    lpgCurve_ = row;
  }
  return kLpgDensity[lpgCurve_].At(t);
}

double TankConversions::LpgBaseDensity(double rho, double t) {
  if (std::isnan(rho) || std::isnan(t)) return kNoValue;
  int row = 10;
  if (rho < kLpgDensity[0].At(t)) {
    row = 0;
  } else {
    for (int i = 0; i < 10; ++i) {
      const double lo = kLpgDensity[i].At(t), hi = kLpgDensity[i + 1].At(t);
      if (lo <= rho && rho < hi) {
        // The nearer curve wins, and a tie goes to the lower one. At 15 °C the first two curves
        // give about 507.03 and 515.03, so 512 takes row 1.
        row = (hi - rho < rho - lo) ? i + 1 : i;
        break;
      }
    }
  }
  // Stored so that LpgDensityAt follows the curve found here. The result is that curve's own base
  // density, not a value interpolated between two.
  lpgCurve_ = row;
  return kLpgDensity[row].At(tempRef_ == 1 ? 20.0 : 15.0);
}

double TankConversions::LpgVolumeChange(double a, double b, double rho) const {
  if (std::isnan(rho)) return kNoValue;
  int row = 10;
  for (int i = 0; i < 10; ++i) {
    // The border lies midway between two keys: below 511 is row 0, from 511 on row 1.
    if (rho < (kLpgExpansion[i].key + kLpgExpansion[i + 1].key) * 0.5) {
      row = i;
      break;
    }
  }
  return kLpgExpansion[row].At(b) - kLpgExpansion[row].At(a);
}

double TankConversions::DensityToKgPerM3(double v) const {
  if (std::isnan(v)) return kNoValue;
  const std::uint8_t m = MethodOf(v);
  if (m != TankMethod()) return kNoValue;
  switch (m) {
    case 1:
    case 5:
    case 7: return std::fabs(kApiA / (v + kApiB));
    case 2:
    case 6:
    case 8: return std::fabs(v);
    case 3: return std::fabs(PublishedDensity(v));
    default: return kNoValue;
  }
}

double TankConversions::DensityFromKgPerM3(double rho) const {
  if (std::isnan(rho)) return kNoValue;
  // rho must itself be read as a plain density for this product; a number that falls in the range
  // of another form has no conversion.
  const std::uint8_t own = MethodOf(rho);
  if (own != 2 && own != 6 && own != 8) return kNoValue;
  switch (TankMethod()) {
    case 1:
    case 5:
    case 7: return kApiA / rho - kApiB;
    case 2:
    case 6:
    case 8: return rho;
    case 3: return NegativeDensityForm(rho);
    default: return kNoValue;
  }
}

double TankConversions::PublishedDensity(double v) const {
  const std::uint8_t c = ProductClass(v);
  if (c == 0) return kNoValue;
  if (CorrectionMethod(c) != 3) return v;
  // The 20 °C-base factor at 25 °C applied to |v|.
  return -(TemperatureCorrection(77.0, v, kCorrectionFactor) + 1.0) * v;
}

double TankConversions::NegativeDensityForm(double rho) const {
  if (std::isnan(rho)) return kNoValue;
  if (ProductClass(density_.configuredBaseDensity) <= 11) return rho;
  // Divides by a factor over 5 °C where PublishedDensity multiplies by one, so 745.4 goes back to
  // about -750.
  return -rho / (TemperatureCorrection(68.0, rho, kCorrectionFactor) + 1.0);
}

double TankConversions::ComputeProductWeight(double grossVolume, double netVolume, double measuredDensity,
                                             double baseDensity, double t) const {
  const double tec = setup_.expansionCoefficient;
  double w;
  // A measured density goes with the gross volume and a base density with the net volume; crossing
  // the pairs would count the product's expansion wrongly. The measured pair needs a meter in slot
  // 0 and a positive shell coefficient.
  if (tec > 0.0 && setup_.densityMeters[0] != 0) w = DensityToKgPerM3(measuredDensity) * grossVolume * 0.001;
  else w = DensityToKgPerM3(baseDensity) * netVolume * 0.001;
  if (std::isnan(w)) return kNoValue;
  // A tank without shell coefficient gets no shell correction (not a weight of NaN).
  if (!std::isnan(t) && !std::isnan(tec)) w *= 1.0 + (t - 20.0) * tec;
  return w;
}

double TankConversions::VolumeWeight(double volume, double v, double t) const {
  if (std::isnan(volume) || std::isnan(v)) return kNoValue;
  double w = DensityToKgPerM3(v) * volume * 0.001;
  const double tec = setup_.expansionCoefficient;
  // A NaN coefficient fails tec > 0, so it needs no test of its own; at 20 °C the factor would be
  // 1.
  if (!std::isnan(t) && tec > 0.0 && t != 20.0) w *= 1.0 + (t - 20.0) * tec;
  return w;
}

bool TankConversions::IsLpgProduct() const {
  const std::uint8_t m = TankMethod();
  return m == 5 || m == 6;
}

}  // namespace zem::tanks
