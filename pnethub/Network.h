// CPNetNetwork: everything the probe network host owns and the registration of it: the
// lines (interfaces, in configuration order), the unit map and the six device maps, all
// ordered by PNetID and each entry holding one reference, the discovery counter, and one
// lock over them. Stale marking before a reload or a discovery and the sweep afterwards
// remove what was not confirmed. onChange and the devices' events go out through the
// firer given at construction, always after the change and with the lock released.
//
// The lines' workers call in (IPNetLineHost: units that answered, discovery begin and
// end), as do the units and devices (IPNetDeviceHost); the host object and the
// configuration reader call the rest.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/HResult.h"
#include "probenet/PNetDevice.h"
#include "probenet/PNetInterface.h"
#include "probenet/PNetLineHost.h"
#include "probenet/PNetUnitCore.h"

namespace zem::pnethub {

using pnet::CPNetDevice;
using pnet::CPNetDeviceNode;
using pnet::CPNetInterface;
using pnet::CPNetUnitCore;
using pnet::DeviceKind;

// The line class of a configuration row: "pgauge" a gauge line; any other protocol (or
// none) a framed line, over UDP when the name begins with the capitals ETH or NET, else
// over the COM port of that name.
enum class LineKind { kCom, kUdp, kGauge };
LineKind LineKindFor(const std::string& name, const std::optional<std::string>& protocol);
// The Kind() of the protocol's lines: 2 pgauge, 1 any other.
int ProtocolKind(const std::optional<std::string>& protocol);

// Makes the line object of a kind (nullptr: no class for it), and the unit of an address
// (pnet::CreatePNetUnit's contract). Tests put their own.
using LineMaker = std::function<CPNetInterface*(LineKind kind, pnet::IPNetLineHost* host)>;
using UnitMaker = std::function<CPNetUnitCore*(const char* address, pnet::IPNetLineHost* host, CPNetInterface* line)>;
struct NetworkMakers {
  LineMaker line;
  UnitMaker unit;
};

using pnet::NodeRef;

class CPNetNetwork final : public pnet::IPNetLineHost, public pnet::IPNetDeviceHost {
 public:
  using EventFirer = std::function<void(DISPID dispid, std::int32_t first, std::int32_t second)>;
  explicit CPNetNetwork(EventFirer fire, NetworkMakers makers = {});
  // ClearAll, then the inputs and outputs.
  ~CPNetNetwork() override;
  CPNetNetwork(const CPNetNetwork&) = delete;
  CPNetNetwork& operator=(const CPNetNetwork&) = delete;

  // ---- lines ----
  // One configuration row: reuses, reopens or replaces the line of that name, or makes
  // a new one; the line that results is confirmed.
  void ConfigureInterface(const std::string& name, int number, const std::optional<std::string>& protocol);
  // A new line opened with the row, appended to the list (nullptr when it has no class
  // or its transport does not open).
  CPNetInterface* RegisterInterface(const pnet::LineConfig& config, const std::optional<std::string>& protocol);
  // Stops and closes the line, takes it from the list and unregisters its units.
  void UnregisterInterface(CPNetInterface* line);
  // The line of that name (confirmedOnly: not stale), with a reference.
  NodeRef<CPNetInterface> FindInterface(const std::string& name, bool confirmedOnly);
  // The lines in list order, each with a reference.
  std::vector<NodeRef<CPNetInterface>> Interfaces();

  // ---- units (IPNetLineHost) ----
  CPNetUnitCore* RegisterUnit(const char* address, CPNetInterface* line) override;
  void DiscoveryBegin(int flag) override;
  void DiscoveryEnd(int mode, int sweep) override;
  bool RegisterUnitDevice(CPNetUnitCore* unit, DeviceKind kind, std::uint32_t pnetId, int subKind,
                          const std::string& serial) override;
  // RegisterInput or RegisterOutput by the kind; UnregisterDevice.
  CPNetDeviceNode* RegisterChannelDevice(CPNetUnitCore* unit, DeviceKind kind, std::uint32_t pnetId) override;
  void UnregisterChannelDevice(DeviceKind kind, CPNetDeviceNode* device) override { UnregisterDevice(kind, device); }
  void FireUnitEvent(DISPID dispid, std::int32_t first, std::int32_t second) override {
    FireEvent(dispid, first, second);
  }
  void UnregisterUnit(CPNetUnitCore* unit) { UnregisterUnit(unit, false); }
  // The unit of the PNetID (confirmedOnly: not stale), with a reference.
  NodeRef<CPNetUnitCore> FindUnitById(std::uint32_t pnetId, bool confirmedOnly);
  // The PNetIDs of the units whose type letter `keep` takes, ascending.
  std::vector<std::uint32_t> UnitIds(const std::function<bool(char letter)>& keep);
  int DiscoveryCount();
  // At the start: walks that a stop cut short count no more.
  void ResetDiscoveries();

