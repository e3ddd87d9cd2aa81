// The CLSID of a ProgID and the IID of an interface named in the class's type library,
// as the host needs them to create a module from a Run-list entry.
#pragma once

#include "platform/com/Guid.h"

// Both outputs are zeroed first. Steps: CLSID from the ProgID; the type library named by
// the default value of HKEY_CLASSES_ROOT "CLSID\{clsid}\TypeLib", loaded as version 1.0
// with the neutral locale; the first type of that library with the name (ASCII case
// ignored); its IID from the type attributes. The standard interfaces are found by name in
// every library, so "IDispatch" (the name of a Run-list entry without a colon) gives
// IID_IDispatch for any registered module that has a type library.
// A local server's library is its program, which no other process can load: for a
// registered local server the interface is then found by name among those its
// registration lists under "Interface\{iid}" with this library.
// Results: 0 success; -1 ProgID not registered; -2 no type library key; -3 library not
// loadable; -4 name not found in the library; -5 no type attributes. On -2 to -5 the
// CLSID output keeps the class found.
int LookupInterfaceIid(const char* progId, const char* interfaceName, CLSID* clsid, IID* iid);
