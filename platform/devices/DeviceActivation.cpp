/*
 * Keeps a process-wide table of activated drivers, guarded by one mutex. Activation checks the
 * registry key and library file before it takes the lock and records the key under a free handle,
 * which the other two functions then end or look up.
 */
#include "platform/devices/DeviceActivation.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "platform/os/Paths.h"

namespace zem::devices {

namespace {

std::mutex& ActiveLock() {
  static std::mutex lock;
  return lock;
}

// Handle → the driver key it was activated from.
std::map<DeviceHandle, std::string>& ActiveDevices() {
  static std::map<DeviceHandle, std::string> devices;
  return devices;
}

}  // namespace

DeviceHandle ActivateDeviceByKey(zem::os::Hive root, std::string_view driverKey) {
  zem::os::RegKey driver;
  std::string dll;
  if (driverKey.empty() || zem::os::RegKey(root).Open(driverKey, driver) != ERROR_SUCCESS ||
      driver.GetString("Dll", dll) != ERROR_SUCCESS)
    return 0;
  const std::optional<std::filesystem::path> file = zem::os::MapLibraryPathInsideRoot(dll);
  std::error_code ec;
  // The error_code overload reports a file system error as false instead of throwing.
  if (!file || !std::filesystem::is_regular_file(*file, ec)) return 0;
  std::lock_guard guard(ActiveLock());
  auto& devices = ActiveDevices();
  // Starts at 1 because 0 means failure; with 1 and 3 in use, the new handle is 2. Search and
  // insertion share one lock, so two threads cannot pick the same number.
  DeviceHandle handle = 1;
  while (devices.count(handle) != 0) ++handle;
  devices.emplace(handle, std::string(driverKey));
  return handle;
}

bool DeactivateDevice(DeviceHandle handle) {
  std::lock_guard guard(ActiveLock());
  return ActiveDevices().erase(handle) == 1;
}

std::string ActiveDeviceKey(DeviceHandle handle) {
  std::lock_guard guard(ActiveLock());
  const auto found = ActiveDevices().find(handle);
  // The key is copied while the lock is still held.
  return found == ActiveDevices().end() ? std::string() : found->second;
}

}  // namespace zem::devices
