/*
 * Turns window messages and key presses into stored states and requests. Procedure does not take
 * the system down itself: it stores a code in status_, and the supervisor thread acts on it at its
 * next pass. Key presses go to OnKey, which changes a status value or calls the System object once
 * one is set. WM_CREATE sets up the version label, the hardware watchdog and the instance mutex,
 * and WM_DESTROY releases the mutex before it calls the owner's callback.
 */
#include "supervisor/SupervisorWindow.h"

#include <cstring>

#include "common/ModuleVersion.h"
#include "platform/com/CallerIdentity.h"
#include "platform/log/Log.h"
#include "supervisor/StatusScreen.h"
#include "supervisor/SupervisorLog.h"

namespace zem::supervisor {

// The identifiers are assigned at run time by name, so that processes registering the same text
// get the same number. They are therefore no constants and cannot be case labels in Procedure.
SupervisorMessages SupervisorMessages::Register() {
  SupervisorMessages m;
  m.powerNotify = RegisterWindowMessage("WM_POWER_NOTIFY");
  m.systemInfo = RegisterWindowMessage("WM_SYSTEM_INFO");
  m.down = RegisterWindowMessage("ZEMDownMessage");
  m.initDown = RegisterWindowMessage("ZEMInitDownMessage");
  m.diskFailure = RegisterWindowMessage("ZEM_DISK_FAILURE");
  return m;
}

// Null, which OnCreate passes when the version could not be loaded, gives the placeholder too. The
// longest text accepted has 19 characters, which makes a label of 23.
std::string VersionLabelFor(const char* fileVersion) {
  if (fileVersion == nullptr || std::strlen(fileVersion) >= 20) return "ver ?.?.?.?";
  return std::string("ver ") + fileVersion;
}

void SupervisorWindow::LogSender(const char* what, const zem::os::WindowMessage& message) {
  if (message.senderPid == 0) return;  // the process itself (a signal or its own call)
  const zem::com::CallerIdentity sender = zem::com::detail::IdentityOf(message.senderPid, 0);
  Log(LOG_PRI_INFO, "%s sent by process %d (%s)", what, static_cast<int>(sender.pid), sender.program.c_str());
}

void SupervisorWindow::OnCreate() {
  zem::ModuleVersion version(nullptr);
  versionLabel_ = VersionLabelFor(SUCCEEDED(version.Load()) ? version.QueryValue(3) : nullptr);
  Screen().SetVersionLabel(versionLabel_);
  Log(LOG_PRI_INFO, "%.63s", versionLabel_.c_str());
  WdtSetSeconds(wdt_, 40);
  bool existed = false;
  instanceMutex_ = zem::os::NamedMutex::Create(kInstanceMutex, true, &existed);
  // A mutex that already exists is only logged; the window is created all the same.
  if (existed) Log(LOG_PRI_ERR, "ERROR. ZEMINIT_MUTEX already existing.");
  status_.keyboard.Clear();
}

// The digits from 1 store a reset source without firing anything, and '0' fires the event with the
// stored one: '3' then '0' reports RESET_SOURCE_UPDATE.
void SupervisorWindow::OnKey(std::uint8_t key) {
  const auto setSource = [&](std::uint32_t value, const char* name) {
    status_.resetSource.Set(value);
    Log(LOG_PRI_INFO, "Reset source = %s = 0x%x", name, value);
  };
  const auto reset = [&](int command, const char* what) {
    if (system_ == nullptr) return;
    Log(LOG_PRI_INFO, "Call Reset(0x%x) = %s", command, what);
    system_->Reset(command);
  };
  switch (key) {
    case '0':
      if (system_ != nullptr) {
        const std::uint32_t source = status_.resetSource.Take();
        Log(LOG_PRI_INFO, "Call EventSystemDown(0x%x)", source);
        system_->FireSystemDown(source);
      }
      break;
    case '1': setSource(RESET_SOURCE_USER, "RESET_SOURCE_USER"); break;
    case '2': setSource(RESET_SOURCE_POWER, "RESET_SOURCE_POWER"); break;
    case '3': setSource(RESET_SOURCE_UPDATE, "RESET_SOURCE_UPDATE"); break;
    case '4': setSource(RESET_SOURCE_COPY_DB, "RESET_SOURCE_COPY_DB"); break;
    case '5': setSource(RESET_SOURCE_WDT, "RESET_SOURCE_WDT"); break;
    case '6': setSource(RESET_SOURCE_BATTERY, "RESET_SOURCE_BATTERY"); break;
    case '7': setSource(RESET_SOURCE_UPS_ERR, "RESET_SOURCE_UPS_ERR"); break;
    case '8': setSource(RESET_SOURCE_ERROR, "RESET_SOURCE_ERROR"); break;
    case '9': setSource(RESET_SOURCE_UNKNOW, "RESET_SOURCE_UNKNOW"); break;
    case 0x74: setSource(RESET_SOURCE_POS, "RESET_SOURCE_POS"); break;
    case 'I': case 'i': case 'O': case 'o': {
      const std::uint32_t value = (key == 'I' || key == 'i') ? EXT_PWR_OK : EXT_PWR_BROKEN;
      status_.externalPower.Set(value);
      Log(LOG_PRI_INFO, "External Power Status = %s = 0x%x", value == EXT_PWR_OK ? "EXT_PWR_OK" : "EXT_PWR_BROKEN", value);
      // The value is stored in either case but taken out again only to be fired, so without a
      // System object it stays in the status.
      if (system_ != nullptr) {
        const std::uint32_t fired = status_.externalPower.Take();
        Log(LOG_PRI_INFO, "Call  NewPowerStatus(0x%x)", fired);
        system_->FireNewPowerStatus(fired);
      }
      break;
    }
    case 'Y': case 'y': case 'U': case 'u': {
      const std::uint32_t value = (key == 'Y' || key == 'y') ? UPS_BATTERY_OK : UPS_NO_BATTERY;
      status_.upsStatus.Set(value);
      Log(LOG_PRI_INFO, "UPS status  = %s = 0x%x", value == UPS_BATTERY_OK ? "UPS_BATTERY_OK" : "UPS_NO_BATTERY", value);
      // Same pattern as the external power: taken only when there is an object to report it to.
      if (system_ != nullptr) {
        const std::uint32_t fired = status_.upsStatus.Take();
        Log(LOG_PRI_INFO, "Call  NewUpsStatus(0x%x)", fired);
        system_->FireNewUpsStatus(fired);
      }
      break;
    }
    case 'P': case 'p':
      if (system_ != nullptr) {
        Log(LOG_PRI_INFO, "Call NewUpdateStatus(0x%x)", 0);
        system_->FireNewUpdateStatus(0);
      }
      break;
    // The log text is the same for commands 2 and 3, and again for 4 and 5; only the number in it
    // tells them apart.
    case 'B': case 'b': reset(2, "restart"); break;
    case 'R': case 'r': reset(3, "restart"); break;
    case 'D': case 'd': reset(4, "power down"); break;
    case 'S': case 's': reset(5, "power down"); break;
    // Needs no System object: it leaves the same request as WM_CLOSE.
    case 'Q': case 'q': status_.SetResetSource(kDownByClose); break;
    default: break;
  }
}

LRESULT SupervisorWindow::Procedure(zem::AppWindow&, const zem::os::WindowMessage& message) {
  const UINT msg = message.msg;
  // The test for 0 keeps an identifier that was not registered from matching message 0.
  if (msg != 0 && msg == messages_.diskFailure) {
    Log(LOG_PRI_INFO, "Received message _WM_DISK_FAILURE");
    LogSender("ZEM_DISK_FAILURE", message);
    status_.SetResetSource(kDiskFailure);
    return 0;
  }
  switch (msg) {
    case WM_CREATE:
      OnCreate();
      return 0;
    case WM_DESTROY:
      instanceMutex_.reset();
      if (onDestroy_) onDestroy_();
      return 0;
    case WM_PAINT:
      Screen().Paint();
      return 0;
    case WM_CLOSE:
      LogSender("WM_CLOSE", message);
      // Closing only records the request. The window stays until the supervisor thread has
      // finished the down and calls its destroyWindow function.
      status_.SetResetSource(kDownByClose);
      return 0;
    case WM_CHAR:
      // Characters go to the keyboard buffer and key presses to OnKey. Both keep only the low 8
      // bits of wParam: 0x141 becomes 0x41.
      status_.keyboard.Put(static_cast<std::uint8_t>(message.wParam));
      return 0;
    case WM_KEYDOWN:
      OnKey(static_cast<std::uint8_t>(message.wParam));
      return 0;
    case WM_TIMER:
      return 0;
    default:
      break;
  }
  if (msg != 0 && msg == messages_.initDown) {
    if (message.lParam == kStopParam) {
      LogSender("ZEMInitDownMessage STOP", message);
      status_.SetResetSource(kStopMessage);
    } else if (message.lParam == kDownParam) {
      LogSender("ZEMInitDownMessage DOWN", message);
      status_.SetResetSource(kDownMessage);
    } else {
      // An unknown parameter is logged and leaves the reset source as it was.
      Log(LOG_PRI_ERR, "Received unrecognized command in _WM_ZEMINIT_CLOSE message");
    }
  }
  return 0;  // the default procedure has nothing to do here
}

}  // namespace zem::supervisor
