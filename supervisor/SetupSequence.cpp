/*
 * Drives the set-up steps through a SetupStepSet and turns each result into a log line.
 * RunSetupSequence loops: RunStep makes the call and logs it, then the loop decides whether to
 * stop, and NextStep gives the successor. Step numbers are not the running order, since 14 comes
 * between 11 and 12. A negative result ends the run at once, without the teardown steps.
 */
#include "supervisor/SetupSequence.h"

#include "platform/log/Log.h"
#include "supervisor/SupervisorLog.h"

namespace zem::supervisor {

namespace {

constexpr std::int32_t kDownRequestBits = 0xE000;

// Runs one step and writes its summary or its critical line; the step's result.
int RunStep(SetupStepSet& steps, std::uint16_t step) {
  int r = 0;
  switch (step) {
    case kStepVersionList:
      if ((r = steps.WriteVersionList()) < 0) Log(LOG_PRI_CRIT, "Checking files version error.");
      else Log(LOG_PRI_INFO, "Checked version for %d file(s).", r);
      return r;
    // Two operations in one step: the deletions come first so that they cannot remove what is
    // written next. If they fail, nothing is written, and on success the step's result is the
    // count of written keys alone.
    case kStepRegistry:
      if ((r = steps.RemoveRegistrySettings(0)) < 0) {
        Log(LOG_PRI_CRIT, "Delete system registry error.");
        return r;
      }
      Log(LOG_PRI_INFO, "%d system registry keys deleted", r);
      if ((r = steps.ApplyRegistrySettings()) < 0) Log(LOG_PRI_CRIT, "Update system registry error.");
      else Log(LOG_PRI_INFO, "Updated %d key(s) in system registry.", r);
      return r;
    case kStepCopyFiles:
      if ((r = steps.CopyFiles()) < 0) Log(LOG_PRI_CRIT, "Copy files error.");
      else Log(LOG_PRI_INFO, "%d file(s) copied.", r);
      return r;
    case kStepLoadDrivers:
      if ((r = steps.LoadDrivers()) < 0) Log(LOG_PRI_CRIT, "Load drivers error.");
      else Log(LOG_PRI_INFO, "%d driver(s) loaded", r);
      return r;
    case kStepRegisterCom:
      if ((r = steps.RegisterComServers(true)) < 0) Log(LOG_PRI_CRIT, "Registering COM servers error.");
      else Log(LOG_PRI_INFO, "%d COM server(s) registered.", r);
      return r;
    case kStepRunList:
      if ((r = steps.WriteServiceRunList()) < 0) Log(LOG_PRI_CRIT, "Writing list of COM servers to run error.");
      else Log(LOG_PRI_INFO, "%d COM server(s) to run in System Registry.", r);
      return r;
    case kStepStopList:
      if ((r = steps.WriteServiceStopList()) < 0) Log(LOG_PRI_CRIT, "Writing list of COM servers to close error.");
      else Log(LOG_PRI_INFO, "%d COM server(s) to close in System Registry.", r);
      return r;
    case kStepUpdateDatabase:
      if ((r = steps.UpdateDatabases()) < 0) Log(LOG_PRI_CRIT, "Update database error.");
      else Log(LOG_PRI_INFO, "Database updated. %d scripts(s).", r);
      return r;
    case kStepCheckDatabase:
      if ((r = steps.CheckDatabaseVersions()) < 0) Log(LOG_PRI_CRIT, "Checking database version error.");
      else Log(LOG_PRI_INFO, "Version checked for database. %d record(s).", r);
      return r;
    case kStepGlobalInfo:
      if ((r = steps.SaveGlobalInfo()) < 0) Log(LOG_PRI_CRIT, "Checking global info error.");
      else Log(LOG_PRI_INFO, " %d global information(s) saved in system registry.", r);
      return r;
    case kStepApplications:
      r = steps.StartApplications();
      // Must stand before the general test, as this code is negative too and would get the
      // critical line.
      if (r == kErrStartWatchdogExpired) return r;  // the caller logs the client that ran out
      if (r < 0) Log(LOG_PRI_CRIT, "Run processes error.");
      else Log(LOG_PRI_INFO, "%d processes was running.", r);
      return r;
    case kStepUnregisterCom:
      if ((r = steps.RegisterComServers(false)) < 0) Log(LOG_PRI_CRIT, "Unregistering COM servers error.");
      else Log(LOG_PRI_INFO, "%d COM servers unregistered.", r);
      return r;
    case kStepUnloadDrivers:
      if ((r = steps.UnloadDrivers()) < 0) Log(LOG_PRI_CRIT, "Unload drivers error.");
      else Log(LOG_PRI_INFO, "%d drivers unloaded", r);
      return r;
    case kStepRemovePostSettings:
      if ((r = steps.RemoveRegistrySettings(1)) < 0) Log(LOG_PRI_CRIT, "Delete system registry error.");
      else Log(LOG_PRI_INFO, "%d system registry keys deleted", r);
      return r;
    default:
      return 1;
  }
}

// The step after this one; 0 after the last (13).
std::uint16_t NextStep(std::uint16_t step) {
  switch (step) {
    case kStepApplications: return kStepUnregisterCom;
    case kStepUnregisterCom: return kStepUnloadDrivers;
    case kStepUnloadDrivers: return kStepRemovePostSettings;
    case kStepRemovePostSettings: return 0;
    default: return static_cast<std::uint16_t>(step + 1);
  }
}

}  // namespace

int RunSetupSequence(SetupStepSet& steps, const SupervisorStatus& status, std::uint32_t first, std::uint32_t last) {
  std::uint16_t step = static_cast<std::uint16_t>(first & 0xFFFF);
  const std::uint16_t lastStep = static_cast<std::uint16_t>(last & 0xFFFF);
  // Values are cut to 16 bits before this test, so 0x10001 starts at step 1.
  if (step < kStepVersionList || step > kStepUnregisterCom) return 1;
  while (step != 0) {
    const int result = RunStep(steps, step);
    if (result < 0) return result;
    // Compared for equality, not order, because the numbers do not rise along the path: first 1
    // and last 12 runs 1 to 11, 14, 12. A last step that the path does not meet, such as first 12
    // and last 14, lets the run go on to step 13.
    if (step == lastStep) return 1;
    // Steps 14 and 12 begin a teardown, which runs to its last step.
    if (step <= kStepApplications && (status.ResetSourceCode() & kDownRequestBits) != 0) return 1;
    step = NextStep(step);
  }
  return 1;
}

}  // namespace zem::supervisor
