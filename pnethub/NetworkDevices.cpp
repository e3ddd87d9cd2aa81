// The device maps of CPNetNetwork: registration of probes, sensors, density meters, VLLD
// sensors, inputs and outputs, their removal and StoreDevice.
#include <cstdio>

#include "common/PNetDataStatus.h"
#include "common/interfaces/Pnethub.h"
#include "platform/log/Log.h"
#include "pnethub/Network.h"

namespace zem::pnethub {

namespace {

// The refusal (warning) or registration (info) record of a device; `legacy` is the
// sensor texts' "legacy " prefix.
void LogDevice(DeviceKind kind, bool registered, bool legacy, std::uint32_t pnetId, const std::string& serial) {
  const int priority = registered ? LOG_PRI_INFO : LOG_PRI_WARNING;
  const char* verb = registered ? "register" : "reject";
  const auto id = static_cast<unsigned>(pnetId);
  switch (kind) {
    case DeviceKind::kProductProbe:
      logMessage(priority, "pnethub: %s product probe %X SN: %s", verb, id, serial.c_str());
      break;
    case DeviceKind::kSensor:
      logMessage(priority, "pnethub: %s %ssensor %X SN: %s", verb, legacy ? "legacy " : "", id, serial.c_str());
      break;
    case DeviceKind::kDensityMeter:
      logMessage(priority, "pnethub: %s density meter %X on probe SN: %s", verb, id, serial.c_str());
      break;
    case DeviceKind::kVlldSensor:
      logMessage(priority, "pnethub: %s lld sensor %X SN: %s", verb, id, serial.c_str());
      break;
    // Inputs and outputs write their own record in RegisterPoint.
    default:
      break;
  }
}

// A device that never got its first reference (a refused one) is deleted.
void Discard(CPNetDeviceNode* device) {
  if (!device) return;
  // Up to one and back to zero, which destroys the object. For a device someone else holds, the
  // pair changes nothing.
  device->AddRef();
  device->Release();
}

// The code the unit is asked to accept for a probe kind. From the configuration, type 'R' is kind
// 1 and gives 3, 'V' is kind 3 and gives 0, while 'F', 'E' and 'G' give 4.
int ProbeDeviceCode(int kind) {
  switch (kind) {
    case 1:
      return 3;
    case 3:
      return 0;
    default:
      return 4;  // 0, 2, 4
  }
}

// The same for sensors: type 'S' is kind 0 and gives 2, 'P' is kind 2 and gives 3, other letters
// give 1. Code 2 is also what marks a refused sensor as "legacy" in the log.
int SensorDeviceCode(int kind) {
  switch (kind) {
    case 0:
      return 2;
    case 2:
      return 3;
    default:
      return 1;
  }
}

}  // namespace

// Works in three stages: find or drop the map entry under the lock, build and attach a missing
// device without it, then store, confirm and announce. The result carries a reference for the
// caller, or is empty if the unit refuses the device.
NodeRef<CPNetDevice> CPNetNetwork::RegisterOnConnector(DeviceKind kind, CPNetUnitCore* unit, std::uint32_t pnetId,
                                                       int subKind, int deviceCode, const std::string& serial,
                                                       std::uint32_t changeObject) {
  NodeRef<CPNetDevice> device;
  CPNetDeviceNode* replaced = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    DeviceMap& map = Map(kind);
    auto it = map.find(pnetId);
    if (it != map.end()) {
      auto* known = dynamic_cast<CPNetDevice*>(it->second);
      // Only probes compare the kind. A probe known as "123" of kind 0 is replaced when "123"
      // comes as kind 1; a sensor with an unchanged serial keeps its object whatever subKind says.
      if (known && known->Serial() == serial && (kind != DeviceKind::kProductProbe || known->ProbeKind() == subKind)) {
        known->AddRef();
        device = NodeRef<CPNetDevice>(known);
      } else {
        replaced = it->second;  // another device now: dropped without an event
        map.erase(it);
      }
    }
  }
  // Outside the lock, because detaching may need the table lock of the connector's owner. A unit's
  // find holds that lock while it registers devices here, so taking the two in the opposite order
  // could deadlock.
  if (replaced) Retire(replaced);

