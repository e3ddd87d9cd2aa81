/*
 * Turns the raw records of a connector into the scaled values, states and texts that clients read
 * from a sensor device. ProcessReading is the entry: under the device's lock it applies one of two
 * rules, one for sensor connectors and one for a probe used as a level sensor, and after unlocking
 * it fires the event and updates the alarm. In both rules an identity must come first, since it
 * sizes the channels and sets connectState_ to 1; readings before that are ignored.
 */
#include "probenet/SensorDevice.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "common/PNetDataStatus.h"
#include "common/interfaces/Pnethub.h"
#include "platform/log/Log.h"
#include "probenet/SensorObjects.h"

namespace zem::pnet {
namespace {

constexpr double kSensorScale = 0.0001;
constexpr double kUnitTemperatureScale = 0.1;
constexpr std::uint32_t kLostOrResetBits = PNET_DATA_LOST | PNET_DATA_LINK_RESET;
// A status without one of these bits changes nothing on a sensor connector and fires no event.
constexpr std::uint32_t kSensorRuleBits = PNET_DATA_LOST | PNET_DATA_IDENTITY | PNET_DATA_LINK_RESET | PNET_DATA_FIRST;
constexpr std::uint32_t kLevelSensorBits = kSensorRuleBits | PNET_DATA_SECOND;
constexpr const char* kDualZoneMaps[2] = {"10403032", "14030002"};
// The length (µm) of a 12-inch level sensor; any other length is a 24-inch one.
constexpr std::uint32_t kTwelveInchSensor = 304800;

// Takes 64 bits so that signed levels and unsigned unit values both fit: 12345 gives 1.2345.
double SensorValue(std::int64_t raw) { return static_cast<double>(raw) * kSensorScale; }

// MMDDYY as MMDDYYYY, the year 2000 + YY.
std::uint32_t FullYearDate(std::uint32_t mmddyy) { return mmddyy / 100 * 10000 + 2000 + mmddyy % 100; }

}  // namespace

// Used by Clone. The members are listed by hand, so a new one has to be added here too, or a copy
// silently starts with its default.
CSensorDeviceItem::CSensorDeviceItem(const CSensorDeviceItem& s, CopyOf tag)
    : CPNetDevice(s, tag),
      firmware(s.firmware),
      buildDate(s.buildDate),
      unitValue1(s.unitValue1),
      unitInductance(s.unitInductance),
      unitCapacitance(s.unitCapacitance),
      unitTemperature(s.unitTemperature),
      channels(s.channels),
      alarm_(s.alarm_),
      dualZone_(s.dualZone_) {}

CPNetDevice* CSensorDeviceItem::Clone() const { return new (std::nothrow) CSensorDeviceItem(*this, CopyOf{}); }

bool CSensorDeviceItem::IsLegacy() const {
  const NodeRef<CConnector> c = HeldConnector();
  return c && c->DeviceKind() == 1 && c->IsForeign();
}

// The alarm record is looked up by PNetID, so it has to follow each change of the id.
void CSensorDeviceItem::SetPNetID(std::uint32_t id) {
  CPNetDevice::SetPNetID(id);
  alarm_.Lookup(id);
}

// A setting that is not given leaves the current value alone.
void CSensorDeviceItem::Configure(const DeviceSettings& settings) {
  if (settings.model) SetModel(*settings.model);
  if (settings.fprio) SetFprio(*settings.fprio);
}

const CSensorChannel* CSensorDeviceItem::Channel(std::size_t index) const {
  return index < channels.size() ? &channels[index] : nullptr;
}

NodeRef<CSensorConnector> CSensorDeviceItem::SensorConnector() const {
  NodeRef<CConnector> held = HeldConnector();
  if (!dynamic_cast<CSensorConnector*>(held.get())) return {};
  // The cast was checked above, so a probe connector has already given an empty result. Detach
  // passes the held reference on to the returned one.
  return NodeRef<CSensorConnector>(static_cast<CSensorConnector*>(held.Detach()));
}

void CSensorDeviceItem::ProcessReading(std::uint32_t status) {
  std::unique_lock<std::mutex> held;
  // On false, DeviceSnapshot has to leave held locked, because the unlock() below throws on a lock
  // that is not owned.
  if (DeviceSnapshot(status, held)) return;
  // Taken before the rules change the state, so that the alarm can compare old and new.
  const std::int32_t before = ConnectState();
  const NodeRef<CConnector> connector = HeldConnector();
  std::uint32_t word = 0;
  bool fires = true;
  if (connector && connector->DeviceKind() == 3) {
    std::lock_guard<std::recursive_mutex> guard(connector->Lock());
    word = ProbeConnectorRule(status, static_cast<const CProbeConnector&>(*connector));
  } else {
    fires = (status & kSensorRuleBits) != 0;
    // The rule gets the unchanged status, since it must tell a reset from a loss; only the event's
    // word is altered afterwards.
    SensorConnectorRule(status);
    // Clients do not see the identity bit, and a link reset is reported to them as lost data as
    // well.
    word = status & ~static_cast<std::uint32_t>(PNET_DATA_IDENTITY);
    if ((word & PNET_DATA_LINK_RESET) != 0) word |= PNET_DATA_LOST;
  }
  // The event goes out without the lock, so a handler that calls back into this device is not
  // blocked by it.
  held.unlock();
  if (IPNetDeviceHost* host = Host(); host && fires)
    host->FireEvent(DISPID_PNET_ONDATASENSOR, static_cast<std::int32_t>(PNetID()), static_cast<std::int32_t>(word));

  const auto id = static_cast<unsigned>(PNetID());
  const std::string serial = Serial();
  char lost[96], resume[96];
  std::snprintf(lost, sizeof lost, "lost connection with sensor: %x SN: %s", id, serial.c_str());
  std::snprintf(resume, sizeof resume, "resume connection with sensor: %x SN: %s", id, serial.c_str());
  alarm_.Track(before, ConnectState(), status, lost, resume);
}

// A loss or reset ends the work at once, and identity or reading bits in the same status are
// ignored. Loss wins: LOST with or without LINK_RESET gives state 0, LINK_RESET alone gives -1.
void CSensorDeviceItem::SensorConnectorRule(std::uint32_t status) {
  if ((status & kSensorRuleBits) == 0) return;
  if ((status & kLostOrResetBits) != 0) {
    connectState_ = (status & PNET_DATA_LOST) != 0 ? 0 : -1;
    return;
  }
  const NodeRef<CSensorConnector> c = SensorConnector();
  if (!c) return;
  std::lock_guard<std::recursive_mutex> guard(c->Lock());
  // Identity goes before readings, so a status with both bits can use its readings at once.
  if ((status & PNET_DATA_IDENTITY) != 0) TakeIdentity(*c);
  if ((status & PNET_DATA_FIRST) != 0 && connectState_ == 1) TakeReadings(*c);
}

void CSensorDeviceItem::TakeIdentity(const CSensorConnector& c) {
  if (!c.IsForeign()) {
    const std::string model = c.Model();
    SetModelText(model);
    dualZone_ = model.compare(0, std::char_traits<char>::length(kDualZoneModelPrefix), kDualZoneModelPrefix) == 0;
    firmware = c.firmware;
    buildDate = c.buildDate;
    SetUnitDescription(c.description);
    unitValue1 = SensorValue(c.unitValues[0]);
    unitInductance = SensorValue(c.unitValues[1]);
    unitCapacitance = SensorValue(c.unitValues[2]);
  }
  const std::size_t n = c.channels.size();
  channels.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    // A dual-zone sensor's records are taken in reverse: with n = 2, channel 0 gets record 1 and
    // channel 1 gets record 0. TakeReadings must use the same order.
    const SensorChannelReading& r = c.channels[dualZone_ ? n - 1 - i : i];
    CSensorChannel& ch = channels[i];
    ch.measureUnit = r.measureUnit;
    ch.type = r.type;
    ch.rawValue = static_cast<double>(r.rawValue);
    ch.secondRawValue = r.secondRawValue;
    ch.tolerance = static_cast<double>(r.tolerance);
    ch.zoneCount = r.zoneCount;
    ch.zones = r.zones;
    ch.zoneMap = r.zoneMap;
  }
  // For a dual-zone sensor the zone count and maps are fixed here and replace what the records
  // said; both channels then share the zone values of channel 0.
  if (dualZone_ && channels.size() >= 2) {
    for (std::size_t i = 0; i < 2; ++i) {
      channels[i].zoneCount = kDualZoneZones;
      channels[i].zoneMap = kDualZoneMaps[i];
    }
    std::copy_n(channels[0].zones.begin(), kDualZoneZones, channels[1].zones.begin());
  }
  connectState_ = 1;
}

