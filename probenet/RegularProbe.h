// The RegularProbe coclass: the client's view of one product probe. It holds one
// reference to a CProbeDevice, which therefore never changes under it (the device's
// readings go to a fresh copy while the object lives).
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

namespace zem::pnet {

class CProbeDevice;

// A new RegularProbe object on the device (which gets one reference), as interface iid.
HRESULT CreateRegularProbe(CProbeDevice* device, const IID& iid, void** out);

}  // namespace zem::pnet
