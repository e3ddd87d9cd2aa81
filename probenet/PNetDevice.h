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

#include "platform/com/Bstr.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/Variant.h"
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
  // Under the map's lock: when `source` is still the entry of its PNetID, stores `copy`
  // there with one reference (setting its host) and returns true; the map's reference on
  // `source` is the caller's to release. False, and nothing stored, otherwise.
  virtual bool SwapDevice(DeviceKind kind, CPNetDeviceNode* source, CPNetDeviceNode* copy) = 0;
  // Fires _IPNetHostEvents member dispid to every sink, with no host lock held.
  virtual void FireEvent(DISPID dispid, std::int32_t first, std::int32_t second) = 0;
};

// The root of every device: its host (set by StoreDevice) and ConnectState (1 connected,
// 0 lost, -1 not yet known or link reset).
class CPNetDeviceNode : public CPNetNode {
 public:
  CPNetDeviceNode() = default;
  IPNetDeviceHost* Host() const { return host_.load(); }
  void SetHost(IPNetDeviceHost* host) { host_ = host; }
  std::int32_t ConnectState() const { return connectState_.load(); }

  // A status word (PNetDataStatus) for the device.
  virtual void ProcessReading(std::uint32_t status) = 0;
  // A new client object of the device's coclass, holding a reference to the device, for
  // the interface iid; E_NOTIMPL while the kind has no coclass.
  virtual HRESULT NewObject(const IID& iid, void** out);

