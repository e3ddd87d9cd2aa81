// The outside device service (printers of the device: count, names, registration, the
// built-in-printer flag). It is not among the console's files; on this platform
// platform/devices/DeviceService.h stands in for the one operation the reports use (the
// console printer's name). The identities are the ones its callers create it by.
#pragma once

#include "platform/com/Guid.h"

inline constexpr CLSID CLSID_DeviceService = zem::com::MakeGuid("{5315F720-F8F7-4C0C-9F63-F94CDAAA8809}");
inline constexpr IID IID_IDeviceService = zem::com::MakeGuid("{BE4E31BF-5C3E-4B70-967C-2B613C0CA759}");
