#include "probenet/PNetDevice.h"

#include <algorithm>
#include <array>

#include "platform/time/OleDate.h"
#include "platform/time/ZemTime.h"
#include "probenet/PNetUnitCore.h"
#include "probenet/DensityDevice.h"
#include "probenet/IoDevices.h"
#include "probenet/ProbeDevice.h"
#include "probenet/SensorDevice.h"
#include "probenet/VlldDevice.h"

namespace zem::pnet {
namespace {

std::mutex factoriesLock;
std::array<DeviceFactory, kDeviceKinds>& Factories() {
  // The device classes join here as they are built; until then a kind makes nothing.
  static std::array<DeviceFactory, kDeviceKinds> factories = [] {
    std::array<DeviceFactory, kDeviceKinds> made;
    made[static_cast<std::size_t>(DeviceKind::kProductProbe)] = MakeProbeDevice;
    made[static_cast<std::size_t>(DeviceKind::kSensor)] = MakeSensorDevice;
    made[static_cast<std::size_t>(DeviceKind::kDensityMeter)] = MakeDensityDevice;
    made[static_cast<std::size_t>(DeviceKind::kVlldSensor)] = MakeVlldDevice;
    made[static_cast<std::size_t>(DeviceKind::kInput)] = MakeInputDevice;
    made[static_cast<std::size_t>(DeviceKind::kOutput)] = MakeOutputDevice;
    return made;
  }();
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

CPNetDevice::CPNetDevice(const CPNetDevice& source, CopyOf tag) : CPNetDeviceNode(source, tag) {
  std::lock_guard<std::mutex> guard(source.lock_);
  serial_ = source.serial_;
  model_ = source.model_;
  unitDescription_ = source.unitDescription_;
  lastReading_ = source.lastReading_;
  class_ = source.class_.load();
}

CPNetDevice::~CPNetDevice() {
  if (CConnector* c = Connector()) c->Detach(this);
}

CConnector* CPNetDevice::Connector() const {
  std::lock_guard<std::mutex> guard(lock_);
  return connector_;
}

NodeRef<CConnector> CPNetDevice::HeldConnector() const {
  std::lock_guard<std::mutex> guard(lock_);
  // An attached device holds a reference on its connector, and a detach clears the
  // connector here, under this lock, before it drops that reference: the count is above 0.
  if (connector_) connector_->AddRef();
  return NodeRef<CConnector>(connector_);
}

std::string CPNetDevice::Serial() const {
  std::lock_guard<std::mutex> guard(lock_);
  return serial_;
}

void CPNetDevice::SetSerial(const std::string& serial) {
  const NodeRef<CConnector> c = HeldConnector();
  if (!c) return;
  SetSerialText(serial);
  c->SetSerial(serial);
}

void CPNetDevice::SetFprio(std::int32_t value) {
  const NodeRef<CConnector> c = HeldConnector();
  if (!c) return;
  std::lock_guard<std::recursive_mutex> guard(c->Lock());
  c->SetFprio(value);
  if (c->SettingsDiffer()) c->SetDirty(true);
}

void CPNetDevice::SetModel(const std::string& model) {
  const NodeRef<CConnector> c = HeldConnector();
  if (model.empty() || !c || !c->IsForeign()) return;
  SetModelText(model);
  std::lock_guard<std::recursive_mutex> guard(c->Lock());
  c->SetModel(model);
  c->SetDirty(true);
}

void CPNetDevice::SetModelText(const std::string& model) {
  std::lock_guard<std::mutex> guard(lock_);
  model_ = model.substr(0, kDeviceTextChars);
}

void CPNetDevice::SetSerialText(const std::string& serial) {
  std::lock_guard<std::mutex> guard(lock_);
  serial_ = serial.substr(0, kDeviceSerialChars);
}

void CPNetDevice::SetUnitDescription(const std::string& text) {
  std::lock_guard<std::mutex> guard(lock_);
  unitDescription_ = text.substr(0, kDeviceTextChars);
}

std::string CPNetDevice::Model() const {
  std::lock_guard<std::mutex> guard(lock_);
  return model_;
}

std::string CPNetDevice::UnitDescription() const {
  std::lock_guard<std::mutex> guard(lock_);
  return unitDescription_;
}

ReadingTime CPNetDevice::LastReadingTime() const {
  std::lock_guard<std::mutex> guard(lock_);
  return lastReading_;
}

void CPNetDevice::TouchReadingTime() {
  time::CalendarTime local;
  if (!time::FileTimeToCalendar(GetClassZEMTime().user.Value(), &local)) return;
  std::lock_guard<std::mutex> guard(lock_);
  lastReading_ = {local.year, local.month, local.day, local.hour, local.minute, local.second};
}

void CPNetDevice::ClearStale() {
  if (const NodeRef<CConnector> c = HeldConnector()) c->ClearStale();
  CPNetDeviceNode::ClearStale();
}

bool CPNetDevice::DeviceSnapshot(std::uint32_t status, std::unique_lock<std::mutex>& held) {
  held = std::unique_lock<std::mutex>(updateLock_);
  IPNetDeviceHost* host = Host();
  if (!host) {
    held.unlock();
    return true;  // unregistered or replaced: nobody reads it any more
  }
  if (RefCount() <= 1) return false;
  held.unlock();
  CPNetDevice* copy = Clone();
  if (!copy) return true;
  // Held until the copy is on the connector: a host that unregisters the copy before
  // that finds no connector to detach it from and drops the map's reference at once.
  copy->AddRef();
  if (!host->SwapDevice(MapKind(), this, copy)) {
    copy->Release();  // never stored: deleted
    return true;
  }
  if (CConnector* c = Connector()) c->ReplaceDevice(this, copy);
  SetHost(nullptr);
  // The map's reference on this device; it may have been the last.
  Release();
  // Gone with the hold when it was unregistered meanwhile. Otherwise the map's reference
  // alone: the copy updates itself in place, and the walk's hold on the connector's lock
  // keeps a later unregistration (which detaches first) from deleting it meanwhile.
  if (copy->Release() == 0) return true;
  copy->ProcessReading(status);
  return true;
}

HRESULT TextOut(const std::string& text, com::Bstr* out) {
  if (!out) return E_POINTER;
  try {
    *out = com::Bstr(text);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CPNetDevice::GetClass(std::int32_t* out) const {
  if (!out) return E_POINTER;
  *out = Class();
  return S_OK;
}

HRESULT CPNetDevice::GetPNetID(std::int32_t* out) const {
  if (!out) return E_POINTER;
  *out = static_cast<std::int32_t>(PNetID());
  return S_OK;
}

HRESULT CPNetDevice::GetSerial(com::Bstr* out) const { return TextOut(Serial(), out); }
HRESULT CPNetDevice::GetModel(com::Bstr* out) const { return TextOut(Model(), out); }
HRESULT CPNetDevice::GetUnitDescription(com::Bstr* out) const { return TextOut(UnitDescription(), out); }

HRESULT CPNetDevice::GetLastReadingTime(com::Variant* out) const {
  if (!out) return E_POINTER;
  const ReadingTime t = LastReadingTime();
  double date = 0.0;
  if (t.year != 0) DateFromParts(t.year, t.month, t.day, t.hour, t.minute, t.second, &date);
  *out = com::Variant::Date(date);
  return S_OK;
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
