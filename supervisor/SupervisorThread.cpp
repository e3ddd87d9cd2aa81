/*
 * Carries the supervisor from the pending database work through set-up and a once-a-second
 * supervision loop to the system down. The parts meet in the reset source of c_.status: whoever
 * wants the system down stores a code there, and Run acts on it only when it next reads it. Each
 * way out of Run goes through Down, which stops the groups, closes the applications, waits for the
 * watchdog clients and stops the ping thread, in that order. The application list belongs to the
 * description, and closing works on snapshots of it.
 */
#include "supervisor/SupervisorThread.h"

#include <optional>

#include "platform/log/Log.h"
#include "platform/os/Clock.h"
#include "platform/os/Registry.h"
#include "platform/os/WindowMessages.h"
#include "supervisor/DatabaseRestore.h"
#include "supervisor/SetupSequence.h"
#include "supervisor/SetupSteps.h"
#include "supervisor/SupervisorLog.h"

namespace zem::supervisor {

namespace {

constexpr std::uint32_t kFirstRoundMs = 120000;
constexpr std::uint32_t kSecondRoundMs = 60000;
constexpr std::uint32_t kThreadsFreeWaitMs = 120000;

// Step 11 over the process manager: the version list written again, then the start.
class ManagerStarter final : public ApplicationStarter {
 public:
  ManagerStarter(ProcessManager& manager, const InitDescription& description)
      : manager_(manager), description_(description) {}
  void RefreshVersionList() override { WriteVersionList(description_.versionChecks()); }
  int StartApplications(std::vector<ApplicationEntry>& applications) override {
    return manager_.StartApplications(applications);
  }

 private:
  ProcessManager& manager_;
  const InitDescription& description_;
};

}  // namespace

// A value above 600000 is rejected, not clamped: 600001 gives the default of 30000. 0 is accepted
// and means that Down does not wait for watchdog clients.
std::uint32_t DownWaitMsSetting() {
  zem::os::RegKey key;
  DWORD value = 0;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kSupervisorSettingsKey, key) == ERROR_SUCCESS &&
      key.GetDword("DownWaitMs", value) == ERROR_SUCCESS && value <= 600000)
    return value;
  return kDefaultDownWaitMs;
}

// Run asks this during set-up and in each pass. A code that falls to the default does not end the
// loop, so a new code meant to take the system down has to be listed here.
bool IsDownRequest(std::int32_t code) {
  switch (code) {
    case kDownMessage:
    case kDownByClose:
    case kDownForUpdate:
    case kDownColdStart:
    case kDownArchive:
    case kRestartByPos:
    case kDownRestore:
    case kPowerOffByPos:
    case kPowerOffByUser:
    case kDiskFailure:
    case kWatchdogTimeout:
    case kPowerFailTimeout:
    case kBatteryError:
    case kInternalError:
      return true;
    default:
      return false;
  }
}