void CSensorDeviceItem::TakeReadings(const CSensorConnector& c) {
  TouchReadingTime();
  if (!c.IsForeign()) unitTemperature = static_cast<double>(c.unitTemperature) * kUnitTemperatureScale;
  const std::size_t records = c.channels.size();
  // The connector may hold more or fewer records than at the last identity, so only as many as
  // both sides have are copied.
  const std::size_t n = std::min(channels.size(), records);
  for (std::size_t i = 0; i < n; ++i) {
    const SensorChannelReading& r = c.channels[dualZone_ ? records - 1 - i : i];
    CSensorChannel& ch = channels[i];
    ch.status = r.status;
    ch.errorCount = r.errorCount;
    ch.measureTime = r.measureTime;
    ch.level = SensorValue(r.level);
    logMessage(LOG_PRI_DEBUG, "sensor[%X] C%d: %.4f", static_cast<unsigned>(PNetID()), static_cast<int>(i), ch.level);
  }
  // Here a 4 on channel 0 is settled together with channel 1. The pairs 4/0 and 4/3 become 3/0,
  // 4/4 becomes 4/0, and with any other second status both stay as they are.
  if (dualZone_ && channels.size() >= 2 && channels[0].status == 4) {
    std::int32_t& second = channels[1].status;
    if (second == 0 || second == 3) {
      channels[0].status = 3;
      second = 0;
    } else if (second == 4) {
      second = 0;
    }
  }
}

