// The values of one zone's key (TimeZones.h).
#include "supervisor/TimeZoneValues.h"

#include "platform/os/Utf8.h"
#include "supervisor/TimeZones.h"

namespace zem::supervisor {

std::string ZoneText(const zem::os::RegKey& zoneKey, const char* name) {
  std::string value;
  zoneKey.GetString(name, value);
  return value;
}

std::optional<zem::os::TimeZoneInformation> ReadZone(const zem::os::RegKey& zoneKey) {
  DWORD type = 0;
  std::vector<std::uint8_t> tzi;
  zem::os::TimeZoneInformation zone;
  if (zoneKey.QueryValue("TZI", &type, &tzi) != ERROR_SUCCESS || !ParseTzi(tzi, &zone)) return std::nullopt;
  std::string standard, daylight;
  zoneKey.GetString("Std", standard);
  zoneKey.GetString("Dlt", daylight);
  // The record holds at most 32 characters of each name.
  zone.standardName = zem::os::Utf8ToUtf16(standard).substr(0, kZoneNameChars);
  zone.daylightName = zem::os::Utf8ToUtf16(daylight).substr(0, kZoneNameChars);
  return zone;
}

}  // namespace zem::supervisor
