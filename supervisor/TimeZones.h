// The zone table below HKEY_LOCAL_MACHINE "Time Zones" (one subkey per zone: "Display",
// "Std", "Dlt" texts and "TZI", 44 bytes: bias, standard bias, daylight bias, standard
// date, daylight date) and "AutoDST" under "Software\Microsoft\Clock".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/os/ClockSetting.h"

namespace zem::supervisor {

inline constexpr const char* kTimeZonesKey = "Time Zones";
inline constexpr const char* kClockKey = "Software\\Microsoft\\Clock";
inline constexpr std::size_t kTziSize = 44;
inline constexpr std::size_t kZoneNameChars = 32;

struct TimeZoneRow {
  std::string key;
  std::string display;
  std::string standardName;
  bool hasDst = false;
};

// A TZI value into the biases and dates of a zone record; false unless 44 bytes.
bool ParseTzi(std::span<const std::uint8_t> tzi, zem::os::TimeZoneInformation* zone);
std::vector<std::uint8_t> EncodeTzi(const zem::os::TimeZoneInformation& zone);
// Daylight saving: a daylight date with a month and a daylight bias.
bool HasDaylightSaving(const zem::os::TimeZoneInformation& zone);

// Every zone, sorted by Display in UTF-16 code units (stable: equal texts keep the
// registry's order).
std::vector<TimeZoneRow> ReadTimeZones();
// The zone whose key equals the name ignoring case (names cut to 32 characters).
std::optional<zem::os::TimeZoneInformation> FindTimeZone(const std::string& name);
// AutoDST, the low 16 bits; 0 when the key or the value is missing.
std::uint16_t ReadAutoDst();
// Writes AutoDST (1 or 0) when the clock key opens.
void WriteAutoDst(bool useDst);

}  // namespace zem::supervisor
