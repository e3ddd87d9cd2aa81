/*
 * Turns outside events into changes of the host. Registered messages go through HostWindowProc,
 * which requests a shutdown or passes power news to the alarms. Card changes take a longer path:
 * Push queues them and signals an eventfd, the thread polling it drains them with Take, and
 * HostDeviceChange waits before telling the storage supervision.
 */
#include "host/HostWindow.h"

#include <sys/eventfd.h>
#include <unistd.h>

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
  // A failed registration leaves its number at 0, so without this check a zero message could pass
  // for a shutdown request.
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

std::string CardDeviceName(const std::string& cardFolder) { return "DSK:" + cardFolder; }

DeviceNotices::DeviceNotices() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

DeviceNotices::~DeviceNotices() {
  if (fd_ >= 0) close(fd_);
}

void DeviceNotices::Push(std::uint32_t event, std::string cardFolder) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    queue_.emplace_back(event, std::move(cardFolder));
  }
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(fd_, &one, sizeof one);
}

std::deque<std::pair<std::uint32_t, std::string>> DeviceNotices::Take() {
  std::uint64_t count = 0;
  // The counter is cleared before the queue is emptied. A Push in between costs at most one
  // wake-up with nothing to take; the reverse order could leave its notice queued with no signal.
  [[maybe_unused]] const ssize_t n = read(fd_, &count, sizeof count);
  std::lock_guard<std::mutex> guard(lock_);
  return std::exchange(queue_, {});
}

}  // namespace zem::host
