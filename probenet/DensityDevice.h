// Density meters: a pair of neighbouring floats on a product probe (the pair's first float
// is the PNetID's sub-device, the second the next one, below it). The device shares its
// probe's connector and identity; it publishes Density = A x (first - second level, cm) + B
// and the temperature of the thermistor at the first float, through DensityMeter objects
// and onDataDensity. Until both parameters are set it ignores every status word.
//
// DensityStatusCode: 0 good, 7 no reading yet, 8 wrong parameters (negative density),
// else the float status. A pair that is no density meter, or a negative density, reports
// a lost connection (word 0x80000000); the next identity of the probe recovers it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "probenet/DeviceConnectionAlarm.h"
#include "probenet/ProbeDevice.h"

namespace zem::pnet {

// The SourceType of a density meter's connection alarm (float index 0 only).
inline constexpr std::int32_t kDensityAlarmSourceType = 17;

// The thermistor whose temperature belongs to a level (cm): the one just below the first
// of thermistors 0 to 4 at or above it; 0 when the first already is, 4 when none is. NaN
// positions and a NaN level never qualify.
int DensityThermistor(const std::array<PublishedThermistor, kProbeThermistors>& thermistors, double level);

class CDensityDevice final : public CProbeDeviceBase {
 public:
  static constexpr std::int32_t kNoReading = 7;
  static constexpr std::int32_t kWrongParameters = 8;

  CDensityDevice() = default;

  DeviceKind MapKind() const override { return DeviceKind::kDensityMeter; }
  // The float index from the low nibble; only float index 0 keeps a connection alarm.
  void SetPNetID(std::uint32_t id) override;
  void ProcessReading(std::uint32_t status) override;
  HRESULT NewObject(const IID& iid, void** out) override;
  // dty_fla and dty_flb (each when read), then Refresh.
  void Configure(const DeviceSettings& settings) override;
  void SetParameters(std::optional<double> a, std::optional<double> b);
  // On a connected connector: computes Type, density and temperature at once.
  void Refresh() override;

  const DeviceConnectionAlarm& Alarm() const { return alarm_; }
  std::uint32_t FloatIndex() const { return floatIndex_; }

  std::int32_t type = -1;  // 1 ethanol sensor, 0 density meter, -1 not identified
  double parameterA = kNoValue, parameterB = kNoValue;
  std::int32_t densityErrors = 0;
  std::int32_t densityStatus = kNoReading;
  std::uint32_t densityTime = 0;
  double densityTemperature = kNoValue;
  double densityLevel = kNoValue;  // cm, the first float
  double density = kNoValue;

 protected:
  CPNetDevice* Clone() const override;

 private:
  CDensityDevice(const CDensityDevice& source, CopyOf tag);
  ~CDensityDevice() override = default;
  // Steps 6 to 8 of a reading on the connector; the word to fire.
  std::uint32_t ReadConnector(const CProbeConnector& c, std::uint32_t word);
  // Type from the first float's level (1 below 10 cm: an ethanol sensor), once it was read.
  void NoteType(const CProbeConnector& c);
  // False when the pair is no density meter (the word is then 0x80000000).
  bool CheckPair(const CProbeConnector& c);
  void ReadDensity(const CProbeConnector& c, std::uint32_t& word);
  void ReadThermistors(const CProbeConnector& c);
  void ChooseTemperature();
  const char* TypeName() const { return type == 1 ? "ethanol" : "density"; }

  std::uint32_t floatIndex_ = 0;
  DeviceConnectionAlarm alarm_{kDensityAlarmSourceType};
};

CPNetDeviceNode* MakeDensityDevice(const DeviceRequest& request);

}  // namespace zem::pnet
