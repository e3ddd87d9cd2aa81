// Doubles of the input/output and line interface unit tests: a host that keeps the
// channel devices the units register (made by the real device factories) and records
// every event fired through it, and units made as the factory makes them.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "probenet/IoUnit.h"
#include "probenet/LimUnit.h"
#include "probenet/PNetLineHost.h"
#include "probenet/PNetUnitFactory.h"

namespace zem::pnet::test {

struct FiredEvent {
  DISPID dispid;
  std::int32_t first, second;
  bool operator==(const FiredEvent&) const = default;
};

class ChannelHost final : public IPNetLineHost, public IPNetDeviceHost {
 public:
  ~ChannelHost() override {
    for (auto& [key, device] : devices_) {
      device->SetHost(nullptr);
      device->Release();
    }
  }
  CPNetUnitCore* RegisterUnit(const char*, CPNetInterface*) override { return nullptr; }
  void DiscoveryBegin(int) override {}
  void DiscoveryEnd(int, int) override {}
  CPNetDeviceNode* RegisterChannelDevice(CPNetUnitCore* unit, DeviceKind kind, std::uint32_t pnetId) override {
    std::lock_guard<std::mutex> guard(lock_);
    CPNetDeviceNode*& at = devices_[{kind, pnetId}];
    if (!at) {
      at = GetDeviceFactory(kind)({unit, pnetId, 0});
      at->SetPNetID(pnetId);
      at->SetHost(this);
      at->AddRef();  // the host's
    }
    at->AddRef();  // the caller's
    return at;
  }
  void UnregisterChannelDevice(DeviceKind kind, CPNetDeviceNode* device) override {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = devices_.find({kind, device->PNetID()});
    if (it == devices_.end() || it->second != device) return;
    device->SetHost(nullptr);
    device->Release();
    devices_.erase(it);
  }
  void FireUnitEvent(DISPID dispid, std::int32_t first, std::int32_t second) override { FireEvent(dispid, first, second); }
  CPNetDeviceNode* StoreDevice(DeviceKind, CPNetDeviceNode*, std::uint32_t) override { return nullptr; }
  bool SwapDevice(DeviceKind, CPNetDeviceNode*, CPNetDeviceNode*) override { return false; }
  void FireEvent(DISPID dispid, std::int32_t first, std::int32_t second) override {
    std::lock_guard<std::mutex> guard(lock_);
    events.push_back({dispid, first, second});
  }

  // The device of the map entry (no reference), or nullptr.
  template <class T>
  T* Device(DeviceKind kind, std::uint32_t pnetId) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = devices_.find({kind, pnetId});
    return it == devices_.end() ? nullptr : dynamic_cast<T*>(it->second);
  }
  std::vector<std::uint32_t> Ids(DeviceKind kind) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::uint32_t> ids;
    for (auto& [key, device] : devices_)
      if (key.first == kind) ids.push_back(key.second);
    return ids;
  }
  std::vector<FiredEvent> Take() {
    std::lock_guard<std::mutex> guard(lock_);
    return std::exchange(events, {});
  }

  std::vector<FiredEvent> events;

 private:
  std::mutex lock_;
  std::map<std::pair<DeviceKind, std::uint32_t>, CPNetDeviceNode*> devices_;
};

// A unit of the address on the line as the factory makes it, confirmed.
template <class Unit>
Unit* MakeUnit(const char* address, IPNetLineHost* host, CPNetInterface* line) {
  auto* unit = dynamic_cast<Unit*>(CreatePNetUnit(address, host, line));
  if (unit) unit->ClearStale();
  return unit;
}

}  // namespace zem::pnet::test
