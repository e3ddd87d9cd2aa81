// LoadDrivers and UnloadDrivers over the platform's device activation.
#include "platform/devices/DeviceActivation.h"
#include "platform/log/Log.h"
#include "supervisor/SetupSteps.h"
#include "supervisor/SupervisorLog.h"

namespace zem::supervisor {

// Returns the number of drivers loaded, or the first error code. Drivers activated before a
// failure stay active, with their handles kept in the list.
int LoadDrivers(const DatabaseCare& care, std::vector<DriverEntry>& drivers) {
  int count = 0;
  for (DriverEntry& driver : drivers) {
    care.Show(kShowLoadDriver, driver.file.c_str());
    ++count;
    // data refers to the driver's own strings, so the table is valid only while this entry is in
    // hand.
    const struct {
      const char* name;
      char type;
      const std::string& data;
    } values[] = {{"Dll", 'S', driver.file}, {"Prefix", 'S', driver.prefix}, {"Index", 'D', driver.index},
                  {"Order", 'D', driver.order}};
    for (const auto& v : values) {
      // An empty value is not written, so whatever the registry already holds under that name
      // stays.
      if (v.data.empty()) continue;
      const int written = WriteRegistrySetting(care, driver.regKey, v.name, v.type, v.data);
      if (written < 0) return written;
    }
    // The registry has to be complete before activation, which is given nothing but the root and
    // the key.
    const int applied = ApplyRegistrySettings(care, driver.keys, 0);
    if (applied < 0) return applied;
    zem::os::Hive root = zem::os::Hive::LocalMachine;
    const std::string key = SplitRegistryRoot(driver.regKey, root);
    const zem::devices::DeviceHandle handle = zem::devices::ActivateDeviceByKey(root, key);
    if (handle == 0) {
      Log(LOG_PRI_ERR, "Activate driver %s error. Error %x", driver.file.c_str(), static_cast<unsigned>(kErrDriverLoad));
      care.Show(kErrDriverLoad, driver.regKey.c_str());
      return kErrDriverLoad;
    }
    driver.driverHandle = handle;
  }
  return count;
}

// Goes through the list in loading order and stops at the first failure, leaving the later drivers
// loaded and their handles in place.
int UnloadDrivers(const DatabaseCare& care, std::vector<DriverEntry>& drivers) {
  int count = 0;
  for (DriverEntry& driver : drivers) {
    ++count;
    if (!zem::devices::DeactivateDevice(driver.driverHandle)) {
      Log(LOG_PRI_ERR, "Unload driver %s error. Error %x", driver.file.c_str(), static_cast<unsigned>(kErrDriverUnload));
      care.Show(kErrDriverUnload, driver.regKey.c_str());
      return kErrDriverUnload;
    }
    driver.driverHandle = 0;
  }
  return count;
}

}  // namespace zem::supervisor
