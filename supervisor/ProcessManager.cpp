/*
 * Starts the listed applications one after another, judges from each record's process whether it
 * still runs, and starts, closes or terminates it accordingly. StartApplications and
 * RespawnApplications hand each new process to Adopt, and StateOf later reads it back for the
 * inspection, the respawn and the two counting passes. SendCloseToApplications must come before
 * TerminateOverdueApplications, because it stamps the start tick and the timeout that the latter
 * measures. The small record helpers each take lock_ themselves and it is not recursive, so none
 * of them may be called with it held; waits and program starts run outside it.
 */
#include "supervisor/ProcessManager.h"

#include <unistd.h>

#include <cerrno>

#include "common/TickDeadline.h"
#include "platform/log/Log.h"
#include "platform/os/Clock.h"
#include "platform/os/Paths.h"
#include "platform/os/ProcessList.h"
#include "platform/os/Tick.h"
#include "platform/os/WindowMessages.h"
#include "supervisor/SetupSequence.h"
#include "supervisor/SetupSteps.h"
#include "supervisor/SupervisorLog.h"

namespace zem::supervisor {

namespace {

constexpr UINT kWmClose = 0x0010;
constexpr UINT kWmCommand = 0x0111;
// One common bit is enough to count as a request: code 0xE001 masked with 0xE000 gives 0xE000,
// while the idle code 0 gives 0.
constexpr std::uint32_t kSystemDownBits = 0xE000;

}  // namespace

// A '/' wins even when a '\' follows it: "a/b\c" gives "b\c", while "a\b" gives "b" and a path
// ending in its separator gives an empty name.
std::string ExecutableName(const std::string& file) {
  std::size_t cut = file.rfind('/');
  if (cut == std::string::npos) cut = file.rfind('\\');
  return cut == std::string::npos ? file : file.substr(cut + 1);
}

std::shared_ptr<zem::os::Process> StartProgram(const std::string& file, const std::string& parameters, int* error) {
  const auto program = zem::os::MapPathInsideRoot(file);
  if (!program) {
    if (error) *error = ENOENT;
    return nullptr;
  }
  return zem::os::Process::Start(*program, zem::os::SplitAtBlanks(parameters), error);
}

void CloseWindowsOfProcess(bool frontpanel, pid_t pid) {
  if (!frontpanel) {
    for (const HWND& window : zem::os::WindowsOfProcess(pid)) PostMessage(window, kWmClose, 0, 0);
    return;
  }
  const auto shells = zem::os::WindowsOfProcess(pid, kFrontpanelWindowClass);
  if (!shells.empty()) PostMessage(shells.front(), kWmCommand, kFrontpanelCloseCommand, 0);
}

pid_t FindProcessByName(const std::filesystem::path& program) {
  std::vector<zem::os::ProcessEntry> processes;
  if (!zem::os::ListProcesses(processes)) {
    Log(LOG_PRI_ERR, "Can't create system snapshot.");
    return 0;
  }
  const uid_t self = ::getuid();
  for (const zem::os::ProcessEntry& entry : processes) {
    if (entry.uid == self && !entry.executable.empty() && entry.executable == program) return entry.pid;
  }
  return 0;
}

bool ProcessManager::DownRequested() const {
  return c_.status != nullptr && (static_cast<std::uint32_t>(c_.status->ResetSourceCode()) & kSystemDownBits) != 0;
}

// The closed mark is tested before the process, because MarkClosed also drops the process: a
// record closed for a restart is Ended, whereas one that was never started, such as an application
// skipped by its conditions, is Unknown and so is neither inspected as ended nor respawned.
ProcessManager::RunState ProcessManager::StateOf(const ApplicationEntry& record) const {
  std::lock_guard guard(lock_);
  if (record.closedByRestart) return RunState::Ended;
  if (!record.process) return RunState::Unknown;
  return record.process->ExitCode() == zem::os::kStillActive ? RunState::Running : RunState::Ended;
}

void ProcessManager::Adopt(ApplicationEntry& record, std::shared_ptr<zem::os::Process> process) {
  std::lock_guard guard(lock_);
  record.processId = process ? static_cast<std::uint32_t>(process->pid()) : 0;
  record.process = std::move(process);
  record.closedByRestart = false;
}

bool ProcessManager::ClaimForRestart(ApplicationEntry& record) {
  std::lock_guard guard(lock_);
  if (record.restarting) return false;
  record.restarting = true;
  return true;
}

void ProcessManager::ReleaseRestart(ApplicationEntry& record) {
  std::lock_guard guard(lock_);
  record.restarting = false;
}

bool ProcessManager::RestartOwned(const ApplicationEntry& record) const {
  std::lock_guard guard(lock_);
  return record.restarting;
}

std::shared_ptr<zem::os::Process> ProcessManager::ProcessOf(const ApplicationEntry& record) const {
  std::lock_guard guard(lock_);
  return record.closedByRestart ? nullptr : record.process;
}

void ProcessManager::MarkClosed(ApplicationEntry& record) {
  std::lock_guard guard(lock_);
  record.process.reset();
  record.processId = 0;
  record.closedByRestart = true;
}

std::vector<ApplicationEntry> ProcessManager::Snapshot(const std::vector<ApplicationEntry>& applications) const {
  std::lock_guard guard(lock_);
  return applications;
}

void ProcessManager::ForgetProcesses(std::vector<ApplicationEntry>& applications) {
  std::lock_guard guard(lock_);
  for (ApplicationEntry& record : applications) {
    record.process.reset();
    record.processId = 0;
    record.closedByRestart = false;
  }
}

// Waits in rounds of 500 ms so that the hardware watchdog is pinged and a down request is noticed
// in between. Waits under 1000 ms are dropped entirely, without a ping or a check. The last round
// is not shortened, so 1200 ms ends after about three rounds, or 1500 ms. *result is written only
// when the wait is cut short.
bool ProcessManager::WaitShowing(const ApplicationEntry& record, std::uint32_t ms, bool checkClients, int count,
                                 int* result) {
  if (ms < 1000) return true;
  zem::TickDeadline deadline;
  deadline.Start(ms);
  while (!deadline.Expired()) {
    if (c_.statusText != nullptr) {
      const std::int32_t seconds = static_cast<std::int32_t>(deadline.Remaining() / 1000);
      c_.statusText->Show(kShowApplicationStartsIn, record.file.c_str(), nullptr, nullptr, &seconds);
    }
    zem::os::SleepMs(kStartWaitRoundMs);
    if (c_.care != nullptr) c_.care->Ping();
    if (checkClients && c_.watchdog != nullptr && c_.watchdog->systemList().FindExpired()) {
      *result = kErrStartWatchdogExpired;
      return false;
    }
    if (DownRequested()) {
      *result = count;
      return false;
    }
  }
  return true;
}

// Tests registry, files, keyboard and database in that order and stops at the first unmet one, so
// the database version is read only for an application that passed the rest. The static defaults
// stand in when the context has no status or care. Positive means start, 0 skip, negative an error
// from the database check.
int ProcessManager::CheckConditions(const ApplicationEntry& record) {
  static const KeyboardRing kNoKeys;
  static const DatabaseCare kNoCare;
  const char* file = record.file.c_str();
  if (CheckRegistryConditions(record.keyConditions) == 0) {
    Log(LOG_PRI_INFO, "Process %s skipped in conditional load (System Registry).", file);
    return 0;
  }
  if (CheckFileConditions(record.fileConditions) == 0) {
    Log(LOG_PRI_INFO, "Process %s skipped in conditional load (Files).", file);
    return 0;
  }
  if (CheckKeyboardConditions(record.keyboardConditions, c_.status != nullptr ? c_.status->keyboard : kNoKeys) == 0) {
    Log(LOG_PRI_INFO, "Process %s skipped in conditional load (keyboard).", file);
    return 0;
  }
  const int database = CheckDatabaseConditions(c_.care != nullptr ? *c_.care : kNoCare, record.databaseConditions);
  if (database == 0) Log(LOG_PRI_INFO, "Process %s skipped in conditional load (Database Version).", file);
  return database;
}

int ProcessManager::StartApplications(std::vector<ApplicationEntry>& applications) {
  static const DatabaseCare kNoCare;
  const DatabaseCare& care = c_.care != nullptr ? *c_.care : kNoCare;
  int count = 0;
  for (ApplicationEntry& record : applications) {
    // Skipped records count too, and a down request returns the count so far: cut during the third
    // record's delay, the result is 3 although that program did not start.
    ++count;
    const int met = CheckConditions(record);
    if (met < 0) return met;
    if (met == 0) continue;
    // Phase 0 settings are written before the start delay and the program, phase 1 settings once
    // it runs; a skipped application gets neither.
    int rc = ApplyRegistrySettings(care, record.keys, 0);
    if (rc < 0) return rc;
    int cut = 0;
    if (!WaitShowing(record, static_cast<std::uint32_t>(record.startDelayMs), true, count, &cut)) return cut;
    // Needed besides the wait's own test, since a delay below 1000 ms returns at once without
    // looking for a down request.
    if (DownRequested()) return count;
    care.Show(kShowStartingApplication, record.file.c_str());
    if (record.cookie != 0) {
      Log(LOG_PRI_INFO, "Watchdog is enabled for process %s. Client %x, timeout %ld ms", record.file.c_str(),
          record.cookie, static_cast<long>(record.wdtTimeoutMs));
      if (c_.watchdog != nullptr) c_.watchdog->Resume(record.cookie, static_cast<std::uint32_t>(record.wdtTimeoutMs));
    } else if (record.wdtTimeoutMs != 0) {
      Log(LOG_PRI_WARNING, "Watchdog skipped for process %s. Client's Id is undefined.", record.file.c_str());
    }
    int error = 0;
    std::shared_ptr<zem::os::Process> process = StartProgram(record.file, record.parameters, &error);
    if (!process) {
      Log(LOG_PRI_ERR, "Can't run process %s. Error %x", record.file.c_str(), static_cast<unsigned>(kErrProcessStart));
      care.Show(kErrProcessStart, record.file.c_str());
      return kErrProcessStart;
    }
    const pid_t pid = process->pid();
    Adopt(record, std::move(process));
    Log(LOG_PRI_INFO, "Process %s is running. Id=%lx handle=0x%X", record.file.c_str(), static_cast<unsigned long>(pid),
        static_cast<unsigned>(pid));
    rc = ApplyRegistrySettings(care, record.keys, 1);
    if (rc < 0) return rc;
    if (!WaitShowing(record, static_cast<std::uint32_t>(record.waitAfterStartMs), false, count, &cut)) return cut;
  }
  return count;
}

int ProcessManager::RespawnApplications(std::vector<ApplicationEntry>& applications) {
  if (DownRequested()) return 0;
  // The inspection runs over the whole list before anything is respawned, so one ended application
  // under inspection returns at once with no program started. A record held by the restart thread
  // is passed over, because its process may have been ended on purpose.
  for (const ApplicationEntry& record : applications) {
    if (record.inspection != 0 && !RestartOwned(record) && StateOf(record) == RunState::Ended) {
      Log(LOG_PRI_ERR, "Process %s does not exist. Restart system.", record.file.c_str());
      return kInspectedProcessEnded;
    }
  }
  int count = 0;
  for (ApplicationEntry& record : applications) {
    // Claimed like a restart, so the restart thread cannot start a second instance.
    if (record.respawn == 0 || !ClaimForRestart(record)) continue;
    // Read after the claim, because the restart thread may have started the program before it let
    // the record go.
    if (StateOf(record) == RunState::Ended) {
      int error = 0;
      std::shared_ptr<zem::os::Process> process = StartProgram(record.file, record.parameters, &error);
      if (!process) {
        Log(LOG_PRI_ERR, "Can't respwan process %s, remove it form list.", record.file.c_str());
        record.respawn = 0;
      } else {
        Adopt(record, std::move(process));
        Log(LOG_PRI_INFO, "Respwan process %s.", record.file.c_str());
        ++count;
      }
    }
    ReleaseRestart(record);
  }
  return count;
}

int ProcessManager::SendCloseToApplications(std::vector<ApplicationEntry>& applications, bool all) {
  // Removes records for good from the caller's list, whatever the all flag says, so later counting
  // passes see only those that can be closed and have a process id.
  std::erase_if(applications, [](const ApplicationEntry& r) { return r.close == 0 || r.processId == 0; });
  int count = 0;
  for (ApplicationEntry& record : applications) {
    if (!all && record.wmZemDown != 0) continue;
    ++count;
    CloseWindowsOfProcess(record.file.find("frontpanel") != std::string::npos, static_cast<pid_t>(record.processId));
    // 0 seconds means the default of 10000 ms, 5 gives 5000. Asking again restarts the time from
    // the new tick.
    record.closeTimeoutMs = record.closeTimeoutS == 0 ? kDefaultCloseTimeoutMs
                                                      : static_cast<std::uint32_t>(record.closeTimeoutS) * 1000u;
    record.closeStartTick = GetTickCount();
  }
  return count;
}

int ProcessManager::SendDownToApplications(const std::vector<ApplicationEntry>& applications, UINT downMessage) {
  int count = 0;
  for (const ApplicationEntry& record : applications) {
    if (record.wmZemDown == 0 || record.processId == 0) continue;
    ++count;
    for (const HWND& window : zem::os::WindowsOfProcess(static_cast<pid_t>(record.processId)))
      PostMessage(window, downMessage, 0, 0);
  }
  return count;
}

bool ProcessManager::KeepForCount(const ApplicationEntry& record, bool* error, RunState* state) {
  if (record.close == 0) return false;
  {
    // The lock is held only for this test: StateOf takes the same mutex and would deadlock inside
    // the block.
    std::lock_guard guard(lock_);
    if (record.closedByRestart) {
      Log(LOG_PRI_ERR, "Process %s was closed before!", record.file.c_str());
      return false;
    }
  }
  *state = StateOf(record);
  if (*state == RunState::Unknown) {
    Log(LOG_PRI_ERR, "Can't read the exit code of process %s. Error %x", record.file.c_str(),
        static_cast<unsigned>(kErrProcessExitCode));
    if (c_.care != nullptr) c_.care->Show(kErrProcessExitCode, record.file.c_str());
    *error = true;
  }
  return true;
}

// Removes ended and no longer closable records while it counts, so the list shrinks from call to
// call. An unreadable exit code ends the pass at once, with earlier removals kept and the failing
// record still in the list.
int ProcessManager::CountRunningApplications(std::vector<ApplicationEntry>& applications) {
  int count = 0;
  for (auto it = applications.begin(); it != applications.end();) {
    bool error = false;
    RunState state = RunState::Unknown;
    if (!KeepForCount(*it, &error, &state)) {
      it = applications.erase(it);
      continue;
    }
    if (error) return kErrProcessExitCode;
    if (state == RunState::Ended) {
      it = applications.erase(it);
      continue;
    }
    ++count;
    ++it;
  }
  return count;
}

// Counts only the terminated; an application still within its time stays listed uncounted, so 0
// does not mean that all have closed.
int ProcessManager::TerminateOverdueApplications(std::vector<ApplicationEntry>& applications) {
  int count = 0;
  for (auto it = applications.begin(); it != applications.end();) {
    bool error = false;
    RunState state = RunState::Unknown;
    if (!KeepForCount(*it, &error, &state)) {
      it = applications.erase(it);
      continue;
    }
    if (error) return kErrProcessExitCode;
    if (state == RunState::Ended) {
      Log(LOG_PRI_INFO, " Process %s closed.", it->file.c_str());
      it = applications.erase(it);
      continue;
    }
    zem::TickDeadline deadline{it->closeStartTick, it->closeStartTick + it->closeTimeoutMs};
    // A timeout of 0 ms means no forced end: the record stays until its process ends.
    if (it->closeTimeoutMs != 0 && deadline.Expired()) {
      Log(LOG_PRI_ERR, "Close process %s by TerminateProcess().", it->file.c_str());
      if (auto process = ProcessOf(*it)) process->Terminate();
      it = applications.erase(it);
      ++count;
      continue;
    }
    ++it;
  }
  return count;
}

}  // namespace zem::supervisor
