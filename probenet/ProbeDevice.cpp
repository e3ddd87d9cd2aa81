/*
 * Publishes a probe connector's raw values as a device with scaled values, alarms and host events.
 * ProcessReading is the main path: it applies the identity first, then copies the product, water
 * and temperature groups named by the status word, and finally tracks the alarm and fires the
 * event. Readings are taken under the connector's lock. Setters go the other way and write to the
 * connector, from which the device picks the values up later. NewObject hands clients an object
 * created from this device.
 */
#include "probenet/ProbeDevice.h"

#include <cstdio>
#include <new>

#include "common/PNetDataStatus.h"
#include "common/interfaces/Pnethub.h"
#include "platform/log/Log.h"
#include "probenet/RegularProbe.h"

namespace zem::pnet {
namespace {

constexpr double kScale = 0.0001;
// Native probes of firmware above 3.07 report their product levels this much too low.
constexpr double kProductLevelCorrection = 7.87;

double Scaled(std::int64_t raw) { return static_cast<double>(raw) * kScale; }
// For these fields a raw 0 means not reported, so it must not appear as a measured 0.0.
double ScaledOrNone(std::int64_t raw) { return raw == 0 ? kNoValue : Scaled(raw); }

}  // namespace

bool LogsReadingError(int status, int count) {
  // Thins out repeated errors: counts 1 to 10 are logged, then 20, 30 and so on to 240, then 246
  // to 254. A count held at 255 is silent.
  return status != 0 && count < 255 && (count < 10 || count > 245 || count % 10 == 0);
}

// ---- CProbeDeviceBase ----

CProbeDeviceBase::CProbeDeviceBase(const CProbeDeviceBase& s, CopyOf tag)
    : CPNetDevice(s, tag),
      capability(s.capability),
      firmware(s.firmware),
      buildId(s.buildId),
      buildDate(s.buildDate),
      length(s.length),
      offset(s.offset),
      numberOfFloats(s.numberOfFloats),
      numberOfThermistors(s.numberOfThermistors),
      hasWaterFloat(s.hasWaterFloat),
      thermistors(s.thermistors),
      velocity(s.velocity),
      fireLevel(s.fireLevel),
      windowLevel(s.windowLevel),
      crossingLevel(s.crossingLevel) {}

NodeRef<CProbeConnector> CProbeDeviceBase::ProbeConnector() const {
  NodeRef<CConnector> held = HeldConnector();
  // A connector of another type gives an empty reference, so every caller has to test the result.
  // On success Detach passes the held reference on to the new one.
  if (!dynamic_cast<CProbeConnector*>(held.get())) return {};
  return NodeRef<CProbeConnector>(static_cast<CProbeConnector*>(held.Detach()));
}

int CProbeDeviceBase::DerivedClass(const CProbeConnector& c) const {
  if (!c.IsForeign()) return 1;
  return c.makerLetter == 'E' ? 2 : 0;
}

void CProbeDeviceBase::SetModel(const std::string& model) {
  CPNetDevice::SetModel(model);
  if (const NodeRef<CProbeConnector> c = ProbeConnector()) {
    std::lock_guard<std::recursive_mutex> guard(c->Lock());
    // The model can change a foreign connector's maker letter, so the class is derived after the
    // base call.
    SetClass(DerivedClass(*c));
  }
}

HRESULT CProbeDeviceBase::GetFirmwareVersion(com::Bstr* out) const {
  const int n = FirmwareNumber(firmware);
  // A text that does not begin with a digit is passed on unchanged; 307 becomes "3.07".
  if (n == 0) return TextOut(firmware, out);
  char text[32];
  std::snprintf(text, sizeof text, "%d.%02d", n / 100, n % 100);
  return TextOut(text, out);
}

HRESULT CProbeDeviceBase::GetFirmwareBuildDate(com::Bstr* out) const {
  const std::uint32_t mmddyy = buildDate;
  if (mmddyy == 0) return TextOut("", out);
  char text[40];
  // 70421 is split into month 7, day 04 and year 21 and gives "2021-07-04".
  std::snprintf(text, sizeof text, "%4u-%02u-%02u", 2000 + mmddyy % 100, mmddyy / 10000, mmddyy / 100 % 100);
  return TextOut(text, out);
}

HRESULT CProbeDeviceBase::GetFirmwareBuildID(com::Bstr* out) const {
  if (buildId == 0) return TextOut("", out);
  char text[16];
  std::snprintf(text, sizeof text, "%d", static_cast<int>(buildId));
  return TextOut(text, out);
}

void CProbeDeviceBase::IdentityStep(std::uint32_t status) {
  if ((status & (PNET_DATA_LOST | PNET_DATA_LINK_RESET)) != 0) {
    // Lost gives 0 and a link reset alone -1; with both bits set, lost wins. An identity bit in
    // the same word is then ignored.
    connectState_ = (status & PNET_DATA_LOST) != 0 ? 0 : -1;
    return;
  }
  if ((status & PNET_DATA_IDENTITY) == 0) return;
  const NodeRef<CProbeConnector> c = ProbeConnector();
  if (!c) return;
  std::lock_guard<std::recursive_mutex> guard(c->Lock());
  SetClass(DerivedClass(*c));
  capability = c->capability;
  SetSerialText(c->Serial());
  firmware = c->firmware;
  buildId = c->buildId;
  buildDate = c->buildDate;
  if (!c->IsForeign()) {
    const int number = FirmwareNumber(firmware);
    if (number < 300) {
      SetModelText("572");
      // Firmware below 300 is accepted only on a 'B' unit. Elsewhere the device is disabled and
      // returns before the lengths and counts are copied.
      if (UnitLetter(PNetID()) != 'B') {
        logMessage(LOG_PRI_WARNING, "572 probe not supported. disabled");
        connectState_ = 0;
        return;
      }
    } else {
      SetModelText(number < 500 ? "573A" : "573B");
    }
  }
  length = Scaled(c->length);
  offset = Scaled(c->offset);
  numberOfFloats = c->numberOfFloats;
  numberOfThermistors = c->numberOfThermistors;
  hasWaterFloat = c->hasWaterFloat;
  for (std::size_t i = 0; i < thermistors.size(); ++i) {
    thermistors[i].offset = Scaled(c->thermistors[i].offset);
    thermistors[i].position = Scaled(c->thermistors[i].position);
  }
  velocity = ScaledOrNone(c->velocity);
  fireLevel = ScaledOrNone(c->fireLevel);
  windowLevel = ScaledOrNone(c->windowLevel);
  crossingLevel = ScaledOrNone(c->crossingLevel);
  // Logged only on the change to connected, not at each repeated identity.
  if (connectState_ != 1)
    logMessage(LOG_PRI_DEBUG, "probe[%x] SN %s Mod %s FW %s Len %8.4f NoF %d NoT %d", static_cast<unsigned>(PNetID()),
               Serial().c_str(), Model().c_str(), firmware.c_str(), length, numberOfFloats, numberOfThermistors);
  connectState_ = 1;
}

// ---- CProbeDevice ----

CProbeDevice::CProbeDevice(const CProbeDevice& s, CopyOf tag)
    : CProbeDeviceBase(s, tag),
      productStatus(s.productStatus),
      productErrors(s.productErrors),
      productTime(s.productTime),
      productLevel(s.productLevel),
      secondProductLevel(s.secondProductLevel),
      waterStatus(s.waterStatus),
      waterErrors(s.waterErrors),
      waterTime(s.waterTime),
      waterLevel(s.waterLevel),
      secondWaterLevel(s.secondWaterLevel),
      probeKind_(s.probeKind_),
      alarm_(s.alarm_) {}

CPNetDevice* CProbeDevice::Clone() const { return new (std::nothrow) CProbeDevice(*this, CopyOf{}); }

void CProbeDevice::SetPNetID(std::uint32_t id) {
  CProbeDeviceBase::SetPNetID(id);
  // The alarm is looked up by id, so it has to be renewed whenever the id changes.
  alarm_.Lookup(id);
}

void CProbeDevice::NoWaterFloat() {
  waterStatus = 7;
  // The count of 255 keeps LogsReadingError silent about a float that does not exist.
  waterErrors = 255;
  waterTime = 0;
  waterLevel = secondWaterLevel = kNoValue;
}

void CProbeDevice::ProcessReading(std::uint32_t status) {
  std::unique_lock<std::mutex> held;
  if (DeviceSnapshot(status, held)) return;
  // The state on both sides of IdentityStep is kept because the alarm tracks the change, not the
  // state alone.
  const std::int32_t before = ConnectState();
  IdentityStep(status);
  const std::int32_t after = ConnectState();
  // Done only on the change to connected, so later readings do not reset the water fields again.
  if (before != 1 && after == 1 && hasWaterFloat == 0) NoWaterFloat();
  const bool fires = after == 1 || (status & (PNET_DATA_LOST | PNET_DATA_LINK_RESET)) != 0;
  if (after == 1) {
    if (const NodeRef<CProbeConnector> c = ProbeConnector()) {
      std::lock_guard<std::recursive_mutex> guard(c->Lock());
      // Runs after IdentityStep, because the product correction depends on the class and firmware
      // set there.
      if ((status & PNET_DATA_FIRST) != 0) ReadProduct(*c);
      // ReadWater subtracts 1 from the float count, which would wrap at 0.
      if ((status & PNET_DATA_SECOND) != 0 && c->numberOfFloats > 0) ReadWater(*c);
      if ((status & PNET_DATA_TEMPERATURE) != 0) ReadTemperatures(*c);
    }
  }
  // Released before the alarm and the host event, so a handler is not run under this lock.
  // unlock() throws if nothing is held, so DeviceSnapshot must leave it locked when it returns
  // false.
  held.unlock();

  const auto id = static_cast<unsigned>(PNetID());
  const std::string serial = Serial();
  char lost[96], resume[96];
  std::snprintf(lost, sizeof lost, "lost connection with probe: %x SN: %s", id, serial.c_str());
  std::snprintf(resume, sizeof resume, "resume connection with probe: %x SN: %s", id, serial.c_str());
  alarm_.Track(before, after, status, lost, resume);
  if (!fires) return;
  std::uint32_t reported = status;
  // A link reset is reported to the host as a lost connection as well.
  if ((reported & PNET_DATA_LINK_RESET) != 0) reported |= PNET_DATA_LOST;
  if (IPNetDeviceHost* host = Host())
    host->FireEvent(DISPID_PNET_ONDATAPROBE, static_cast<std::int32_t>(PNetID()), static_cast<std::int32_t>(reported));
}

void CProbeDevice::ReadProduct(const CProbeConnector& c) {
  TouchReadingTime();
  const FloatReading& f = c.floats[0];
  productStatus = f.status;
  productErrors = f.errorCount;
  productTime = f.measureTime;
  // After a failed reading this is still the last good level, since the decoder keeps it;
  // productStatus tells the two apart.
  productLevel = Scaled(f.level);
  secondProductLevel = Scaled(f.secondLevel);
  if (LogsReadingError(productStatus, productErrors))
    logMessage(LOG_PRI_WARNING, "product reading error %d %d times on %x SN: %s", productStatus, productErrors,
               static_cast<unsigned>(PNetID()), Serial().c_str());
  // Firmware 307 is left as it is, 308 is corrected. Both levels are assigned anew above, so the
  // correction does not add up over readings.
  if (Class() == 1 && FirmwareNumber(firmware) > 307) {
    productLevel += kProductLevelCorrection;
    secondProductLevel += kProductLevelCorrection;
  }
  logMessage(LOG_PRI_DEBUG, "probe[%X] P: %.4f %.4f", static_cast<unsigned>(PNetID()), productLevel, secondProductLevel);
}

void CProbeDevice::ReadWater(const CProbeConnector& c) {
  TouchReadingTime();
  // The water float is the highest one: with 2 floats index 1 is read. The count must be at least
  // 1.
  const std::size_t last = std::min<std::size_t>(c.numberOfFloats, kProbeFloats) - 1;
  const FloatReading& f = c.floats[last];
  waterStatus = f.status;
  waterErrors = f.errorCount;
  waterTime = f.measureTime;
  waterLevel = Scaled(f.level);
  secondWaterLevel = Scaled(f.secondLevel);
  if (LogsReadingError(waterStatus, waterErrors))
    logMessage(LOG_PRI_WARNING, "water reading error %d %d times on %x SN: %s", waterStatus, waterErrors,
               static_cast<unsigned>(PNetID()), Serial().c_str());
  logMessage(LOG_PRI_DEBUG, "probe[%X] W: %.4f %.4f", static_cast<unsigned>(PNetID()), waterLevel, secondWaterLevel);
}

void CProbeDevice::ReadTemperatures(const CProbeConnector& c) {
  TouchReadingTime();
  const int used = std::min<int>(c.numberOfThermistors, kProbeThermistors);
  int worst = -1;
  for (int i = 0; i < used; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const ThermistorReading& r = c.thermistors[k];
    PublishedThermistor& t = thermistors[k];
    t.status = r.status;
    t.errorCount = r.errorCount;
    t.measureTime = r.measureTime;
    // The marker is tested before scaling, or it would appear as a temperature of 999.9999.
    t.temperature = r.temperature == kNoValueMarker ? kNoValue : Scaled(r.temperature);
    // Finds the first thermistor with the highest error count, so a reading logs at most one
    // warning instead of one for each thermistor.
    if (worst < 0 || t.errorCount > thermistors[static_cast<std::size_t>(worst)].errorCount) worst = i;
  }
  if (worst >= 0) {
    const PublishedThermistor& t = thermistors[static_cast<std::size_t>(worst)];
    if (LogsReadingError(t.status, t.errorCount))
      logMessage(LOG_PRI_WARNING, "temperature reading error %d %d times on %x SN: %s", t.status, t.errorCount,
                 static_cast<unsigned>(PNetID()), Serial().c_str());
  }
  logMessage(LOG_PRI_DEBUG, "probe[%X] T(0-5): %.2f %.2f %.2f %.2f %.2f %.2f", static_cast<unsigned>(PNetID()),
             thermistors[0].temperature, thermistors[1].temperature, thermistors[2].temperature,
             thermistors[3].temperature, thermistors[4].temperature, thermistors[5].temperature);
}

void CProbeDevice::Configure(const DeviceSettings& s) {
  if (s.model) SetModel(*s.model);
  if (s.fprio) SetFprio(*s.fprio);
  if (s.tprio) SetTprio(*s.tprio);
  // Follows the model because a foreign connector's SetModel may clear hasWaterFloat; an explicit
  // setting has to come later to win.
  if (s.waterFloat) SetWaterFloat(*s.waterFloat);
  if (s.velocity) SetVelocity(*s.velocity);
}

void CProbeDevice::SetTprio(std::int32_t value) {
  const NodeRef<CProbeConnector> c = ProbeConnector();
  if (!c) return;
  std::lock_guard<std::recursive_mutex> guard(c->Lock());
  // On a native connector any value but 5 makes SettingsDiffer true, so the next identity asks for
  // configuration.
  c->tprio = static_cast<std::uint16_t>(value);
}

void CProbeDevice::SetVelocity(double v) {
  const NodeRef<CProbeConnector> c = ProbeConnector();
  // Writing the test as !(v >= 0.0) also rejects NaN. The upper limit keeps the product at
  // 4000000000, which fits 32 bits; 1.23456 is stored as 12346.
  if (!c || !c->IsForeign() || !(v >= 0.0) || v > 400000.0) return;
  std::lock_guard<std::recursive_mutex> guard(c->Lock());
  c->velocity = static_cast<std::uint32_t>(v * 10000.0 + 0.5);
}

void CProbeDevice::SetWaterFloat(bool flag) {
  const NodeRef<CProbeConnector> c = ProbeConnector();
  if (!c) return;
  std::lock_guard<std::recursive_mutex> guard(c->Lock());
  const std::int32_t value = flag ? 1 : 0;
  // An unchanged flag returns early, so it neither resets the error count nor marks the connector
  // dirty.
  if (c->hasWaterFloat == value) return;
  c->hasWaterFloat = value;
  // 255 matches the state of an absent float; 1 makes a newly enabled one count as failed until
  // its first reading.
  waterErrors = flag ? 1 : 255;
  c->SetDirty(true);
}

HRESULT CProbeDevice::NewObject(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != IRegularProbe::kIid && iid != IDispatch::kIid && iid != IUnknown::kIid) return E_NOINTERFACE;
  // The mutex is not recursive: the caller must not hold it, and CreateRegularProbe must not take
  // it again.
  std::lock_guard<std::mutex> guard(UpdateLock());
  return CreateRegularProbe(this, iid, out);
}

CPNetDeviceNode* MakeProbeDevice(const DeviceRequest& request) {
  // Gives nullptr when memory runs out, so the caller has to test the result.
  return new (std::nothrow) CProbeDevice(request.kind);
}

}  // namespace zem::pnet
