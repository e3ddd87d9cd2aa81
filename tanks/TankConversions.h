// Level/volume conversion, temperature compensation and density forms of one tank.
//
// TankConversions works on the tank's set-up and strapping chart, which its owner (the
// tank object) keeps, and holds the run-time values that belong to the conversions: the
// cylinder-part volume, the correction search cache, the product's base density with its
// linear coefficient and base temperature, and the chosen LPG curve. Nothing here fails:
// impossible inputs give NaN, 0 or the clamped limits. The conversions change this state,
// so a tank's conversions run under the lock that guards the tank's data.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "tanks/TankSetup.h"

namespace zem::tanks {

// API gravity and density (kg/m3): density = kApiA / (API gravity + kApiB).
inline constexpr double kApiA = 141360.198;
inline constexpr double kApiB = 131.5;

inline constexpr int kStrappingChartEntries = 46;
inline constexpr int kMaxStrappingIntervals = 45;

struct StrappingChartEntry {
  float level = 0.0f;
  double volume = 0.0;
  std::uint32_t sampleCount = 0;  // calibration data
  std::uint8_t flag = 0;          // calibration data
};

// Entries 0..N are in use (N = calibration segments). A negative volume in entry 0 marks
// a chart that is not built; it is rebuilt from the reference chart on first use. A new
// chart is not built (its zero entries would read as a chart of volume 0 everywhere).
struct StrappingChart {
  StrappingChart() { MarkNotBuilt(); }
  std::array<StrappingChartEntry, kStrappingChartEntries> entry{};
  bool Built() const { return !(entry[0].volume < 0.0); }
  void MarkNotBuilt() { entry[0].volume = -1.0; }
};

// A polynomial c1 + c2 x + c3 x^2 with as many terms as count (1 to 3).
struct PolynomialTable {
  std::int32_t count = 0;
  float c[3] = {0.0f, 0.0f, 0.0f};
};

// Flags of TemperatureCorrection.
enum TemperatureCorrectionFlags : std::uint32_t {
  kCorrectionFactor = 0x01,    // return the correction factor minus 1 (one pass)
  kGlassHydrometer = 0x02,     // the observed density was read with a glass hydrometer
  kStoredAsBaseDensity = 0x20, // the result is stored as a base density
};

// The density table class of a value (0 to 15), without the fixed-coefficient rule.
std::uint8_t DensityTableClass(double value);
// Correction method 0 to 8 of a class.
std::uint8_t CorrectionMethod(std::uint8_t productClass);
// Horner evaluation; no table, or a count outside 1..3, gives 0.0.
double EvaluatePolynomial(double x, const PolynomialTable* table);
// sqrt(1 - x^2), or 0 when x^2 >= 1.
double UnitCircleHeight(double x);
// 1 when a > b, 0 when equal, -1 otherwise.
int CompareDoubleAscending(double a, double b);
// Median of n values; sorts them in place (NaNs last). n < 1 gives NaN.
double Median(double* values, int n);

class TankConversions {
 public:
  // Receives the chart whenever BuildStrappingChart rebuilds it with the calibration mode on.
  using StoreChartFn = std::function<void(const StrappingChart&)>;

  // The product-density values that the set-up derives (SetupProductDensity) and the
  // density meters update; the tank publishes them.
  struct ProductDensity {
    double configuredBaseDensity = kNoValue;  // base density in the tank's density form
    double linearCoefficient = kNoValue;      // per degree Celsius
    double baseTemperature = kNoValue;        // degrees Celsius
  };

  TankConversions(TankSetup& setup, StrappingChart& chart) : setup_(setup), chart_(chart) {}
  // Bound to its owner's set-up and chart.
  TankConversions(const TankConversions&) = delete;
  TankConversions& operator=(const TankConversions&) = delete;

  // Reference-temperature setting of the tank unit (tmd_temp_ref): 1 selects 20 °C bases.
  void SetTemperatureReference(std::int32_t tempRef) { tempRef_ = tempRef; }
  std::int32_t TemperatureReference() const { return tempRef_; }
  void SetStoreStrappingChart(StoreChartFn fn) { storeChart_ = std::move(fn); }

  // --- Level and volume -------------------------------------------------------------
  // Computes the cylinder-part volume and the theoretical volumes of the correction
  // nodes; called after the shape values and the correction table are loaded.
  void PrepareCorrectionTable();
  double CylinderPartVolume() const { return cylinderPart_; }

  double Level2Volume(double level);
  double Level2VolumeReference(double level);
  double Level2VolumeStrapping(double level);
  double Volume2Level(double volume);
  double ShapeVolume(double level) const;
  double CorrectionVolume(double level);
  double StrappingChartVolume(double level) const;
  void BuildStrappingChart();

  // --- Temperature compensation and density forms -----------------------------------
  std::uint8_t ProductClass(double value) const;
  double ReferenceTemperature(double value) const;
  double ExpansionCoefficient(double value) const;
  double TemperatureCorrection(double temperatureF, double value, std::uint32_t flags) const;
  double VolumeCorrectionTerm(double temperatureC, double baseDensity) const;
  double NetVolume(double grossVolume, double temperatureC, double baseDensity);
  double LpgDensityAt(double baseDensity, double temperatureC);
  double LpgBaseDensity(double observedDensity, double temperatureC);
  double LpgVolumeChange(double temperatureA, double temperatureB, double density) const;
  double DensityToKgPerM3(double value) const;
  double DensityFromKgPerM3(double kgPerM3) const;
  double PublishedDensity(double value) const;
  double NegativeDensityForm(double kgPerM3) const;
  double ComputeProductWeight(double grossVolume, double netVolume, double measuredDensity,
                              double baseDensity, double temperatureC) const;
  double VolumeWeight(double volume, double density, double temperatureC) const;
  bool IsLpgProduct() const;

  // Conversions between a density at a temperature and the base density.
  double BaseDensityFromDensity(double density, double temperatureC);
  double DensityFromBaseDensity(double baseDensity, double temperatureC);
  double DensityFromVolumeRatio(double baseDensity, double grossVolume, double netVolume);

  // Derives the base density, linear coefficient and base temperature from the set-up's
  // configured density; 0, or -1 when the density has no usable form.
  int SetupProductDensity();

  const ProductDensity& Density() const { return density_; }
  ProductDensity& Density() { return density_; }
  std::int32_t LpgCurve() const { return lpgCurve_; }
  void ResetLpgCurve() { lpgCurve_ = kNoLpgCurve; }

  static constexpr std::int32_t kNoLpgCurve = 11;

 private:
  std::uint8_t MethodOf(double value) const { return CorrectionMethod(ProductClass(value)); }
  std::uint8_t TankMethod() const { return MethodOf(density_.configuredBaseDensity); }
  // The strapping chart's inverse in interval (lo, hi); N < 1 counts as one interval.
  double ChartPointLevel(int i) const;
  double ChartPointVolume(int i) const;
  int Intervals() const;

  TankSetup& setup_;
  StrappingChart& chart_;
  StoreChartFn storeChart_;
  std::int32_t tempRef_ = 0;
  double cylinderPart_ = 0.0;
  std::int16_t cacheLo_ = 0;
  std::int16_t cacheHi_ = 0;
  ProductDensity density_;
  std::int32_t lpgCurve_ = kNoLpgCurve;
};

}  // namespace zem::tanks
