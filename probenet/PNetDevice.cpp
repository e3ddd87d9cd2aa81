#include "probenet/PNetDevice.h"

#include <algorithm>
#include <array>

#include "probenet/PNetUnitCore.h"

namespace zem::pnet {
namespace {

std::mutex factoriesLock;
std::array<DeviceFactory, kDeviceKinds>& Factories() {
  // The device classes join here as they are built; until then a kind makes nothing.
  static std::array<DeviceFactory, kDeviceKinds> factories;
  return factories;
}
std::array<DeviceFactory, kDeviceKinds>& Plugged() {
  static std::array<DeviceFactory, kDeviceKinds> plugged;
  return plugged;
}

}  // namespace

HRESULT CPNetDeviceNode::NewObject(const IID&, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return E_NOTIMPL;
}

CPNetDevice::~CPNetDevice() {
  if (CConnector* c = Connector()) c->Detach(this);
}

CConnector* CPNetDevice::Connector() const {
  std::lock_guard<std::mutex> guard(lock_);
  return connector_;
}

std::string CPNetDevice::Serial() const {
  std::lock_guard<std::mutex> guard(lock_);
  return serial_;
}

void CPNetDevice::SetSerial(const std::string& serial) {
  std::lock_guard<std::mutex> guard(lock_);
  serial_ = serial;
}

void CPNetDevice::ClearStale() {
  if (CConnector* c = Connector()) c->ClearStale();
  CPNetDeviceNode::ClearStale();
}

CConnector::~CConnector() {
  std::vector<CPNetDevice*> devices;
  {
    std::lock_guard<std::mutex> guard(lock_);
    devices.swap(devices_);
  }
  for (CPNetDevice* d : devices) {
    std::lock_guard<std::mutex> guard(d->lock_);
    d->connector_ = nullptr;
  }
}

CPNetDevice* CConnector::Attach(CPNetDevice* device) {
  if (!device) return nullptr;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (std::find(devices_.begin(), devices_.end(), device) == devices_.end()) devices_.push_back(device);
  }
  {
    std::lock_guard<std::mutex> guard(device->lock_);
    device->connector_ = this;
  }
  device->SetClass(IsForeign() ? 0 : 1);
  return device;
}

void CConnector::Detach(CPNetDevice* device) {
  if (!device) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    std::erase(devices_, device);
  }
  {
    std::lock_guard<std::mutex> guard(device->lock_);
    if (device->connector_ == this) device->connector_ = nullptr;
  }
  device->MarkStale();
}

int CConnector::DeviceCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int>(devices_.size());
}

void CConnector::MarkStale() {
  std::vector<CPNetDevice*> devices;
  {
    std::lock_guard<std::mutex> guard(lock_);
    devices = devices_;
  }
  for (CPNetDevice* d : devices) d->MarkStale();
  CPNetNode::MarkStale();
}

IUnitDeviceHost* DeviceHostOf(CPNetUnitCore* unit) { return dynamic_cast<IUnitDeviceHost*>(unit); }

DeviceFactory GetDeviceFactory(DeviceKind kind) {
  const auto index = static_cast<std::size_t>(kind);
  if (index >= kDeviceKinds) return {};
  std::lock_guard<std::mutex> guard(factoriesLock);
  return Plugged()[index] ? Plugged()[index] : Factories()[index];
}

void SetDeviceFactory(DeviceKind kind, DeviceFactory factory) {
  const auto index = static_cast<std::size_t>(kind);
  if (index >= kDeviceKinds) return;
  std::lock_guard<std::mutex> guard(factoriesLock);
  Plugged()[index] = std::move(factory);
}

}  // namespace zem::pnet
