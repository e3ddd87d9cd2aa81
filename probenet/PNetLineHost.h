// What a line's worker asks of the probe network host: registering the unit that
// answered at an address, and the begin and end of a discovery. The host object
// implements it; tests use a recording double.
#pragma once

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
  // flag 0: a line's discovery (the host marks its units stale when none runs yet).
  virtual void DiscoveryBegin(int flag) = 0;
  // mode 0, sweep 1 at the end of a line's walk: units that did not answer are removed.
  virtual void DiscoveryEnd(int mode, int sweep) = 0;
};

}  // namespace zem::pnet
