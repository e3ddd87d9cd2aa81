// The supervisor window's procedure: registered messages and keys from other processes
// become a pending system-down request or a status change; WM_CREATE starts the hardware
// watchdog and takes the instance mutex.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/AppWindowClass.h"
#include "platform/os/NamedMutex.h"
#include "supervisor/HardwareWatchdog.h"
#include "supervisor/ResetSource.h"

namespace zem::supervisor {

inline constexpr const char* kWindowClass = "zeminit";        // string resource 100
inline constexpr const char* kWindowCaption = "ZEM System Init";  // string resource 101
inline constexpr const char* kInstanceMutex = "ZEMINIT_MUTEX";
inline constexpr LPARAM kDownParam = 0x444F574E;  // 'DOWN'
inline constexpr LPARAM kStopParam = 0x53544F50;  // 'STOP'

struct SupervisorMessages {
  UINT powerNotify = 0;   // "WM_POWER_NOTIFY"
  UINT systemInfo = 0;    // "WM_SYSTEM_INFO"
  UINT down = 0;          // "ZEMDownMessage"
  UINT initDown = 0;      // "ZEMInitDownMessage"
  UINT diskFailure = 0;   // "ZEM_DISK_FAILURE"
  static SupervisorMessages Register();
};

// The System object's part in the debug keys: its events and Reset.
class SystemObject {
 public:
  virtual ~SystemObject() = default;
  virtual void FireSystemDown(std::uint32_t resetSource) = 0;
  virtual void FireNewPowerStatus(std::uint32_t status) = 0;
  virtual void FireNewUpsStatus(std::uint32_t status) = 0;
  virtual void FireNewUpdateStatus(std::uint32_t status) = 0;
  virtual long Reset(int command) = 0;
};

class SupervisorWindow {
 public:
  SupervisorWindow(SupervisorStatus& status, SupervisorMessages messages, CWdtSelector* wdt)
      : status_(status), messages_(messages), wdt_(wdt) {}

  // Until the System object exists (null), events are not fired and Reset not called.
  void SetSystemObject(SystemObject* system) { system_ = system; }
  // Called at WM_DESTROY (the hardware watchdog driver goes, the quit message is posted).
  void SetOnDestroy(std::function<void()> onDestroy) { onDestroy_ = std::move(onDestroy); }
  const std::string& VersionLabel() const { return versionLabel_; }

  LRESULT Procedure(zem::AppWindow& window, const zem::os::WindowMessage& message);

 private:
  void OnCreate();
  void OnKey(std::uint8_t key);
  void LogSender(const char* what, const zem::os::WindowMessage& message);

  SupervisorStatus& status_;
  SupervisorMessages messages_;
  CWdtSelector* wdt_;
  SystemObject* system_ = nullptr;
  std::function<void()> onDestroy_;
  std::unique_ptr<zem::os::NamedMutex> instanceMutex_;
  std::string versionLabel_ = "ver ?.?.?.?";
};

// "ver " and the FileVersion when it has fewer than 20 characters, else "ver ?.?.?.?".
std::string VersionLabelFor(const char* fileVersion);

}  // namespace zem::supervisor
