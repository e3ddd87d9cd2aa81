// Device drivers activated by their registry key, as the console's set-up loads them. No
// kernel module is loaded here: an activation checks that the driver's key exists under
// its root and that the library its "Dll" value names exists below the installation root
// (a "X.dll" name is the file "X.so"), then records the device in this process and hands
// out its handle. Deactivation ends that record; a handle without one is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/Registry.h"

namespace zem::devices {

using DeviceHandle = std::uintptr_t;

// The new device's handle (1, 2, ...: the lowest number without a record), or 0 when the
// key, its "Dll" value or that file is missing.
DeviceHandle ActivateDeviceByKey(zem::os::Hive root, std::string_view driverKey);

// True when the handle's record existed and was ended.
bool DeactivateDevice(DeviceHandle handle);

// The driver key of an active device ("" for a handle without a record).
std::string ActiveDeviceKey(DeviceHandle handle);

}  // namespace zem::devices