  // ---- devices ----
  // Each gives the device (with a reference for the caller) or nullptr.
  NodeRef<CPNetDevice> RegisterProductProbe(CPNetUnitCore* unit, std::uint32_t pnetId, int kind,
                                            const std::string& serial);
  NodeRef<CPNetDevice> RegisterSensor(CPNetUnitCore* unit, std::uint32_t pnetId, int kind, const std::string& serial);
  NodeRef<CPNetDevice> RegisterDensityMeter(CPNetUnitCore* unit, std::uint32_t pnetId, const std::string& serial);
  NodeRef<CPNetDevice> RegisterVlldSensor(CPNetUnitCore* unit, std::uint32_t pnetId, const std::string& serial);
  NodeRef<CPNetDeviceNode> RegisterInput(CPNetUnitCore* unit, std::uint32_t pnetId);
  NodeRef<CPNetDeviceNode> RegisterOutput(CPNetUnitCore* unit, std::uint32_t pnetId);
  // Removes the map entry of the device and drops the host's reference (inputs and
  // outputs also lose their host reference, with an info record).
  void UnregisterDevice(DeviceKind kind, CPNetDeviceNode* device);
  CPNetDeviceNode* StoreDevice(DeviceKind kind, CPNetDeviceNode* device, std::uint32_t pnetId) override;
  bool SwapDevice(DeviceKind kind, CPNetDeviceNode* source, CPNetDeviceNode* copy) override;
  void FireEvent(DISPID dispid, std::int32_t first, std::int32_t second) override;
  // The device of the map with that PNetID, with a reference.
  NodeRef<CPNetDeviceNode> FindDevice(DeviceKind kind, std::uint32_t pnetId);
  std::vector<std::uint32_t> DeviceIds(DeviceKind kind);

  // ---- stale marking and sweeping ----
  void MarkAllStale();
  // Stale lines and units: removed (remove) or confirmed; then the stale devices of the
  // probe, sensor, density and VLLD maps alike, without events.
  void Sweep(bool remove);
  // Drops the probe, density, VLLD and sensor devices, then unregisters every line
  // (and so its units).
  void ClearAll();

 private:
  using DeviceMap = std::map<std::uint32_t, CPNetDeviceNode*>;
  DeviceMap& Map(DeviceKind kind) { return devices_[static_cast<int>(kind)]; }
  // The connector kinds' scheme: an entry whose serial (or probe kind) differs is
  // dropped; a missing device (of the probe or sensor kind subKind) is made, checked by
  // the unit and attached; a new one is announced with onChange(changeObject, PNetID).
  NodeRef<CPNetDevice> RegisterOnConnector(DeviceKind kind, CPNetUnitCore* unit, std::uint32_t pnetId, int subKind,
                                           int deviceCode, const std::string& serial, std::uint32_t changeObject);
  NodeRef<CPNetDeviceNode> RegisterPoint(DeviceKind kind, CPNetUnitCore* unit, std::uint32_t pnetId, const char* what);
  void SweepDevices(bool remove, std::vector<CPNetDeviceNode*>& gone);
  // staleOnly: only a unit still stale when the lock is taken (a sweep's, which works
  // outside the lock, must not remove a unit that a worker confirmed meanwhile).
  void UnregisterUnit(CPNetUnitCore* unit, bool staleOnly);
  // A device taken out of its map: the host no longer updates it (no host, off its
  // connector); then the map's reference goes. Outside the lock.
  static void Retire(CPNetDeviceNode* device);
  static void RetireAll(std::vector<CPNetDeviceNode*>& devices);

  EventFirer fire_;
  LineMaker makeLine_;
  UnitMaker makeUnit_;
  std::recursive_mutex lock_;
  std::vector<CPNetInterface*> lines_;
  std::map<std::uint32_t, CPNetUnitCore*> units_;
  DeviceMap devices_[pnet::kDeviceKinds];
  int discoveries_ = 0;
};

}  // namespace zem::pnethub
