// CreatePNetUnit: the unit for an address, as the host registers it. V and W give the
// probe interface unit; the other PNET letters (B, I, P) a unit of the base class
// CPNetUnit until their own classes take its place; any other letter goes to the gauge
// factory, whose answer is returned.
#pragma once

#include "probenet/PNetUnitCore.h"

namespace zem::pnet {

// With one reference for the caller, its host and line set and SetAddress called with
// the second address character; nullptr for an unknown letter or out of memory.
CPNetUnitCore* CreatePNetUnit(const char* address, IPNetLineHost* host, CPNetInterface* line);

// The gauge peers of the pgauge lines; none are made on these lines yet.
CPNetUnitCore* CreateGaugeUnit(const char* address, IPNetLineHost* host, CPNetInterface* line);

}  // namespace zem::pnet
