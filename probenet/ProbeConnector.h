// The connector of a product probe: the raw values a unit reads from the probe (lengths
// and levels in whole µm, temperatures in 0.0001 °C), its maker and settings, and the
// connector kinds by device code: native probes (3) and probes of other makes (4).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "probenet/PNetDevice.h"

namespace zem::pnet {

// The temperature of a thermistor without a reading.
inline constexpr std::int32_t kNoValueMarker = 9999999;
inline constexpr int kProbeFloats = 6;
inline constexpr int kProbeThermistors = 6;

struct FloatReading {
  std::uint8_t status = 1;      // 0: good reading
  std::uint8_t errorCount = 0;  // consecutive bad readings, held at 255
  std::uint32_t measureTime = 0;
  std::int32_t level = 0;        // µm
  std::int32_t secondLevel = 0;  // µm
};

struct ThermistorReading {
  std::uint8_t status = 1;
  std::uint8_t errorCount = 0;
  std::uint32_t measureTime = 0;
  std::int32_t temperature = kNoValueMarker;  // 0.0001 °C
  std::int32_t offset = 0;                    // µm
  std::int32_t position = 0;                  // µm
};

// The maker's name for the unit's log lines.
const char* MakerName(int makerLetter);
// The device kind of a device code: 1 sensor (codes 1, 2), 3 probe (3, 4), else 0.
int DeviceKindByCode(int deviceCode);
// A firmware text read as a decimal number (0 when it does not begin with a digit).
int FirmwareNumber(const std::string& firmware);

// The values are written by the unit on its interface thread and read there by the
// devices; the configuration setters change them from other threads under Lock().
class CProbeConnector : public CConnector {
 public:
  int DeviceKind() const override { return 3; }

  // A native probe of firmware 500 or above reports its length 45720 µm too long.
  void AdjustLength();
  // Capability 1; a native probe adds 6 unless its firmware is 500 or above and its
  // serial's seventh character is '5' or above (serials of 10 characters or more).
  void SetCapability();

  int makerLetter = 0;
  std::int32_t capability = 0;
  std::uint16_t thirdSetting = 15;
  std::uint16_t tprio = 5;
  std::string firmware;  // decimal digits, at most 15
  std::uint32_t buildId = 0;
  std::uint32_t buildDate = 0;  // MMDDYY
  std::uint32_t velocity = 0;   // × 10000; 0 not reported
  std::int32_t fireLevel = 0, windowLevel = 0, crossingLevel = 0;  // µm; 0 not reported
  std::uint32_t length = 0;                                        // µm
  std::int32_t offset = 0;                                         // µm
  std::int32_t hasWaterFloat = 0;
  std::uint8_t numberOfFloats = 0;
  std::array<FloatReading, kProbeFloats> floats{};
  std::uint8_t numberOfThermistors = 0;
  std::array<ThermistorReading, kProbeThermistors> thermistors{};
  // On a sensor module: kModuleProbeIdentified once its descriptor was read,
  // kModuleDensityFloatsRead once its density floats were.
  std::uint32_t moduleFlags = 0;
};

inline constexpr std::uint32_t kModuleProbeIdentified = 0x40000000;
inline constexpr std::uint32_t kModuleDensityFloatsRead = 0x1;

class CNativeProbeConnector final : public CProbeConnector {
 public:
  bool IsForeign() const override { return false; }
  bool SettingsDiffer() const override { return Fprio() != 5 || tprio != 5; }
};

// A probe of another make: the configured model decides its floats, thermistors, length
// and maker (analog model rules).
class CForeignProbeConnector final : public CProbeConnector {
 public:
  bool IsForeign() const override { return true; }
  bool SettingsDiffer() const override { return true; }
  // An unsupported or malformed model is logged and leaves the connector as it was.
  void SetModel(const std::string& model) override;
};

// The probe connector of a device code (3 native, 4 foreign), or nullptr.
CProbeConnector* CreateProbeConnector(int deviceCode);

}  // namespace zem::pnet
