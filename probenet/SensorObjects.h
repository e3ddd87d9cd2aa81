// The client objects of sensors and line-leak sensors: SensorDevice and VLLDSensor hold
// one reference to their device; SensorDeviceData and VLLDData hold the device too and
// one of its channel records, so they outlive the object that made them and, the device
// being a snapshot while they hold it, their values never change.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

namespace zem::pnet {

class CSensorDeviceItem;
class CVlldDevice;

// A new SensorDevice / VLLDSensor object on the device (one more reference), as iid.
HRESULT CreateSensorDeviceObject(CSensorDeviceItem* device, const IID& iid, void** out);
HRESULT CreateVlldSensorObject(CVlldDevice* device, const IID& iid, void** out);

}  // namespace zem::pnet
