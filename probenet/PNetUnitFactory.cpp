/*
 * Picks the unit class by the type letter, then gives the new unit its host, a reference and its
 * address, in that order.
 */
#include "probenet/PNetUnitFactory.h"

#include <new>

#include "probenet/IoUnit.h"
#include "probenet/LimUnit.h"
#include "probenet/PNetUnit.h"
#include "probenet/ProbeUnit.h"
#include "probenet/SensorUnit.h"

namespace zem::pnet {

CPNetUnitCore* CreateGaugeUnit(const char*, IPNetLineHost*, CPNetInterface*) { return nullptr; }

CPNetUnitCore* CreatePNetUnit(const char* address, IPNetLineHost* host, CPNetInterface* line) {
  if (!address) return nullptr;
  CPNetUnitCore* unit = nullptr;
  switch (address[0]) {
    case 'B':
      unit = new (std::nothrow) CPNetSensorInterfaceUnit(address, line);
      break;
    case 'I':
      unit = new (std::nothrow) CPNetIoUnit(address, line);
      break;
    case 'P':
      unit = new (std::nothrow) CPNetLimUnit(address, line);
      break;
    case 'V':
    case 'W':
      unit = new (std::nothrow) CPNetProbeUnit(address, line);
      break;
    default:
      // The result is returned as it comes: host, reference and address are not set here.
      return CreateGaugeUnit(address, host, line);
  }
  if (!unit) return nullptr;
  unit->SetHost(host);
  unit->AddRef();
  // Virtual, and for a CPNetUnit it loads saved state, so it runs on the finished object rather
  // than in a constructor.
  unit->SetAddress(address[1]);
  return unit;
}

}  // namespace zem::pnet
