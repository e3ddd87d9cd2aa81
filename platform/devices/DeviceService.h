// The platform's device service (its identities: common/interfaces/DeviceService.h):
// here only the name of the console printer, which a report printed on the console is
// spooled for.
//
// The platform's back end reads the name from the setting "ConsolePrinter" (REG_SZ) under
// HKEY_LOCAL_MACHINE "Software\Brevik\Kelda\Devices"; without it the console has no
// printer. A test installs its own back end (SetDeviceService).
#pragma once

#include <string>

namespace zem::devices {

inline constexpr const char* kDeviceSettingsKey = "Software\\Brevik\\Kelda\\Devices";

class DeviceService {
 public:
  virtual ~DeviceService() = default;
  // The console printer's name; false (name emptied) when the console has none.
  virtual bool ConsolePrinterName(std::string& name) = 0;
};

// The back end in force: the installed one, else the platform's.
DeviceService& CurrentDeviceService();
// Installs a back end for the process (nullptr: the platform's). For tests.
void SetDeviceService(DeviceService* service);

}  // namespace zem::devices
