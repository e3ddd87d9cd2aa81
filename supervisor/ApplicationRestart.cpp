// IVersionInfo::RestartApplication and its thread: one application of the list closed
// and started again behind the screen plate, under the mutex "MutexWinInetSynchro".
#include <cstdio>
#include <cstring>

#include "common/StorageCard.h"
#include "common/WriterRule.h"
#include "platform/log/Log.h"
#include "platform/os/AsciiCase.h"
#include "platform/os/Clock.h"
#include "platform/os/NamedMutex.h"
#include "supervisor/GroupExecutor.h"
#include "supervisor/StatusScreen.h"
#include "supervisor/SupervisorLog.h"
#include "supervisor/SupervisorThread.h"

namespace zem::supervisor {

namespace {

// CommitLimit - Committed_AS of /proc/meminfo in KB, as a positive 32-bit value.
HRESULT AvailableVirtualKb() {
  // The "e" in the mode closes the descriptor on exec, so a program started meanwhile does not
  // inherit it. If the file cannot be opened, both figures stay 0 and the result is 1.
  std::FILE* f = std::fopen("/proc/meminfo", "re");
  long long limit = 0;
  long long committed = 0;
  if (f != nullptr) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      // A line that does not match leaves the variable as it was, so both patterns can be tried on
      // each line.
      std::sscanf(line, "CommitLimit: %lld", &limit);
      std::sscanf(line, "Committed_AS: %lld", &committed);
    }
    std::fclose(f);
  }
  // A limit of 4000000 with 1500000 committed gives 2500000. With more committed than the limit
  // the difference is negative and becomes 1. The upper bound keeps the sign bit clear, so the
  // figure cannot read as a failed HRESULT.
  long long available = limit - committed;
  if (available < 1) available = 1;
  if (available > 0x7FFFFFFF) available = 0x7FFFFFFF;
  return static_cast<HRESULT>(available);
}

// The record taken from the respawn pass for the restart's time.
class RestartClaim {
 public:
  RestartClaim(ProcessManager& manager, ApplicationEntry& record)
      : manager_(manager), record_(record), held_(manager.ClaimForRestart(record)) {}
  ~RestartClaim() {
    // A refused claim must not be released here, or it would free the record while another restart
    // still holds it.
    if (held_) manager_.ReleaseRestart(record_);
  }
  // A copy would release the same claim twice.
  RestartClaim(const RestartClaim&) = delete;
  RestartClaim& operator=(const RestartClaim&) = delete;
  bool held() const { return held_; }

 private:
  ProcessManager& manager_;
  ApplicationEntry& record_;
  bool held_;
};

}  // namespace

// Checks the request and hands the work to RestartThreadBody. The value returned is the memory
// figure taken before the launch; how the restart itself ends shows only in the log.
HRESULT GroupExecutor::RestartApplication(const char* name) {
  const HRESULT memory = AvailableVirtualKb();
  if (!Running()) return E_ACCESSDENIED;
  if (name == nullptr) return E_POINTER;
  if (!zem::AllowWriter("RestartApplication", kSupervisorSettingsKey)) return E_ACCESSDENIED;
  Launch(&GroupExecutor::RestartThreadBody, std::string(name).substr(0, 255));
  return memory;
}

void GroupExecutor::RestartThreadBody(const std::string& name) {
  // Static, so the reference stays valid however long the thread runs. This flag never turns true.
  static const std::atomic<bool> kNoStop{false};
  RestartApplicationThread(name, kNoStop);
}

