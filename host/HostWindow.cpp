#include "host/HostWindow.h"

#include <chrono>
#include <thread>

#include "host/HostAlarms.h"

namespace zem::host {

HostMessages HostMessages::Register() {
  HostMessages m;
  m.down = RegisterWindowMessage("ZEMDownMessage");
  m.power = RegisterWindowMessage("WM_POWER_NOTIFY");
  m.systemInfo = RegisterWindowMessage("WM_SYSTEM_INFO");
  return m;
}

void HostWindowProc(HostContext& host, const HostMessages& messages, const zem::os::WindowMessage& message) {
  if (message.msg == 0) return;
  if (message.msg == messages.down) {
    if (host.State() != kStateExit) {
      host.SetState(kStateShutdown);
      host.Wake();
    }
  } else if (message.msg == messages.power) {
    host.Alarms().OnPowerNotify(message.lParam);
  }
}

bool HostDeviceChange(HostContext& host, std::uint32_t event, std::uint32_t deviceType, const std::string& name,
                      std::uint32_t delayMs) {
  if (event != DBT_DEVICEARRIVAL && event != DBT_DEVICEREMOVECOMPLETE) return false;
  if (deviceType != DBT_DEVTYP_PORT) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  host.Storage().OnDeviceChange(event, name.c_str());
  return true;
}

}  // namespace zem::host