// The caller holds the connector's lock. Identity, readings and loss are handled in this order, so
// a loss in the same status decides the final state. Returns the word for the event, without the
// identity bit.
std::uint32_t CSensorDeviceItem::ProbeConnectorRule(std::uint32_t status, const CProbeConnector& c) {
  std::uint32_t word = status & kLevelSensorBits;
  if ((word & PNET_DATA_IDENTITY) != 0) {
    SetClass(2);
    char model[24];
    std::snprintf(model, sizeof model, "47-5808-%s", c.length == kTwelveInchSensor ? "12" : "24");
    SetModelText(model);
    firmware = static_cast<std::uint32_t>(FirmwareNumber(c.firmware));
    // For example 31524 becomes 315 * 10000 + 2000 + 24 = 3152024, the form GetFirmwareBuildDate
    // takes apart.
    buildDate = FullYearDate(c.buildDate);
    // The readings below use channels 0 and 1 directly, so both must exist before connectState_
    // becomes 1.
    channels.resize(2);
    word &= ~static_cast<std::uint32_t>(PNET_DATA_IDENTITY);
    connectState_ = 1;
  }
  if ((word & (PNET_DATA_FIRST | PNET_DATA_SECOND)) != 0 && connectState_ == 1) {
    TouchReadingTime();
    const std::size_t floats = std::min<std::size_t>(c.numberOfFloats, 2);
    for (std::size_t k = 0; k < floats; ++k) {
      const FloatReading& f = c.floats[k];
      CSensorChannel& ch = channels[k];
      ch.measureUnit = 2;
      ch.status = f.status;
      ch.errorCount = f.errorCount;
      ch.measureTime = f.measureTime;
      ch.level = SensorValue(f.level);
    }
    // With both floats at status 0, channel 0 becomes the difference: 2.5 and 1.0 give 1.5, and
    // channel 1 keeps 1.0. If either has another status, neither level is usable and both are set
    // to kNoValue.
    if (channels[0].status == 0 && channels[1].status == 0)
      channels[0].level -= channels[1].level;
    else
      channels[0].level = channels[1].level = kNoValue;
  }
  if ((word & kLostOrResetBits) != 0) {
    // Decided before LOST is added to the word below; otherwise a mere link reset would end as 0
    // instead of -1.
    connectState_ = (word & PNET_DATA_LOST) != 0 ? 0 : -1;
    if ((word & PNET_DATA_LINK_RESET) != 0) word |= PNET_DATA_LOST;
  }
  return word;
}

HRESULT CSensorDeviceItem::GetFirmwareVersion(com::Bstr* out) const {
  char text[32];
  // The last two digits are the minor part and keep their zero: 105 gives "1.05".
  std::snprintf(text, sizeof text, "%d.%02d", static_cast<int>(firmware / 100), static_cast<int>(firmware % 100));
  return TextOut(text, out);
}

HRESULT CSensorDeviceItem::GetFirmwareBuildDate(com::Bstr* out) const {
  const std::uint32_t d = buildDate;
  char text[40];
  // Takes MMDDYYYY apart by division: 3152024 gives 2024, then 3, then 315 % 100 = 15.
  std::snprintf(text, sizeof text, "%4u-%02u-%02u", d % 10000, d / 1000000, d / 10000 % 100);
  return TextOut(text, out);
}

HRESULT CSensorDeviceItem::NewObject(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != ISensorDevice::kIid && iid != IDispatch::kIid && iid != IUnknown::kIid) return E_NOINTERFACE;
  // Held while the object is made, so that it does not take hold of the device in the middle of an
  // update.
  std::lock_guard<std::mutex> guard(UpdateLock());
  return CreateSensorDeviceObject(this, iid, out);
}

// Gives null when memory runs out, so the caller has to check.
CPNetDeviceNode* MakeSensorDevice(const DeviceRequest&) { return new (std::nothrow) CSensorDeviceItem(); }

}  // namespace zem::pnet