// Takes three guards in turn: the claim on the record, the thread flag and the named mutex. Only
// then is the application closed and started again. The claim is a local object, so every return
// after it gives the record back.
void GroupExecutor::RestartApplicationThread(const std::string& name, const std::atomic<bool>& stop) {
  debugMessage(1, "Advertisement Start\n\r");
  ApplicationEntry* record = nullptr;
  if (description_.loaded()) {
    for (ApplicationEntry& entry : description_.applicationsForUpdate()) {
      if (zem::os::EqualsIgnoreAsciiCase(entry.file, name)) {
        record = &entry;
        break;
      }
    }
  }
  if (record == nullptr) {
    Log(LOG_PRI_ERR, "Advertisement: application %s to restart not found.", name.c_str());
    return;
  }
  const RestartClaim claim(manager_, *record);
  if (!claim.held()) {
    Log(LOG_PRI_ERR, "Advertisement: application %s is being started again already.", name.c_str());
    return;
  }
  std::unique_ptr<zem::os::NamedMutex> mutex = zem::os::NamedMutex::Create(kRestartMutexName);
  if (!mutex) {
    debugMessage(1, "Advertisement: Mutex creation error\n\r");
    Log(LOG_PRI_ERR, "Advertisement: Mutex creation error 0x%lX", static_cast<unsigned long>(errno));
    return;
  }
  debugMessage(1, "Advertisement: Mutex created\n\r");
  std::uint32_t found = 0;
  // Only a change from 0 lets this thread in. On failure the exchange stores the flag's present
  // value in found, which the log line then prints.
  if (!threadExistingFlag_.compare_exchange_strong(found, kRestartThreadMark)) {
    debugMessage(1, "Advertisement break\n\r");
    Log(LOG_PRI_ERR, "Advertisement break (thread 0x%lX is running).", static_cast<unsigned long>(found));
    return;
  }
  const zem::os::MutexWait owned = mutex->Wait(settings_.restartMutexWaitMs);
  // Abandoned also means ownership: the previous holder ended without releasing the mutex. After
  // any other result the mutex is not ours, so it is dropped without Release and the flag goes
  // back to 0 for the next restart.
  if (owned != zem::os::MutexWait::Acquired && owned != zem::os::MutexWait::Abandoned) {
    mutex.reset();
    found = kRestartThreadMark;
    threadExistingFlag_.compare_exchange_strong(found, 0);
    Log(LOG_PRI_INFO, "Advertisement broken by another module.");
    return;
  }
  // Loaded once, so this call and the one after the start reach the same service. A cookie of 0
  // skips both.
  WatchdogService* watchdog = watchdog_.load();
  if (record->cookie != 0 && watchdog != nullptr)
    watchdog->Resume(record->cookie, static_cast<std::uint32_t>(record->wdtTimeoutMs));
  ScreenPlate plate;
  if (!plate.Create()) Log(LOG_PRI_ERR, "Create screen plate error.");
  const bool frontpanel = zem::os::EqualsIgnoreAsciiCase(ExecutableName(name), "frontpanel.exe");
  if (frontpanel) frontpanelProfile_.store(true);
  PauseUnlessStopping(kRestartPauseMs, stop);
  // The shared pointer keeps the process object alive through the waits. Closing its windows comes
  // first; Terminate follows only if the process outlasts kRestartCloseWaitMs, and then has up to
  // a second to take effect.
  if (std::shared_ptr<zem::os::Process> process = manager_.ProcessOf(*record)) {
    CloseWindowsOfProcess(frontpanel, process->pid());
    if (!process->WaitForExit(kRestartCloseWaitMs)) {
      Log(LOG_PRI_ERR, "Advertisement close process by WM_CLOSE error (h=x%08x)", static_cast<unsigned>(process->pid()));
      if (!process->Terminate())
        Log(LOG_PRI_ERR, " Advertisement: cannot close proces (%s), error=%d(dec)", name.c_str(), errno);
      process->WaitForExit(1000);
    }
    manager_.MarkClosed(*record);
  }
  // Tests the shared flag, not the local frontpanel, so a flag set before this restart also gets
  // the folder emptied. This comes after the close, when the old process should no longer be using
  // the files.
  if (frontpanelProfile_.load()) {
    for (int attempt = 0; attempt < kProfileTries && !Stopping(stop); ++attempt) {
      // The sleep precedes each try, the first included; a result of 1 ends the loop early.
      zem::os::SleepMs(kProfileRetryMs);
      if (zem::DeleteFolderContents(kGuestProfileFolder, true, false) == 1) break;
    }
  }
  int error = 0;
  // At a stop (the system going down) nothing is started that the close would not see.
  std::shared_ptr<zem::os::Process> process =
      Stopping(stop) ? nullptr : StartProgram(record->file, record->parameters, &error);
  if (Stopping(stop)) {
    Log(LOG_PRI_WARNING, " Advertisement: %s not started again, the supervisor stops its threads.", name.c_str());
  } else if (!process) {
    Log(LOG_PRI_ERR, " Advertisement: cannot create Ads (%s), error=%d(dec)", name.c_str(), error);
  } else {
    // Read before the move, which leaves process empty.
    const pid_t pid = process->pid();
    manager_.Adopt(*record, std::move(process));
    Log(LOG_PRI_INFO, " Advertisement create process Id = 0x%lX, handle = x%08x", static_cast<unsigned long>(pid),
        static_cast<unsigned>(pid));
  }
  if (record->cookie != 0 && watchdog != nullptr)
    watchdog->Resume(record->cookie, static_cast<std::uint32_t>(record->wdtTimeoutMs));
  // The plate stays up during this pause, covering the new program while it starts. The mutex is
  // held through a second pause after the plate is gone.
  PauseUnlessStopping(kRestartSettleMs, stop);
  debugMessage(1, "Advertisement End\n\r");
  plate.Destroy();
  PauseUnlessStopping(kRestartSettleMs, stop);
  mutex->Release();
  mutex.reset();
  // The exchange needs the expected mark in found. If the flag holds something else, it is left
  // unchanged and its value logged.
  found = kRestartThreadMark;
  if (!threadExistingFlag_.compare_exchange_strong(found, 0)) {
    debugMessage(1, "Advertisement wrong flag\n\r");
    Log(LOG_PRI_ERR, "Advertisement detected wrong value of Thread Existing Flag 0x%lX.",
        static_cast<unsigned long>(found));
  }
}

}  // namespace zem::supervisor
