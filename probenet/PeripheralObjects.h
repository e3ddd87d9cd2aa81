// The peripheral objects through which clients see the units: IOPeripherial for the
// input/output units (I), LMPeripherial for the line interface units (P) and
// SMPeripherial for the probe interface and sensor module units (V, W, B). Each holds a
// reference to its unit and reads it live; each answers its own interface,
// IPNetPeripherial and ISupportErrorInfo.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

namespace zem::pnet {

class CPNetUnitCore;

// The peripheral object of the unit's kind, as interface iid. E_NOINTERFACE for a unit
// kind without one, or an interface its object does not answer.
HRESULT CreatePeripheral(CPNetUnitCore* unit, const IID& iid, void** out);

// The EnumIOPeripherial object (no members).
HRESULT CreateEnumIOPeripherial(const IID& iid, void** out);

}  // namespace zem::pnet