  bool created = false;
  if (!device) {
    const pnet::DeviceFactory factory = pnet::GetDeviceFactory(kind);
    CPNetDeviceNode* made = factory ? factory({unit, pnetId, subKind}) : nullptr;
    auto* fresh = dynamic_cast<CPNetDevice*>(made);
    pnet::IUnitDeviceHost* owner = pnet::DeviceHostOf(unit);
    // The unit has the last word. A missing factory, a device of another class or a unit that
    // hosts no devices also leaves the connector null, so all refusals share one exit.
    pnet::CConnector* connector = fresh && owner ? owner->AcceptDevice(deviceCode, pnetId, serial) : nullptr;
    if (!connector) {
      LogDevice(kind, false, deviceCode == 2, pnetId, serial);
      Discard(made);
      return {};
    }
    // Connector, id and serial are set before StoreDevice, so a thread that finds the device in
    // the map sees it complete.
    connector->Attach(fresh);
    connector->SetNewObjectMark(false);
    fresh->SetPNetID(pnetId);
    // An empty serial is not written to a density meter; the other kinds take it as it is.
    if (kind != DeviceKind::kDensityMeter || !serial.empty()) fresh->SetSerial(serial);
    if (kind == DeviceKind::kVlldSensor) fresh->SetClass(3);
    // A new device ends up with two references: this one and the one StoreDevice adds for the map.
    fresh->AddRef();  // the caller's
    device = NodeRef<CPNetDevice>(fresh);
    // Another thread may have stored the same id since the lock was released. The later device
    // wins, and the map's reference to the earlier one is dropped here.
    if (CPNetDeviceNode* previous = StoreDevice(kind, fresh, pnetId)) previous->Release();
    created = true;
  }
  LogDevice(kind, true, device->IsLegacy(), pnetId, serial);
  // For a known device this is the confirmation that saves it from the next sweep.
  device->ClearStale();
  // Fired for new objects only. A replacement therefore gives one event, for the new device, and a
  // confirmation none.
  if (created) FireEvent(DISPID_PNET_ONCHANGE, static_cast<std::int32_t>(changeObject), static_cast<std::int32_t>(pnetId));
  return device;
}

NodeRef<CPNetDevice> CPNetNetwork::RegisterProductProbe(CPNetUnitCore* unit, std::uint32_t pnetId, int kind,
                                                        const std::string& serial) {
  // 0 is also what an unreadable id column yields, so such a row ends here at the latest.
  if (pnetId == 0) {
    logMessage(LOG_PRI_ERR, "wrong ID %X to product probe create", static_cast<unsigned>(pnetId));
    return {};
  }
  return RegisterOnConnector(DeviceKind::kProductProbe, unit, pnetId, kind, ProbeDeviceCode(kind), serial,
                             pnet::PNET_CHANGE_PROBE);
}

NodeRef<CPNetDevice> CPNetNetwork::RegisterSensor(CPNetUnitCore* unit, std::uint32_t pnetId, int kind,
                                                  const std::string& serial) {
  return RegisterOnConnector(DeviceKind::kSensor, unit, pnetId, kind, SensorDeviceCode(kind), serial,
                             pnet::PNET_CHANGE_SENSOR);
}

NodeRef<CPNetDevice> CPNetNetwork::RegisterDensityMeter(CPNetUnitCore* unit, std::uint32_t pnetId,
                                                        const std::string& serial) {
  // No kinds to tell apart: subKind is 0 and the device code is always 3. The VLLD sensor below
  // does the same with code 1.
  return RegisterOnConnector(DeviceKind::kDensityMeter, unit, pnetId, 0, 3, serial, pnet::PNET_CHANGE_DENSITY);
}

NodeRef<CPNetDevice> CPNetNetwork::RegisterVlldSensor(CPNetUnitCore* unit, std::uint32_t pnetId,
                                                      const std::string& serial) {
  return RegisterOnConnector(DeviceKind::kVlldSensor, unit, pnetId, 0, 1, serial, pnet::PNET_CHANGE_VLLD);
}

bool CPNetNetwork::RegisterUnitDevice(CPNetUnitCore* unit, DeviceKind kind, std::uint32_t pnetId, int subKind,
                                      const std::string& serial) {
  // The returned reference is dropped at once and only tested. The map's own reference keeps the
  // device alive after this returns.
  switch (kind) {
    case DeviceKind::kProductProbe:
      return static_cast<bool>(RegisterProductProbe(unit, pnetId, subKind, serial));
    case DeviceKind::kSensor:
      return static_cast<bool>(RegisterSensor(unit, pnetId, subKind, serial));
    case DeviceKind::kDensityMeter:
      return static_cast<bool>(RegisterDensityMeter(unit, pnetId, serial));
    case DeviceKind::kVlldSensor:
      return static_cast<bool>(RegisterVlldSensor(unit, pnetId, serial));
    default:
      return false;
  }
}

// Inputs and outputs have no connector and no serial, so the id alone identifies them. A known one
// is confirmed and returned whichever unit asks, and no onChange is fired for a new one.
NodeRef<CPNetDeviceNode> CPNetNetwork::RegisterPoint(DeviceKind kind, CPNetUnitCore* unit, std::uint32_t pnetId,
                                                     const char* what) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = Map(kind).find(pnetId);
    if (it != Map(kind).end()) {
      it->second->ClearStale();
      it->second->AddRef();
      return NodeRef<CPNetDeviceNode>(it->second);
    }
  }
  const pnet::DeviceFactory factory = pnet::GetDeviceFactory(kind);
  CPNetDeviceNode* made = factory ? factory({unit, pnetId, 0}) : nullptr;
  if (!made) return {};
  made->SetPNetID(pnetId);
  made->AddRef();  // the caller's
  // Two threads can both miss the entry above and build one each; the later store wins and the
  // map's reference to the other is released.
  if (CPNetDeviceNode* previous = StoreDevice(kind, made, pnetId)) previous->Release();
  logMessage(LOG_PRI_INFO, "pnethub: register %s %X", what, static_cast<unsigned>(pnetId));
  made->ClearStale();
  return NodeRef<CPNetDeviceNode>(made);
}

