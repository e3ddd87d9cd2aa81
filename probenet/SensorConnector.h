// The connector of a sensor: the raw channel records a probe interface unit reads (levels
// and zone levels x 10000, as the unit reports them), the identity texts and the unit
// values, in its two kinds: own make (device code 1) and another make (code 2).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "probenet/PNetDevice.h"

namespace zem::pnet {

inline constexpr int kSensorZones = 8;
// Channel records a sensor connector keeps at most; a report of more is discarded.
inline constexpr std::size_t kMaxSensorChannels = 8;

struct SensorChannelReading {
  std::uint8_t status = 1;
  std::uint8_t errorCount = 0;
  std::uint32_t measureTime = 0;
  std::int32_t level = 0;
  std::uint8_t measureUnit = 0;
  std::uint8_t type = 0;
  std::uint32_t rawValue = 0;
  std::int32_t secondRawValue = 0;
  std::uint32_t tolerance = 0;
  std::uint16_t zoneCount = 0;
  std::array<std::uint32_t, kSensorZones> zones{};
  std::string zoneMap;  // at most 9 characters
};

class CSensorConnector : public CConnector {
 public:
  CSensorConnector() : channels(1) {}
  int DeviceKind() const override { return 1; }
  virtual bool IsLineLeakSensor() const { return false; }

  std::vector<SensorChannelReading> channels;
  std::string description;       // at most 32 characters
  std::string extraDescription;  // the identity's last text
  std::uint32_t firmware = 0;
  std::uint32_t buildDate = 0;
  std::array<std::uint32_t, 3> unitValues{};  // x 10000
  std::int32_t unitTemperature = 0;           // tenths of a degree
  // The three numbers of a reading of another make's sensor, noted and not used further.
  std::array<std::uint32_t, 3> foreignReading{};
};

class CNativeSensorConnector final : public CSensorConnector {
 public:
  bool IsForeign() const override { return false; }
  bool SettingsDiffer() const override { return false; }
  // The own-make line-leak sensor part numbers.
  bool IsLineLeakSensor() const override;
};

class CForeignSensorConnector final : public CSensorConnector {
 public:
  CForeignSensorConnector() { SetNewObjectMark(false); }
  bool IsForeign() const override { return true; }
  bool SettingsDiffer() const override { return Fprio() != 60; }
};

}  // namespace zem::pnet
