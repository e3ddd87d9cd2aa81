// The values of one zone's key below "Time Zones" (TimeZones.h): texts, names cut to 32
// characters, and the zone record from "TZI", "Std" and "Dlt".
#pragma once

#include <optional>
#include <string>

#include "platform/os/ClockSetting.h"
#include "platform/os/Registry.h"

namespace zem::supervisor {

std::string ZoneText(const zem::os::RegKey& zoneKey, const char* name);
std::optional<zem::os::TimeZoneInformation> ReadZone(const zem::os::RegKey& zoneKey);

}  // namespace zem::supervisor
