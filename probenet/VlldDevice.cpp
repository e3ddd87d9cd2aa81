/*
 * Turns the status words of a sensor connector into the state, alarms and events of a line-leak
 * sensor. ProcessReading updates the device under a lock, then reports to alarm_ and the host with
 * that lock released. NewObject builds its object under UpdateLock().
 */
#include "probenet/VlldDevice.h"

#include <cstdio>
#include <new>

#include "common/PNetDataStatus.h"
#include "common/interfaces/Pnethub.h"
#include "probenet/SensorObjects.h"

namespace zem::pnet {

CVlldDevice::CVlldDevice(const CVlldDevice& s, CopyOf tag) : CSensorDeviceItem(s, tag), extraDescription_(s.extraDescription_) {}

CPNetDevice* CVlldDevice::Clone() const { return new (std::nothrow) CVlldDevice(*this, CopyOf{}); }

void CVlldDevice::ProcessReading(std::uint32_t status) {
  std::unique_lock<std::mutex> held;
  // On false the lock must be held by held, since unlock() below throws on a lock it does not own.
  if (DeviceSnapshot(status, held)) return;
  const std::int32_t before = ConnectState();
  SensorConnectorRule(status);
  if ((status & PNET_DATA_IDENTITY) != 0) {
    SetClass(3);
    // Cleared first, so a connector without a description does not leave the previous one
    // standing.
    extraDescription_.reset();
    if (const NodeRef<CSensorConnector> c = SensorConnector()) {
      std::lock_guard<std::recursive_mutex> guard(c->Lock());
      if (!c->extraDescription.empty()) extraDescription_ = c->extraDescription;
    }
  }
  const std::int32_t after = ConnectState();
  held.unlock();

  const auto id = static_cast<unsigned>(PNetID());
  const std::string serial = Serial();
  char lost[96], resume[96];
  std::snprintf(lost, sizeof lost, "lost connection with lld sensor: %x SN: %s", id, serial.c_str());
  std::snprintf(resume, sizeof resume, "resume connection with lld sensor: %x SN: %s", id, serial.c_str());
  alarm_.Track(before, after, status, lost, resume);

  constexpr std::uint32_t kLostOrReset = PNET_DATA_LOST | PNET_DATA_LINK_RESET;
  // Unless the state is 1, ordinary words stop here; loss and link reset still reach the host.
  if (after != 1 && (status & kLostOrReset) == 0) return;
  std::uint32_t word = status;
  // A host that tests just the lost bit notices a link reset too.
  if ((word & PNET_DATA_LINK_RESET) != 0) word |= PNET_DATA_LOST;
  if (IPNetDeviceHost* host = Host())
    host->FireEvent(DISPID_PNET_ONDATAVLLD, static_cast<std::int32_t>(PNetID()), static_cast<std::int32_t>(word));
}

HRESULT CVlldDevice::NewObject(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (iid != IVLLDSensor::kIid && iid != IDispatch::kIid && iid != IUnknown::kIid) return E_NOINTERFACE;
  std::lock_guard<std::mutex> guard(UpdateLock());
  return CreateVlldSensorObject(this, iid, out);
}

CPNetDeviceNode* MakeVlldDevice(const DeviceRequest&) { return new (std::nothrow) CVlldDevice(); }

}  // namespace zem::pnet
