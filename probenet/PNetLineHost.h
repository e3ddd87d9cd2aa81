// What a line's worker asks of the probe network host: registering the unit that
// answered at an address, and the begin and end of a discovery; and what a unit asks of
// it: registering a device it identified or a channel device, and firing a unit's event.
// The host object implements it; tests use a recording double.
#pragma once

#include <cstdint>
#include <string>

#include "probenet/PNetDevice.h"

namespace zem::pnet {

class CPNetInterface;
class CPNetUnitCore;

class IPNetLineHost {
 public:
  virtual ~IPNetLineHost() = default;
  // The unit at the address (two characters) on the line, made or kept by the host and
  // in the line's unit list, with a reference for the caller; nullptr when the host has
  // none for it.
  virtual CPNetUnitCore* RegisterUnit(const char* address, CPNetInterface* line) = 0;
  // flag 0: a line's discovery (the host marks its units stale when none runs yet);
  // flag 1: a unit's forced find on its connectors (DiscoveryEnd with mode 1).
  virtual void DiscoveryBegin(int flag) = 0;
  // mode 0, sweep 1 at the end of a line's walk: units that did not answer are removed.
  virtual void DiscoveryEnd(int mode, int sweep) = 0;
  // A device the unit identified (product probe, sensor, density meter or line-leak
  // sensor of the probe or sensor kind subKind), registered as the configuration
  // registers it: true when the host holds it now. A host without device maps has none.
  virtual bool RegisterUnitDevice(CPNetUnitCore* /*unit*/, DeviceKind /*kind*/, std::uint32_t /*pnetId*/,
                                  int /*subKind*/, const std::string& /*serial*/) {
    return false;
  }
  // The input (kInput) or output (kOutput) device of an input/output unit's channel, made
  // or kept by the host, with a reference for the caller; nullptr when the host has none.
  virtual CPNetDeviceNode* RegisterChannelDevice(CPNetUnitCore* /*unit*/, DeviceKind /*kind*/,
                                                 std::uint32_t /*pnetId*/) {
    return nullptr;
  }
  // Takes a channel device out of the host (the caller's reference stays the caller's).
  virtual void UnregisterChannelDevice(DeviceKind /*kind*/, CPNetDeviceNode* /*device*/) {}
  // Fires _IPNetHostEvents member dispid for a unit (onDataLIM) to every sink.
  virtual void FireUnitEvent(DISPID /*dispid*/, std::int32_t /*first*/, std::int32_t /*second*/) {}
};

}  // namespace zem::pnet
