// Device drivers activated by their registry key, as the console's set-up loads them. No
// kernel module is loaded here: an activation checks that the driver's key exists under
// HKEY_LOCAL_MACHINE and that the library its "Dll" value names exists below the root
// (a "X.dll" name is the file "X.so"), then records the device under
// "Drivers\Active\<handle>" (values "Key" and "Dll") and hands out the handle.
// Deactivation removes that record; a handle that has none is refused.
#pragma once

#include <cstdint>
#include <string_view>

namespace zem::devices {

using DeviceHandle = std::uintptr_t;

inline constexpr const char* kActiveDevicesKey = "Drivers\\Active";

// The new device's handle (1, 2, ...: the lowest number without a record), or 0 when the
// key, its "Dll" value or that file is missing, or the record cannot be written.
DeviceHandle ActivateDeviceByKey(std::string_view driverKey);

// True when the handle's record existed and was removed.
bool DeactivateDevice(DeviceHandle handle);

}  // namespace zem::devices
