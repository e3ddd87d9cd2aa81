// Geometry, product and modes of one engine tank, and its thermistor layout.
#pragma once

#include <array>
#include <string>

#include "sldengine/Fit.h"
#include "sldengine/LevelVolume.h"

namespace zem::sld {

// MaxVolume at or above this (13,000 US gallons) turns on large-capacity mode.
inline constexpr double kLargeCapacityThreshold = 49210.353192;

struct ProductDensity {
  double referenceTemperature = 15.56;  // degrees C
  double relativeDensity = kNaN;        // kg/l
};

// 141.5 / relative density - 131.5.
double ApiGravity(const ProductDensity& density);

enum class PutResult { kOk, kInvalidArg };

// Configuration of one tank. The shape, dimensions and density live with the tank; a
// detached configuration (no tank values) reports 0 for them and ignores puts.
class TankConfig {
 public:
  static constexpr int kAutoLargeCapacity = 0x1;
  static constexpr int kAutoGrouped = 0x2;

  TankConfig() = default;
  TankConfig(LevelVolumeTable* conversion, ProductDensity* density)
      : conversion_(conversion), density_(density) {}
  void Detach() { conversion_ = nullptr, density_ = nullptr; }

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  int Shape() const;
  PutResult SetShape(int shape);
  double Diameter() const;  // full level: for a strapping table its top level
  PutResult SetDiameter(double d);
  double DishedRadius() const;
  void SetDishedRadius(double r);
  double MaxVolume() const;  // full volume: for a strapping table its top volume
  PutResult SetMaxVolume(double v);
  double ProductDensityValue() const;  // the relative density
  PutResult SetProductDensity(double x);

  double ManifoldOffset() const { return manifoldOffset_; }
  void SetManifoldOffset(double v) { manifoldOffset_ = v; }
  int VaporRecoveryType() const { return vaporRecoveryType_; }
  void SetVaporRecoveryType(int v) { vaporRecoveryType_ = v; }
  int EvaporationMode() const { return evaporationMode_; }
  void SetEvaporationMode(int v) { evaporationMode_ = v; }
  int HTMode() const { return htMode_; }
  void SetHTMode(int v) { htMode_ = v; }

  int LCModeRequested() const { return lcMode_; }
  void SetLCMode(int v) { lcMode_ = v; }
  int AutoFlags() const { return autoFlags_; }
  void SetGrouped(bool grouped);
  bool LargeCapacity() const { return autoFlags_ != 0 || lcMode_ != 0; }
  bool LCModeAutoconfigured() const { return autoFlags_ != 0; }

 private:
  LevelVolumeTable* conversion_ = nullptr;
  ProductDensity* density_ = nullptr;
  std::string name_;
  double manifoldOffset_ = 0.0;
  int vaporRecoveryType_ = 0;
  int lcMode_ = 0;
  int autoFlags_ = 0;
  int htMode_ = 0;
  int evaporationMode_ = 0;
};

// Thermistor positions in centimetres above the tank bottom; NaN = no thermistor.
struct ThermistorLayout {
  std::array<double, 5> position{kNaN, kNaN, kNaN, kNaN, kNaN};
};

// Level, water and temperatures at one moment (window averages; NaN when empty).
struct LevelSnapshot {
  double time = 0.0;
  double level = kNaN;
  double water = kNaN;
  std::array<double, 5> t{kNaN, kNaN, kNaN, kNaN, kNaN};
  double vcf = kNaN;
};

// Highest k (1..5) whose thermistor lies more than one inch below the level; 0 if none.
int CoveredThermistorCount(const ThermistorLayout& layout, double level);
// Mean of the covered thermistors' temperatures (see the layout rules); NaN if none
// qualifies or there is no layout.
double ProductTemperature(const ThermistorLayout* layout, const LevelSnapshot& snapshot);
// Position 5 x 1.3888..., or the full level + 12.7 cm without a fifth thermistor.
double ReferenceHeight(const ThermistorLayout& layout, const LevelVolumeTable& conversion);

}  // namespace zem::sld