NodeRef<CPNetDeviceNode> CPNetNetwork::RegisterInput(CPNetUnitCore* unit, std::uint32_t pnetId) {
  return RegisterPoint(DeviceKind::kInput, unit, pnetId, "input");
}

NodeRef<CPNetDeviceNode> CPNetNetwork::RegisterOutput(CPNetUnitCore* unit, std::uint32_t pnetId) {
  return RegisterPoint(DeviceKind::kOutput, unit, pnetId, "output");
}

// Detach passes the reference out as a raw pointer, so the caller must Release it. Other kinds
// give nullptr.
CPNetDeviceNode* CPNetNetwork::RegisterChannelDevice(CPNetUnitCore* unit, DeviceKind kind, std::uint32_t pnetId) {
  if (kind == DeviceKind::kInput) return RegisterInput(unit, pnetId).Detach();
  if (kind == DeviceKind::kOutput) return RegisterOutput(unit, pnetId).Detach();
  return nullptr;
}

void CPNetNetwork::UnregisterDevice(DeviceKind kind, CPNetDeviceNode* device) {
  if (!device) return;
  const std::uint32_t id = device->PNetID();
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = Map(kind).find(id);
    // An entry replaced or removed meanwhile is left alone, so the map's reference is dropped by
    // one caller only.
    if (it == Map(kind).end() || it->second != device) return;
    Map(kind).erase(it);
  }
  if (kind == DeviceKind::kInput || kind == DeviceKind::kOutput)
    logMessage(LOG_PRI_INFO, "pnethub: unregister %s %X", kind == DeviceKind::kInput ? "input" : "output",
               static_cast<unsigned>(id));
  // This may destroy the device, which is why its id was read beforehand.
  Retire(device);
}

// The order matters: without a host the device can no longer call back, then it leaves its
// connector, and only then is the map's reference dropped, since that may be the last. Inputs and
// outputs that are no CPNetDevice skip the middle step.
void CPNetNetwork::Retire(CPNetDeviceNode* device) {
  device->SetHost(nullptr);
  if (auto* onConnector = dynamic_cast<CPNetDevice*>(device))
    if (pnet::CConnector* connector = onConnector->Connector()) connector->Detach(onConnector);
  device->Release();
}

void CPNetNetwork::RetireAll(std::vector<CPNetDeviceNode*>& devices) {
  for (CPNetDeviceNode* d : devices) Retire(d);
  devices.clear();
}

// Returns the displaced device together with the map's old reference, which the caller must
// release. It is nullptr if the id was free or the same device was stored again.
CPNetDeviceNode* CPNetNetwork::StoreDevice(DeviceKind kind, CPNetDeviceNode* device, std::uint32_t pnetId) {
  if (!device) return nullptr;
  // Host and reference are set before the entry is visible to other threads.
  device->SetHost(this);
  device->AddRef();
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // operator[] creates a null entry for a new id, so `previous` is then nullptr.
  CPNetDeviceNode*& entry = Map(kind)[pnetId];
  CPNetDeviceNode* previous = entry;
  entry = device;
  if (previous != device) return previous;
  device->Release();  // stored again: one map reference
  return nullptr;
}

// Puts `copy` under the id of `source`, provided the map still holds that very object. On success
// the map's reference to `source` is not released here and its host is not cleared; both are left
// to the caller. On false, `copy` is untouched.
bool CPNetNetwork::SwapDevice(DeviceKind kind, CPNetDeviceNode* source, CPNetDeviceNode* copy) {
  if (!source || !copy) return false;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = Map(kind).find(source->PNetID());
  if (it == Map(kind).end() || it->second != source) return false;  // unregistered meanwhile
  copy->SetHost(this);
  copy->AddRef();
  it->second = copy;
  return true;
}

NodeRef<CPNetDeviceNode> CPNetNetwork::FindDevice(DeviceKind kind, std::uint32_t pnetId) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = Map(kind).find(pnetId);
  if (it == Map(kind).end()) return {};
  it->second->AddRef();
  return NodeRef<CPNetDeviceNode>(it->second);
}

// A snapshot in ascending order. A device may be gone by the time its id is used, so look it up
// with FindDevice and expect an empty result.
std::vector<std::uint32_t> CPNetNetwork::DeviceIds(DeviceKind kind) {
  std::vector<std::uint32_t> ids;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (const auto& [id, device] : Map(kind)) ids.push_back(id);
  return ids;
}

}  // namespace zem::pnethub
