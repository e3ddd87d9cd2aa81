#include "platform/devices/DeviceActivation.h"

#include <filesystem>
#include <optional>
#include <string>

#include "platform/os/Paths.h"
#include "platform/os/Registry.h"

namespace zem::devices {

namespace {

using zem::os::Hive;
using zem::os::RegKey;

std::string ActiveRecordPath(DeviceHandle handle) {
  return std::string(kActiveDevicesKey) + "\\" + std::to_string(handle);
}

}  // namespace

DeviceHandle ActivateDeviceByKey(std::string_view driverKey) {
  RegKey driver;
  std::string dll;
  if (driverKey.empty() || RegKey::Open(Hive::LocalMachine, driverKey, driver) != ERROR_SUCCESS ||
      driver.GetString("Dll", dll) != ERROR_SUCCESS)
    return 0;
  const std::optional<std::filesystem::path> file = zem::os::MapLibraryPath(dll);
  std::error_code ec;
  if (!file || !std::filesystem::is_regular_file(*file, ec)) return 0;

  RegKey probe;
  DeviceHandle handle = 1;
  while (RegKey::Open(Hive::LocalMachine, ActiveRecordPath(handle), probe) == ERROR_SUCCESS) ++handle;
  RegKey record;
  bool created = false;
  if (RegKey::Create(Hive::LocalMachine, ActiveRecordPath(handle), record, &created) != ERROR_SUCCESS || !created ||
      record.SetString("Key", driverKey) != ERROR_SUCCESS || record.SetString("Dll", dll) != ERROR_SUCCESS)
    return 0;
  return handle;
}

bool DeactivateDevice(DeviceHandle handle) {
  if (handle == 0) return false;
  return RegKey(Hive::LocalMachine).DeleteKey(ActiveRecordPath(handle)) == ERROR_SUCCESS;
}

}  // namespace zem::devices
