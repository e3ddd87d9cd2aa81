/*
 * Converts a time zone between its binary registry form and the zone record, and reads and writes
 * the clock settings in the registry. ParseTzi and EncodeTzi mirror each other: three 4-byte
 * biases, then two 16-byte dates, low byte first, so a layout change must be made in both. A
 * registry key that cannot be opened is no error for the readers: they return an empty list, no
 * zone or 0.
 */
#include "supervisor/TimeZones.h"

#include "supervisor/TimeZoneValues.h"

#include <algorithm>

#include "platform/os/AsciiCase.h"
#include "platform/os/Registry.h"
#include "platform/os/Utf8.h"

namespace zem::supervisor {
namespace {

// Reads without a bounds check, so ParseTzi checks the size first. The bytes are widened to
// unsigned before the shifts, so the top one cannot overflow an int: C4 FF FF FF gives -60.
std::int32_t Get32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
                                   static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::uint16_t Get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

zem::os::ZoneDate GetDate(std::span<const std::uint8_t> b, std::size_t at) {
  // Filled by position: the day of the week comes before the day, as in PutDate.
  return {Get16(b, at), Get16(b, at + 2), Get16(b, at + 4), Get16(b, at + 6),
          Get16(b, at + 8), Get16(b, at + 10), Get16(b, at + 12), Get16(b, at + 14)};
}

void Put32(std::vector<std::uint8_t>& out, std::int32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}

void PutDate(std::vector<std::uint8_t>& out, const zem::os::ZoneDate& d) {
  for (const std::uint16_t v : {d.year, d.month, d.dayOfWeek, d.day, d.hour, d.minute, d.second, d.milliseconds}) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
  }
}

}  // namespace

// On a wrong size the record is left untouched. The zone names are not part of these bytes;
// ReadZone adds them.
bool ParseTzi(std::span<const std::uint8_t> tzi, zem::os::TimeZoneInformation* zone) {
  if (tzi.size() != kTziSize) return false;
  zone->bias = Get32(tzi, 0);
  zone->standardBias = Get32(tzi, 4);
  zone->daylightBias = Get32(tzi, 8);
  zone->standardDate = GetDate(tzi, 12);
  zone->daylightDate = GetDate(tzi, 28);
  return true;
}

std::vector<std::uint8_t> EncodeTzi(const zem::os::TimeZoneInformation& zone) {
  std::vector<std::uint8_t> out;
  Put32(out, zone.bias);
  Put32(out, zone.standardBias);
  Put32(out, zone.daylightBias);
  PutDate(out, zone.standardDate);
  PutDate(out, zone.daylightDate);
  return out;
}

// Both are needed: month 3 with bias -60 is true, month 3 with bias 0 is false.
bool HasDaylightSaving(const zem::os::TimeZoneInformation& zone) {
  return zone.daylightDate.month != 0 && zone.daylightBias != 0;
}

std::vector<TimeZoneRow> ReadTimeZones() {
  std::vector<TimeZoneRow> rows;
  zem::os::RegKey zones;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kTimeZonesKey, zones) != ERROR_SUCCESS) return rows;
  for (const std::string& name : zones.SubKeys()) {
    zem::os::RegKey zoneKey;
    if (zones.Open(name, zoneKey) != ERROR_SUCCESS) continue;
    TimeZoneRow row{.key = name, .display = ZoneText(zoneKey, "Display"), .standardName = ZoneText(zoneKey, "Std"), .hasDst = false};
    // A zone whose record cannot be read is still listed, without daylight saving.
    if (const std::optional<zem::os::TimeZoneInformation> zone = ReadZone(zoneKey)) row.hasDst = HasDaylightSaving(*zone);
    rows.push_back(std::move(row));
  }
  // Sorts by UTF-16 code units, not by language rules; equal texts keep their registry order.
  std::stable_sort(rows.begin(), rows.end(), [](const TimeZoneRow& a, const TimeZoneRow& b) {
    return zem::os::Utf8ToUtf16(a.display) < zem::os::Utf8ToUtf16(b.display);
  });
  return rows;
}

std::optional<zem::os::TimeZoneInformation> FindTimeZone(const std::string& name) {
  zem::os::RegKey zones;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kTimeZonesKey, zones) != ERROR_SUCCESS) return std::nullopt;
  for (const std::string& key : zones.SubKeys()) {
    if (!zem::os::EqualsIgnoreAsciiCase(key, name)) continue;
    zem::os::RegKey zoneKey;
    // The first matching name decides: if its key does not open, the search ends.
    if (zones.Open(key, zoneKey) != ERROR_SUCCESS) return std::nullopt;
    return ReadZone(zoneKey);
  }
  return std::nullopt;
}

std::uint16_t ReadAutoDst() {
  zem::os::RegKey clockKey;
  DWORD value = 0;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kClockKey, clockKey) != ERROR_SUCCESS ||
      clockKey.GetDword("AutoDST", value) != ERROR_SUCCESS)
    return 0;
  // Keeps the low 16 bits: 0x10001 gives 1.
  return static_cast<std::uint16_t>(value);
}

// When the key cannot be opened, nothing is written and the caller is not told.
void WriteAutoDst(bool useDst) {
  zem::os::RegKey clockKey;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kClockKey, clockKey) == ERROR_SUCCESS)
    clockKey.SetDword("AutoDST", useDst ? 1 : 0);
}

}  // namespace zem::supervisor
