// Product probes: CProbeDeviceBase holds the identity a probe connector reports (shared
// with the density meters on a probe), CProbeDevice the product, water and temperature
// readings it publishes through RegularProbe objects and onDataProbe. Published lengths
// and levels are cm, temperatures °C; a value that is not there is NaN.
//
// Published codes: status 0 a good reading; 7 with error count 1 no reading yet; water
// status 7 with error count 255 a probe without water float; any other status is the
// probe's own digit. Class: 1 native probe, 2 foreign probe of maker 'E', 0 other foreign.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "probenet/DeviceConnectionAlarm.h"
#include "probenet/PNetDevice.h"
#include "probenet/ProbeConnector.h"

namespace zem::pnet {

inline constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
// The SourceType of a probe's connection alarm.
inline constexpr std::int32_t kProbeAlarmSourceType = 10;

struct PublishedThermistor {
  std::int32_t status = 1;
  std::int32_t errorCount = 0;
  std::uint32_t measureTime = 0;
  double temperature = kNoValue;
  double offset = kNoValue;
  double position = kNoValue;
};

class CProbeDeviceBase : public CPNetDevice {
 public:
  CProbeDeviceBase() = default;
  // Class from the new model as the identity step derives it.
  void SetModel(const std::string& model) override;

  std::int32_t capability = 0;
  std::string firmware;
  std::uint32_t buildId = 0, buildDate = 0;
  double length = kNoValue, offset = kNoValue;
  std::int32_t numberOfFloats = 0, numberOfThermistors = 0;
  std::int32_t hasWaterFloat = 0;
  std::array<PublishedThermistor, kProbeThermistors> thermistors{};
  double velocity = kNoValue, fireLevel = kNoValue, windowLevel = kNoValue, crossingLevel = kNoValue;

  // The identity texts of the probe objects: "%d.%02d" (the text itself when it is no
  // number), "YYYY-MM-DD" of the MMDDYY build date and the build id (both empty for 0).
  HRESULT GetFirmwareVersion(com::Bstr* out) const;
  HRESULT GetFirmwareBuildDate(com::Bstr* out) const;
  HRESULT GetFirmwareBuildID(com::Bstr* out) const;

 protected:
  CProbeDeviceBase(const CProbeDeviceBase& source, CopyOf tag);
  // The probe connector the device is attached to, held for the caller (HeldConnector),
  // or empty.
  NodeRef<CProbeConnector> ProbeConnector() const;
  // The identity step for a word with 0x40000000, 0x80000000 or 0x08000000: the
  // connection state, and on identity the connector's identity and lengths.
  void IdentityStep(std::uint32_t status);
  int DerivedClass(const CProbeConnector& connector) const;
};

class CProbeDevice final : public CProbeDeviceBase {
 public:
  explicit CProbeDevice(int probeKind = 0) : probeKind_(probeKind) {}

  int ProbeKind() const override { return probeKind_; }
  // Also looks up the probe's still-active connection alarm.
  void SetPNetID(std::uint32_t id) override;
  void ProcessReading(std::uint32_t status) override;
  HRESULT NewObject(const IID& iid, void** out) override;
  void Configure(const DeviceSettings& settings) override;

  // Configuration setters; each acts only on an attached device.
  void SetTprio(std::int32_t value);
  void SetVelocity(double velocity);  // foreign connectors only
  void SetWaterFloat(bool flag);

  const DeviceConnectionAlarm& Alarm() const { return alarm_; }

  std::int32_t productStatus = 7, productErrors = 1;
  std::uint32_t productTime = 0;
  double productLevel = kNoValue, secondProductLevel = kNoValue;
  std::int32_t waterStatus = 7, waterErrors = 1;
  std::uint32_t waterTime = 0;
  double waterLevel = kNoValue, secondWaterLevel = kNoValue;

 protected:
  CPNetDevice* Clone() const override;

 private:
  CProbeDevice(const CProbeDevice& source, CopyOf tag);
  ~CProbeDevice() override = default;
  void ReadProduct(const CProbeConnector& c);
  void ReadWater(const CProbeConnector& c);
  void ReadTemperatures(const CProbeConnector& c);
  void NoWaterFloat();

  int probeKind_;
  DeviceConnectionAlarm alarm_{kProbeAlarmSourceType};
};

// Whether a reading error of this status and count is logged: the first nine, every
// tenth and those above 245, never once the count holds at 255.
bool LogsReadingError(int status, int count);

// The built-in factory of product probes.
CPNetDeviceNode* MakeProbeDevice(const DeviceRequest& request);

}  // namespace zem::pnet