std::int32_t SupervisorThread::Run() {
  if (c_.database) {
    ColdStart(*c_.database);
    RestoreDatabase(*c_.database);
  }
  // Until the full start-up sequence joins, a root without time files runs without the
  // continuous time (its clients then get 0x80040101) instead of failing the start.
  if (c_.time) {
    if (const std::int32_t loaded = c_.time->Load(); loaded != kTimeDone)
      Log(LOG_PRI_ERR, "Continuous time not loaded (%x).", static_cast<unsigned>(loaded));
  }
  const int loaded = LoadInitXml(c_.description, c_.initXmlPath, c_.show);
  if (loaded < 0) {
    Log(LOG_PRI_ERR, "Installation description %s not loaded (%x).", c_.initXmlPath.c_str(), static_cast<unsigned>(loaded));
    c_.status.SetResetSource(kInternalError);
    return Down(c_.status.ResetSourceCode());
  }
  if (const GlobalSection* global = c_.description.firstGlobal()) {
    if (c_.power) c_.power->Configure(*global);
    // Without a GLOBAL section the supervision is never configured, and this flag then keeps the
    // loop from calling PowerCheck.
    powerChecked_ = c_.power != nullptr;
    // The setting is in minutes and the loop counts passes of about a second: 5 gives 300 passes.
    correctionPeriod_ = global->timeCorrectionPeriod * 60;
    if (correctionPeriod_ == 0) {
      Log(LOG_PRI_WARNING, "Time correction feature is disabled.");
    } else {
      correctionCountdown_ = correctionPeriod_;
      Log(LOG_PRI_INFO, "Time has been synchronized every %d sec", correctionPeriod_);
    }
  }
  // Declared before the steps, which get a pointer to it, so that it is destroyed after them.
  // Without a process manager it stays empty and the second sequence ends at kStepGlobalInfo.
  std::optional<ManagerStarter> starter;
  if (c_.processes) starter.emplace(*c_.processes, c_.description);
  DescriptionSteps steps(c_.description, Care(), starter ? &*starter : nullptr);
  int setup = RunSetupSequence(steps, c_.status, kStepVersionList, kStepLoadDrivers);
  // A down request that arrived during the first sequence skips the second one. The result is
  // still not negative then, so the request is handled below with the teardown steps, unlike a
  // failed step.
  if (setup >= 0 && !IsDownRequest(c_.status.ResetSourceCode()))
    setup = RunSetupSequence(steps, c_.status, kStepRegisterCom, starter ? kStepApplications : kStepGlobalInfo);
  if (setup < 0) {
    // A failed start goes down without the teardown steps: they undo a start that ran.
    Log(LOG_PRI_ERR, "Set-up of the installation description failed (%x).", static_cast<unsigned>(setup));
    c_.status.SetResetSource(kInternalError);
    return Down(c_.status.ResetSourceCode(), false);
  }
  if (IsDownRequest(c_.status.ResetSourceCode())) return Down(c_.status.ResetSourceCode());
  if (c_.pinger.StartWdtThread() != 1) {
    c_.status.SetResetSource(kInternalError);
    return Down(c_.status.ResetSourceCode());
  }
  Log(LOG_PRI_INFO, "System is running.");
  c_.show.Show(1);
  if (c_.groups) c_.groups->SetRunning(true);
  for (;;) {
    // The sleep comes on top of the pass's own work, so a pass lasts somewhat more than a second,
    // and a request waits up to that long.
    zem::os::SleepMs(1000);
    // A negative respawn result first leads to a restart of the applications; only when that fails
    // too is the system taken down. The code is read at the end of the pass, so an error set here
    // counts in the same pass.
    if (c_.processes && c_.processes->RespawnApplications(c_.description.applicationsForUpdate()) < 0 &&
        !RestartApplications())
      c_.status.SetResetSource(kInternalError);
    c_.watchdog.HandleExpiry();
    SuperviseTimeAndPower();
    const std::int32_t code = c_.status.ResetSourceCode();
    if (IsDownRequest(code)) return Down(code);
  }
}

void SupervisorThread::SuperviseTimeAndPower() {
  if (c_.time && correctionPeriod_ != 0) {
    // The countdown is tested before it is lowered: from 60, sixty passes bring it to 0, and the
    // next one corrects the time and reloads it.
    if (correctionCountdown_ <= 0) {
      correctionCountdown_ = correctionPeriod_;
      if (c_.time->TimeSynchronizer() != kTimeDone) c_.status.SetResetSource(kInternalError);
    } else {
      --correctionCountdown_;
    }
  }
  if (!powerChecked_) return;
  switch (c_.power->PowerCheck(c_.power->StartsWithoutUps(), true)) {
    case kPowerGood:
    case kPowerStartWithoutBattery:
    case kPowerChargeBattery:
    case kPowerAllWell:
      break;
    case kPowerNoBattery:
      c_.status.SetResetSource(kBatteryError);
      break;
    // Any result not named above counts as a power failure, so a new harmless result needs its own
    // case.
    default:
      c_.status.SetResetSource(kPowerFailTimeout);
      break;
  }
}

// Returns a reference that the set-up steps work with, which is why the fallback is a member and
// not a local.
const DatabaseCare& SupervisorThread::Care() {
  if (c_.database) return *c_.database;
  ownCare_.show = &c_.show;
  ownCare_.status = &c_.status;
  return ownCare_;
}

