// The DensityMeter coclass: the client's view of one density meter. It holds one
// reference to a CDensityDevice, which therefore never changes under it.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

namespace zem::pnet {

class CDensityDevice;

// A new DensityMeter object on the device (which gets one reference), as interface iid.
HRESULT CreateDensityMeter(CDensityDevice* device, const IID& iid, void** out);

}  // namespace zem::pnet
