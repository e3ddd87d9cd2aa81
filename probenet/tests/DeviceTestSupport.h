// Doubles of the device tests: a host with one map per kind and a journal of the events
// its devices fire, and probe connectors filled as a unit fills them.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/PNetDataStatus.h"
#include "common/interfaces/Pnethub.h"
#include "platform/com/ComPtr.h"
#include "probenet/ProbeConnector.h"
#include "probenet/ProbeDevice.h"

namespace zem::pnet::test {

struct FiredEvent {
  DISPID dispid;
  std::uint32_t id;
  std::uint32_t status;
  bool operator==(const FiredEvent&) const = default;
};

class TestDeviceHost final : public IPNetDeviceHost {
 public:
  ~TestDeviceHost() override {
    for (auto& kind : maps_)
      for (auto& [id, device] : kind) {
        device->SetHost(nullptr);
        device->Release();
      }
  }
  CPNetDeviceNode* StoreDevice(DeviceKind kind, CPNetDeviceNode* device, std::uint32_t pnetId) override {
    device->SetHost(this);
    device->AddRef();
    std::lock_guard<std::mutex> guard(lock_);
    CPNetDeviceNode*& entry = maps_[static_cast<int>(kind)][pnetId];
    CPNetDeviceNode* previous = entry;
    entry = device;
    return previous;
  }
  bool SwapDevice(DeviceKind kind, CPNetDeviceNode* source, CPNetDeviceNode* copy) override {
    std::unique_lock<std::mutex> guard(lock_);
    auto& map = maps_[static_cast<int>(kind)];
    auto it = map.find(source->PNetID());
    if (it == map.end() || it->second != source) return false;
    copy->SetHost(this);
    copy->AddRef();
    it->second = copy;
    guard.unlock();
    if (afterSwap) afterSwap(copy);
    return true;
  }
  // Runs once the map holds a snapshot copy, before its device puts it on the connector
  // (what another thread of the host may do at that moment).
  std::function<void(CPNetDeviceNode* copy)> afterSwap;
  void FireEvent(DISPID dispid, std::int32_t first, std::int32_t second) override {
    std::lock_guard<std::mutex> guard(lock_);
    events.push_back({dispid, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(second)});
  }
  // The map's probe of the PNetID, as IPNetHost hands it out (nullptr when none).
  CProbeDevice* Probe(std::uint32_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    auto& map = maps_[0];
    auto it = map.find(id);
    return it == map.end() ? nullptr : static_cast<CProbeDevice*>(it->second);
  }
  // The map's device of the kind and PNetID (nullptr when none).
  CPNetDeviceNode* Device(DeviceKind kind, std::uint32_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    auto& map = maps_[static_cast<int>(kind)];
    auto it = map.find(id);
    return it == map.end() ? nullptr : it->second;
  }
  // A client object of the map's device of the kind, as interface I, made under the lock.
  template <class I>
  com::ComPtr<I> ObjectOf(DeviceKind kind, std::uint32_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    auto& map = maps_[static_cast<int>(kind)];
    auto it = map.find(id);
    com::ComPtr<I> object;
    if (it != map.end()) it->second->NewObject(I::kIid, object.put_void());
    return object;
  }
  // A RegularProbe object of the map's probe, created under the map's lock.
  com::ComPtr<IRegularProbe> Object(std::uint32_t id) {
    std::lock_guard<std::mutex> guard(lock_);
    auto& map = maps_[0];
    auto it = map.find(id);
    com::ComPtr<IRegularProbe> object;
    if (it != map.end()) it->second->NewObject(IRegularProbe::kIid, object.put_void());
    return object;
  }
  // Takes the device out of its map, as the host unregisters it.
  void Unregister(CPNetDevice* device) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      maps_[static_cast<int>(device->MapKind())].erase(device->PNetID());
    }
    device->SetHost(nullptr);
    if (CConnector* c = device->Connector()) c->Detach(device);
    device->Release();
  }
  std::vector<FiredEvent> Events() {
    std::lock_guard<std::mutex> guard(lock_);
    return events;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    events.clear();
  }

 private:
  std::mutex lock_;
  std::map<std::uint32_t, CPNetDeviceNode*> maps_[kDeviceKinds];
  std::vector<FiredEvent> events;
};

// Tells the test when the connector's last device went.
struct ConnectorOwner final : IConnectorOwner {
  void ConnectorEmptied(CConnector* c) override { emptied.push_back(c); }
  std::vector<CConnector*> emptied;
};

// A probe registered as the host does it: attached, its PNetID and serial, stored.
inline CProbeDevice* RegisterProbe(TestDeviceHost& host, CConnector& connector, std::uint32_t id,
                                   const std::string& serial = "1234567") {
  auto* probe = new CProbeDevice(1);
  connector.Attach(probe);
  probe->SetPNetID(id);
  probe->SetSerial(serial);
  probe->AddRef();
  if (CPNetDeviceNode* previous = host.StoreDevice(DeviceKind::kProductProbe, probe, id)) previous->Release();
  probe->Release();
  probe->ClearStale();
  return probe;
}

// A device of any kind registered as the host does it: attached, its PNetID and serial,
// stored in the map of its kind.
template <class D>
D* RegisterAs(TestDeviceHost& host, CConnector& connector, D* device, std::uint32_t id, const std::string& serial = "") {
  connector.Attach(device);
  device->SetPNetID(id);
  if (!serial.empty()) device->SetSerial(serial);
  device->AddRef();
  if (CPNetDeviceNode* previous = host.StoreDevice(device->MapKind(), device, id)) previous->Release();
  device->Release();
  device->ClearStale();
  return device;
}

// A native probe's identity as a V unit stores it: firmware, 3 floats (the last one
// water), 5 thermistors 1 m apart, lengths in µm.
inline void FillIdentity(CProbeConnector& c, const std::string& firmware = "307") {
  std::lock_guard<std::recursive_mutex> guard(c.Lock());
  c.SetSerial("1234567");
  c.firmware = firmware;
  c.buildId = 42;
  c.buildDate = 31524;  // 03-15-24
  c.length = 3048000;
  c.offset = 12700;
  c.velocity = 28505000;
  c.fireLevel = 0;
  c.windowLevel = 150000;
  c.crossingLevel = 0;
  c.numberOfFloats = 3;
  c.hasWaterFloat = 1;
  c.numberOfThermistors = 5;
  for (int i = 0; i < 5; ++i) {
    c.thermistors[static_cast<std::size_t>(i)].position = (i + 1) * 1000000;
    c.thermistors[static_cast<std::size_t>(i)].offset = 5000;
  }
}

// Good readings: product 1234.5678 cm, water 12.5 cm, temperatures 15.0 + i °C.
inline void FillReadings(CProbeConnector& c, std::int32_t product = 12345678) {
  std::lock_guard<std::recursive_mutex> guard(c.Lock());
  c.floats[0] = {0, 0, 1000, product, product + 100};
  c.floats[2] = {0, 0, 1001, 125000, 125100};
  for (int i = 0; i < 5; ++i) c.thermistors[static_cast<std::size_t>(i)].temperature = 150000 + i * 10000;
  for (int i = 0; i < 5; ++i) c.thermistors[static_cast<std::size_t>(i)].status = 0;
}

inline constexpr std::uint32_t kReadings = PNET_DATA_FIRST | PNET_DATA_SECOND | PNET_DATA_TEMPERATURE;

}  // namespace zem::pnet::test
