/*
 * Chooses between an installed device service and a default one that reads the printer name from
 * the registry afresh on each call.
 */
#include "platform/devices/DeviceService.h"

#include <atomic>

#include "platform/os/Registry.h"

namespace zem::devices {
namespace {

class SettingsDeviceService final : public DeviceService {
 public:
  bool ConsolePrinterName(std::string& name) override {
    name.clear();
    zem::os::RegKey key;
    if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kDeviceSettingsKey, key) != ERROR_SUCCESS) return false;
    // A failed read counts as no printer, whatever it left in name.
    if (key.GetString("ConsolePrinter", name) != ERROR_SUCCESS) name.clear();
    return !name.empty();
  }
};

SettingsDeviceService g_settingsService;
std::atomic<DeviceService*> g_installedService{nullptr};

}  // namespace

DeviceService& CurrentDeviceService() {
  // Loaded once, so the null test and the dereference see the same pointer.
  DeviceService* installed = g_installedService.load();
  return installed ? *installed : g_settingsService;
}

// Only the pointer is kept; the caller must keep the object alive while it is installed.
void SetDeviceService(DeviceService* service) { g_installedService.store(service); }

}  // namespace zem::devices
