// The type library ZEMINITLib of the zeminit program with its six coclasses, and their
// registration with the program's AppID. Watchdog, ZemTime and PowerSupply have class
// objects so far.
#pragma once

#include "platform/com/TypeLib.h"

namespace zem::supervisor {

const zem::com::TypeLibInfo& ZeminitTypeLibrary();
// Registers the classes as local servers of the running program and writes the AppID
// keys; unregistration removes both. The registration's result.
HRESULT RegisterZeminit();
HRESULT UnregisterZeminit();

}  // namespace zem::supervisor
