// Sensors: CSensorDeviceItem publishes the channels of a sensor connector (or, for a
// two-float level sensor, of a probe connector) through SensorDevice objects and
// onDataSensor. Each channel is a CSensorChannel: level (x 0.0001 of the unit's number),
// status, error count, zones and zone map. A sensor event never carries 0x40000000.
//
// Class: 1 own-make sensor connector, 0 another make's, 2 a level sensor on a probe
// connector, 3 a line-leak sensor (VlldDevice.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "probenet/DeviceConnectionAlarm.h"
#include "probenet/PNetDevice.h"
#include "probenet/ProbeDevice.h"
#include "probenet/SensorConnector.h"

namespace zem::pnet {

// The SourceType of a sensor's (and a line-leak sensor's) connection alarm.
inline constexpr std::int32_t kSensorAlarmSourceType = 11;
// Own-make dual-zone sensors: two channels, reported in reverse order.
inline constexpr const char* kDualZoneModelPrefix = "47-5810-KQ-";
inline constexpr int kDualZoneZones = 7;

struct CSensorChannel {
  std::uint8_t measureUnit = 0;
  std::uint8_t type = 0;
  double rawValue = kNoValue;
  std::int32_t secondRawValue = 0;
  double tolerance = kNoValue;
  std::uint16_t zoneCount = 0;
  std::array<std::uint32_t, kSensorZones> zones{};
  std::string zoneMap;  // at most 9 characters
  std::int32_t errorCount = 0;
  std::int32_t status = 1;
  std::uint32_t measureTime = 0;
  double level = kNoValue;
};

class CSensorDeviceItem : public CPNetDevice {
 public:
  CSensorDeviceItem() : channels(1) {}

  DeviceKind MapKind() const override { return DeviceKind::kSensor; }
  // A sensor on another make's connector.
  bool IsLegacy() const override;
  // Also looks up the sensor's still-active connection alarm.
  void SetPNetID(std::uint32_t id) override;
  void ProcessReading(std::uint32_t status) override;
  HRESULT NewObject(const IID& iid, void** out) override;
  void Configure(const DeviceSettings& settings) override;

  // The channel record, or nullptr past the channel list.
  const CSensorChannel* Channel(std::size_t index) const;
  const DeviceConnectionAlarm& Alarm() const { return alarm_; }
  bool DualZone() const { return dualZone_; }

  // Getters shared by the SensorDevice and VLLDSensor objects: "%d.%02d" of the firmware
  // number and "YYYY-MM-DD" of the MMDDYYYY build date (also for 0).
  HRESULT GetFirmwareVersion(com::Bstr* out) const;
  HRESULT GetFirmwareBuildDate(com::Bstr* out) const;

  std::uint32_t firmware = 0;   // version x 100
  std::uint32_t buildDate = 0;  // MMDDYYYY
  double unitValue1 = kNoValue, unitInductance = kNoValue, unitCapacitance = kNoValue;
  double unitTemperature = kNoValue;  // °C
  std::vector<CSensorChannel> channels;

 protected:
  CSensorDeviceItem(const CSensorDeviceItem& source, CopyOf tag);
  ~CSensorDeviceItem() override = default;
  CPNetDevice* Clone() const override;
  // The sensor-connector rule (line-leak sensors share it): the connection state on a
  // loss or link reset, the identity and channel layout, the readings.
  void SensorConnectorRule(std::uint32_t status);
  // The sensor connector the device is attached to, held for the caller, or empty.
  NodeRef<CSensorConnector> SensorConnector() const;

  DeviceConnectionAlarm alarm_{kSensorAlarmSourceType};

 private:
  void TakeIdentity(const CSensorConnector& c);
  void TakeReadings(const CSensorConnector& c);
  // A two-float level sensor on a probe connector; fires its own event. The word after
  // the rule.
  std::uint32_t ProbeConnectorRule(std::uint32_t status, const CProbeConnector& c);

  bool dualZone_ = false;
};

CPNetDeviceNode* MakeSensorDevice(const DeviceRequest& request);

}  // namespace zem::pnet
