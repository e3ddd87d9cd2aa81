// The supervisor thread as it stands until the full start-up and down sequences join:
// carries out a pending cold start and a pending restore, loads the installation
// description, applies it (set-up steps 1 to 4, then 5 to 10: registry, files, drivers,
// COM registration, the host's lists, the database upgrade and checks, the site
// identifier, step 11 the applications), starts the ping thread, shows code 1 and logs
// "System is running.", then once a second runs the respawn pass and the watchdog expiry
// scan and looks for a pending down request. A
// failing step takes the system down as an unloadable description does, without the
// teardown steps. A request gets a short down: "WM_SYSTEM_INFO" with the code and
// "ZEMDownMessage" to every window, the close rounds of the applications, a wait until no
// watchdog client is left (bounded by the setting DownWaitMs), the teardown steps (14,
// then 12 to 13), the ping thread stopped, and the window destroyed. With a time state it
// loads the continuous time first (a failure is logged; the system runs without it) and
// corrects drift every TIME_CORRECTION_PERIOD minutes; with a power supervision it runs
// the power check once a pass, a battery error or a power-fail time-out taking the system
// down.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/os/WindowMessages.h"
#include "supervisor/DatabaseCare.h"
#include "supervisor/ContinuousTime.h"
#include "supervisor/GroupExecutor.h"
#include "supervisor/ProcessManager.h"
#include "supervisor/InitDescription.h"
#include "supervisor/PowerSupervision.h"
#include "supervisor/ResetSource.h"
#include "supervisor/ShowMessage.h"
#include "supervisor/WatchdogService.h"
#include "supervisor/WdtThread.h"

namespace zem::supervisor {

inline constexpr const char* kSupervisorSettingsKey = "Software\\Brevik\\ZEM\\Supervisor";
inline constexpr std::uint32_t kDefaultDownWaitMs = 30000;

// DownWaitMs of the settings key (0..600000), else the default.
std::uint32_t DownWaitMsSetting();

// True for the codes that take the system down while it runs.
bool IsDownRequest(std::int32_t code);

class SupervisorThread {
 public:
  struct Context {
    SupervisorStatus& status;
    WatchdogService& watchdog;
    WdtThread& pinger;
    InitDescription& description;
    ShowMessage& show;
    std::string initXmlPath;                 // a console path
    std::uint32_t downWaitMs = kDefaultDownWaitMs;
    std::function<void()> destroyWindow;     // called once, at the end
    UINT systemInfoMessage = 0;
    UINT downMessage = 0;
    // The watchdog, screen and waits of the set-up and the database work; null: a care
    // with only the screen and the status.
    const DatabaseCare* database = nullptr;
    CTimeZemInit* time = nullptr;        // none: no continuous time
    PowerSupervision* power = nullptr;   // none: no power check
    // The process manager and the group executor; null: step 11 and the application
    // passes do not run (the thread stops at step 10).
    ProcessManager* processes = nullptr;
    GroupExecutor* groups = nullptr;
  };
  explicit SupervisorThread(Context context) : c_(std::move(context)) {}
  // Runs until the down is done; the pending code that ended it.
  std::int32_t Run();

 private:
  // tearDown: the teardown steps (14, then 12 to 13) run before the ping thread stops.
  std::int32_t Down(std::int32_t code, bool tearDown = true);
  // The two close rounds and the termination of overdue applications, on the list.
  void CloseApplications(std::vector<ApplicationEntry>& applications);
  // An application under inspection has ended: with no board reset to restart the
  // system, the supervisor closes and starts its applications again. False when the
  // start failed.
  bool RestartApplications();
  const DatabaseCare& Care();
  // The power check and the time correction of one running pass.
  void SuperviseTimeAndPower();
  Context c_;
  std::int32_t correctionPeriod_ = 0;     // passes; 0: no time correction
  std::int32_t correctionCountdown_ = 1;
  bool powerChecked_ = false;  // a GLOBAL section describes the power supply
  DatabaseCare ownCare_;
};

}  // namespace zem::supervisor