// Needs a process manager. The first round ends early once nothing runs; the second looks for
// overdue applications once a second and also ends on a negative result. Together they sleep at
// most 120 + 60 seconds.
void SupervisorThread::CloseApplications(std::vector<ApplicationEntry>& applications) {
  ProcessManager& pm = *c_.processes;
  pm.SendCloseToApplications(applications, false);
  for (std::uint32_t waited = 0; pm.CountRunningApplications(applications) > 0 && waited < kFirstRoundMs;
       waited += 1000)
    zem::os::SleepMs(1000);
  pm.SendCloseToApplications(applications, true);
  for (std::uint32_t waited = 0; waited < kSecondRoundMs; waited += 1000) {
    if (pm.TerminateOverdueApplications(applications) < 0 || pm.CountRunningApplications(applications) <= 0) break;
    zem::os::SleepMs(1000);
  }
}

bool SupervisorThread::RestartApplications() {
  Log(LOG_PRI_WARNING, "No board reset here: the supervisor restarts its applications.");
  if (c_.groups) c_.groups->WaitUntilFree(kThreadsFreeWaitMs);
  std::vector<ApplicationEntry>& applications = c_.description.applicationsForUpdate();
  std::vector<ApplicationEntry> closing = c_.processes->Snapshot(applications);
  for (ApplicationEntry& record : closing) record.close = 1;  // all of them, this time
  // No down broadcast here: those that end on it are sent it, or the first round would
  // wait its whole time for them and the second terminate them.
  c_.processes->SendDownToApplications(closing, c_.downMessage);
  CloseApplications(closing);
  // The rounds worked on a copy, so the description's own records must drop the closed processes
  // before the start goes over them.
  c_.processes->ForgetProcesses(applications);
  const int started = c_.processes->StartApplications(applications);
  Log(started < 0 ? LOG_PRI_ERR : LOG_PRI_INFO, "Applications restarted (%d).", started);
  return started >= 0;
}

std::int32_t SupervisorThread::Down(std::int32_t code, bool tearDown) {
  Log(LOG_PRI_INFO, "System down 0x%x.", static_cast<unsigned>(code));
  if (c_.groups) c_.groups->SetRunning(false);
  // The screen tells only a disk failure apart; the exact code goes out in the broadcast below.
  c_.show.Show(code == kDiskFailure ? kDiskFailure : kDownByClose);
  BroadcastMessage(c_.systemInfoMessage, 0, static_cast<LPARAM>(code));
  BroadcastMessage(c_.downMessage, 0, 0);
  if (c_.processes && c_.description.loaded()) {
    if (c_.groups) {
      c_.groups->RequestStop();
      // A time-out is only logged, and the closing goes on.
      if (!c_.groups->WaitUntilFree(kThreadsFreeWaitMs))
        Log(LOG_PRI_WARNING, "A group or restart thread still runs at system down.");
    }
    // The rounds drop records from the list they close, so they close a copy: a thread
    // still running holds records of the description's list.
    std::vector<ApplicationEntry> closing = c_.processes->Snapshot(c_.description.applicationsForUpdate());
    CloseApplications(closing);
  }
  // Waits in whole seconds: a limit of 1500 allows two sleeps, at 0 and at 1000.
  for (std::uint32_t waited = 0; c_.watchdog.systemList().LiveCount() != 0 && waited < c_.downWaitMs; waited += 1000) {
    zem::os::SleepMs(1000);
  }
  if (c_.watchdog.systemList().LiveCount() != 0) Log(LOG_PRI_WARNING, "Watchdog clients left at system down.");
  if (tearDown && c_.description.loaded()) {
    DescriptionSteps steps(c_.description, Care());
    // The results of the teardown are not looked at, so a failing step does not hold up the down.
    RunSetupSequence(steps, c_.status, kStepUnregisterCom, kStepUnregisterCom);
    RunSetupSequence(steps, c_.status, kStepUnloadDrivers, kStepRemovePostSettings);
  }
  // Stopped this late so that the pings go on through the close rounds and the teardown. This is
  // also reached when the ping thread was never started.
  c_.pinger.StopWdtThread();
  if (c_.destroyWindow) c_.destroyWindow();
  return code;
}

}  // namespace zem::supervisor
