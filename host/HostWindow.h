// The host's window procedure: what the registered messages of the system do to the host.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "host/HostContext.h"
#include "platform/os/WindowMessages.h"

namespace zem::host {

// The window class of the host (one host per installation).
inline constexpr const char* kHostWindowClass = "ZEM_APP";

// Device notices handed to the LOG storage supervision.
inline constexpr std::uint32_t DBT_DEVICEARRIVAL = 0x8000;
inline constexpr std::uint32_t DBT_DEVICEREMOVECOMPLETE = 0x8004;
inline constexpr std::uint32_t DBT_DEVTYP_PORT = 3;

// The registered message numbers the host handles.
struct HostMessages {
  UINT down = 0;        // "ZEMDownMessage"
  UINT power = 0;       // "WM_POWER_NOTIFY"
  UINT systemInfo = 0;  // "WM_SYSTEM_INFO": registered, not otherwise used
  static HostMessages Register();
};

// "ZEMDownMessage": a shutdown request unless the host state is still 0.
// "WM_POWER_NOTIFY": the power and battery alarms by lParam. Anything else: nothing.
// Senders of other users never get here (the window layer drops them).
void HostWindowProc(HostContext& host, const HostMessages& messages, const zem::os::WindowMessage& message);

// A device arrival or removal: for a port device, handed to the LOG storage supervision
// with its name after `delayMs` (250 ms on the console, so the device is ready); other
// events and device types are ignored. True when it was handed on.
bool HostDeviceChange(HostContext& host, std::uint32_t event, std::uint32_t deviceType, const std::string& name,
                      std::uint32_t delayMs = 250);

// The port name under which a storage card's notice reaches the LOG storage
// supervision (which takes only names beginning with "DSK").
std::string CardDeviceName(const std::string& cardFolder);

// Card notices of the storage monitor, handed from its thread to the main thread: Push
// from any thread; the main thread polls Fd() for input and takes them with Take().
class DeviceNotices {
 public:
  DeviceNotices();
  ~DeviceNotices();
  DeviceNotices(const DeviceNotices&) = delete;
  DeviceNotices& operator=(const DeviceNotices&) = delete;

  int Fd() const { return fd_; }
  void Push(std::uint32_t event, std::string cardFolder);
  // The notices queued so far, oldest first.
  std::deque<std::pair<std::uint32_t, std::string>> Take();

 private:
  int fd_;
  std::mutex lock_;
  std::deque<std::pair<std::uint32_t, std::string>> queue_;
};

}  // namespace zem::host