 protected:
  // Takes the PNetID, stale flag, host and ConnectState of the source.
  CPNetDeviceNode(const CPNetDeviceNode& source, CopyOf tag)
      : CPNetNode(source, tag), host_(source.host_.load()), connectState_(source.connectState_.load()) {}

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

// Local date and time of a device's last accepted reading; all zero before the first.
struct ReadingTime {
  std::uint16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// A text for a getter: E_POINTER for a null out pointer, E_OUTOFMEMORY when it cannot be
// allocated.
HRESULT TextOut(const std::string& text, com::Bstr* out);
// A value for a getter: E_POINTER for a null out pointer.
template <class T>
HRESULT ValueOut(T value, T* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

inline constexpr std::size_t kDeviceSerialChars = 19;
inline constexpr std::size_t kDeviceTextChars = 32;

// The base of the devices on a connector: probes, density meters, sensors, VLLD sensors.
// A device that anybody but the host's map holds never changes: its readings go to a
// copy that takes its place (DeviceSnapshot).
class CPNetDevice : public CPNetDeviceNode {
 public:
  CPNetDevice() = default;
  CConnector* Connector() const;
  // The connector with a reference for the caller: a detach of the device on another
  // thread does not delete it while the caller uses it. Empty when unattached.
  NodeRef<CConnector> HeldConnector() const;
  std::string Serial() const;
  // Stores the serial (at most 19 characters) in the device and its connector; an
  // unattached device ignores it.
  void SetSerial(const std::string& serial);
  // The connector's fprio; dirty when the connector's SettingsDiffer says so.
  void SetFprio(std::int32_t value);
  // Only on a foreign connector and for a non-empty text: Model (at most 32 characters),
  // the connector's SetModel and its dirty flag.
  virtual void SetModel(const std::string& model);
  std::int32_t Class() const { return class_.load(); }
  void SetClass(std::int32_t c) { class_ = c; }
  std::string Model() const;
  std::string UnitDescription() const;
  ReadingTime LastReadingTime() const;
  // The current local time as the last reading time.
  void TouchReadingTime();
  // The map of the host the device lives in.
  virtual DeviceKind MapKind() const { return DeviceKind::kProductProbe; }
  // The probe kind (0 to 4) of a product probe; 0 for the others.
  virtual int ProbeKind() const { return 0; }
  // A sensor of another make (its records say "legacy").
  virtual bool IsLegacy() const { return false; }
  // The configuration of the device's row (density meters apply their coefficients).
  virtual void Configure(const DeviceSettings& /*settings*/) {}
  virtual void Refresh() {}
  // The connector's stale flag first, then the device's own.
  void ClearStale() override;

  // Getters of the COM wrappers: E_POINTER for a null out pointer, E_OUTOFMEMORY when a
  // text cannot be allocated.
  HRESULT GetClass(std::int32_t* out) const;
  HRESULT GetPNetID(std::int32_t* out) const;
  HRESULT GetSerial(com::Bstr* out) const;
  HRESULT GetModel(com::Bstr* out) const;
  HRESULT GetUnitDescription(com::Bstr* out) const;
  // VT_DATE of the last reading time; DATE 0 before the first reading.
  HRESULT GetLastReadingTime(com::Variant* out) const;

 protected:
  // A copy of every field but the connector (ReplaceDevice sets it).
  CPNetDevice(const CPNetDevice& source, CopyOf tag);
  // Detaches from the connector.
  ~CPNetDevice() override;

  // A new copy of the device (every level's fields), or nullptr when it cannot be made.
  virtual CPNetDevice* Clone() const = 0;
  // The snapshot rule, run first by ProcessReading. True when the reading is not the
  // device's to process: it went to a copy that replaced the device in the host's map
  // and on the connector, or was dropped (no host, or no copy could be made); the device
  // may be gone then. False with `held` holding the update lock: the device is the map's
  // alone and updates itself in place while it holds it.
  bool DeviceSnapshot(std::uint32_t status, std::unique_lock<std::mutex>& held);
  // Held over an in-place update and by the creation of a client object, so that an
  // object never sees a device halfway through an update.
  std::mutex& UpdateLock() const { return updateLock_; }
  void SetModelText(const std::string& model);
  void SetSerialText(const std::string& serial);
  void SetUnitDescription(const std::string& text);

 private:
  friend class CConnector;
  mutable std::mutex lock_;  // the texts, the reading time and the connector
  mutable std::mutex updateLock_;
  CConnector* connector_ = nullptr;
  std::string serial_;
  std::string model_;
  std::string unitDescription_;
  ReadingTime lastReading_;
  std::atomic<std::int32_t> class_{0};
};

// What a connector tells the unit's connector table that created it: its last device
// detached and it is about to delete itself. ConnectorEmptying comes first, under the
// connector's lock (so an owner that clears the connector's owner under that lock knows
// every call still to come); the owner must stay until ConnectorEmptied has returned.
class IConnectorOwner {
 public:
  virtual ~IConnectorOwner() = default;
  virtual void ConnectorEmptying(CConnector* /*connector*/) {}
  virtual void ConnectorEmptied(CConnector* connector) = 0;
};

// The connection of a unit that devices are attached to. Each attached device holds a
// reference on its connector (CPNetNode's count), the device none on it: a device
// detaches when it goes, a connector detaches its devices when it goes, and a connector
// deletes itself on its last Release, when its last device has detached (a walk holds
// one more meanwhile). Its unit's tables hold it without a reference: a connector with no
// device lives at count 0, and the unit deletes it directly.
//
// The lock guards the device list and the connector's values, which the unit's
// interface thread writes and the configuration setters change from other threads;
// Notify and SetLinkState hold it over their walk, so no listed device goes away during
// it (a device's destructor detaches under the lock).
class CConnector : public CPNetNode {
 public:
  static constexpr std::int32_t kNeverAnswered = -3;
  static constexpr std::int32_t kRefused = -2;
  static constexpr std::int32_t kNoAnswer = -1;
  static constexpr std::int32_t kLost = 0;
  static constexpr std::int32_t kConnected = 1;

  CConnector() = default;
  // Detaches every device: they release nothing into it any more.
  ~CConnector() override;

  // Under the connector's lock, so that it never races the last device's detach.
  void SetOwner(IConnectorOwner* owner) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    owner_ = owner;
  }
  // Appends the device unless listed and sets its connector and initial Class (1, 0 for
  // a connector of another make).
  CPNetDevice* Attach(CPNetDevice* device);
  // Removes the device, clears its connector and marks it stale. The last device gone
  // (and no walk under way), the owner is told and the connector deletes itself.
  void Detach(CPNetDevice* device);
  // The copy takes the old device's place in the list; the old one is unattached and
  // stale, the copy keeps the Class it copied.
  void ReplaceDevice(CPNetDevice* old, CPNetDevice* copy);
  int DeviceCount() const;
  std::vector<CPNetDevice*> Devices() const;

  // Leaving the connected or never-answered state tells every device: link reset
  // (0x08000000) for -3, lost (0x80000000) otherwise. -1 doubles the retry interval up
  // to 32; any other state sets it back to 2.
  void SetLinkState(std::int32_t state);
  std::int32_t LinkState() const { return linkState_.load(); }
  int RetryInterval() const { return retryInterval_.load(); }
  // Hands a nonzero status word to every attached device, each once, in list order.
  void Notify(std::uint32_t status);

  virtual int DeviceKind() const { return 0; }
  virtual bool IsForeign() const { return false; }
  virtual bool SettingsDiffer() const { return false; }
  // Stores the model text (8-bit, at most 32 characters).
  virtual void SetModel(const std::string& model);

  // Every attached device stale, then the connector itself.
  void MarkStale() override;

  std::string Serial() const;
  void SetSerial(const std::string& serial);  // at most 16 characters
  std::string Model() const;
  std::int32_t Fprio() const { return fprio_.load(); }
  void SetFprio(std::int32_t value) { fprio_ = value; }
  bool Dirty() const { return dirty_.load(); }
  void SetDirty(bool dirty) { dirty_ = dirty; }
  bool NewObjectMark() const { return newObject_.load(); }
  void SetNewObjectMark(bool mark) { newObject_ = mark; }
  std::uint32_t LastService() const { return lastService_.load(); }
  void SetLastService(std::uint32_t tick) { lastService_ = tick; }
  std::recursive_mutex& Lock() const { return lock_; }

 protected:
  void StoreModelText(const std::string& model);
  // Tells the owner that the connector goes.
  void OnLastRelease() override;

 private:
  class Hold;
  // With a Hold: hands the status word to every listed device.
  void Walk(std::uint32_t status);

  mutable std::recursive_mutex lock_;
  std::vector<CPNetDevice*> devices_;
  IConnectorOwner* owner_ = nullptr;
  std::atomic<bool> dirty_{false};
  std::atomic<bool> newObject_{true};
  std::atomic<std::int32_t> linkState_{kNeverAnswered};
  std::atomic<int> retryInterval_{2};
  std::atomic<std::uint32_t> lastService_{0};
  std::atomic<std::int32_t> fprio_{10};
  std::string serial_;
  std::string model_;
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
