// The device layer of the probe network host as registration meets it: the device roots
// (CPNetDeviceNode, CPNetDevice), the connector a device is attached to, what a unit
// offers to accept devices (IUnitDeviceHost), what a device asks of the host
// (IPNetDeviceHost: its map entry and the firing of events), and one factory per device
// kind. A kind without a factory makes no device, so the host refuses it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "probenet/PNetNode.h"

namespace zem::pnet {

class CConnector;
class CPNetDeviceNode;
class CPNetUnitCore;

// The host's device maps, one per kind.
enum class DeviceKind : int { kProductProbe = 0, kSensor, kDensityMeter, kVlldSensor, kInput, kOutput };
inline constexpr int kDeviceKinds = 6;

class IPNetDeviceHost {
 public:
  virtual ~IPNetDeviceHost() = default;
  // Stores the device under the PNetID in the map of the kind with one reference and
  // sets its host; the previous object of that entry comes back with the map's
  // reference, for the caller to release (nullptr when there was none).
  virtual CPNetDeviceNode* StoreDevice(DeviceKind kind, CPNetDeviceNode* device, std::uint32_t pnetId) = 0;
  // Fires _IPNetHostEvents member dispid to every sink, with no host lock held.
  virtual void FireEvent(DISPID dispid, std::int32_t first, std::int32_t second) = 0;
};

// The root of every device: its host (set by StoreDevice) and ConnectState (1 connected,
// 0 lost, -1 not yet known or link reset).
class CPNetDeviceNode : public CPNetNode {
 public:
  IPNetDeviceHost* Host() const { return host_.load(); }
  void SetHost(IPNetDeviceHost* host) { host_ = host; }
  std::int32_t ConnectState() const { return connectState_.load(); }

  // A status word (PNetDataStatus) for the device.
  virtual void ProcessReading(std::uint32_t status) = 0;
  // A new client object of the device's coclass, holding a reference to the device, for
  // the interface iid; E_NOTIMPL while the kind has no coclass.
  virtual HRESULT NewObject(const IID& iid, void** out);

 protected:
  std::atomic<IPNetDeviceHost*> host_{nullptr};
  std::atomic<std::int32_t> connectState_{-1};
};

// The configuration of a device from its database row; each field only when its column
// was readable.
struct DeviceSettings {
  std::optional<std::string> model;
  std::optional<std::int32_t> fprio, tprio;
  std::optional<bool> waterFloat;
  std::optional<double> velocity;
  std::optional<double> coefficientA, coefficientB;  // density meters
};

// The base of the devices on a connector: probes, density meters, sensors, VLLD sensors.
class CPNetDevice : public CPNetDeviceNode {
 public:
  CConnector* Connector() const;
  std::string Serial() const;
  void SetSerial(const std::string& serial);
  std::int32_t Class() const { return class_.load(); }
  void SetClass(std::int32_t c) { class_ = c; }
  // The probe kind (0 to 4) of a product probe; 0 for the others.
  virtual int ProbeKind() const { return 0; }
  // A sensor of another make (its records say "legacy").
  virtual bool IsLegacy() const { return false; }
  // The configuration of the device's row (density meters apply their coefficients).
  virtual void Configure(const DeviceSettings& /*settings*/) {}
  // The connector's stale flag first, then the device's own.
  void ClearStale() override;

 protected:
  // Detaches from the connector.
  ~CPNetDevice() override;

 private:
  friend class CConnector;
  mutable std::mutex lock_;  // serial and connector
  CConnector* connector_ = nullptr;
  std::string serial_;
  std::atomic<std::int32_t> class_{0};
};

// The connection of a unit that devices are attached to (no reference is held either
// way: a device detaches when it goes, a connector detaches its devices when it goes).
class CConnector : public CPNetNode {
 public:
  CConnector() = default;
  ~CConnector() override;

  // Appends the device unless listed and sets its connector and initial Class (1, 0 for
  // a connector of another make).
  CPNetDevice* Attach(CPNetDevice* device);
  // Removes the device, clears its connector and marks it stale.
  void Detach(CPNetDevice* device);
  int DeviceCount() const;
  virtual bool IsForeign() const { return false; }
  // Every attached device stale, then the connector itself.
  void MarkStale() override;

 private:
  mutable std::mutex lock_;
  std::vector<CPNetDevice*> devices_;
};

// What a unit offers for the devices on it: its check of a device the host is about to
// register (the device code of the host's registration table, the PNetID, the serial),
// giving the connector to attach it to, or nullptr when the unit refuses it.
class IUnitDeviceHost {
 public:
  virtual ~IUnitDeviceHost() = default;
  virtual CConnector* AcceptDevice(int deviceCode, std::uint32_t pnetId, const std::string& serial) = 0;
};

// The unit's device host, or nullptr for a unit that takes no devices.
IUnitDeviceHost* DeviceHostOf(CPNetUnitCore* unit);

// What a factory is asked to make: the managing unit, the PNetID and, for a product
// probe or a sensor, its kind (probes: 0 F, 1 R, 2 E, 3 V, 4 G; sensors: 0 S, 1 other,
// 2 on a probe connector).
struct DeviceRequest {
  CPNetUnitCore* unit = nullptr;
  std::uint32_t pnetId = 0;
  int kind = 0;
};
// A new device with no reference yet, or nullptr. The factories of inputs and outputs
// make CPNetDeviceNode objects; the others CPNetDevice objects.
using DeviceFactory = std::function<CPNetDeviceNode*(const DeviceRequest&)>;

// The factory of the kind (empty while the kind has no class).
DeviceFactory GetDeviceFactory(DeviceKind kind);
// Tests plug in their own devices; an empty factory restores the built-in one.
void SetDeviceFactory(DeviceKind kind, DeviceFactory factory);

}  // namespace zem::pnet
