// The process manager: the applications of the installation description started under
// their load conditions (optionally as watchdog clients), watched while the system runs
// (inspection and respawn), closed in two rounds at system down and terminated when
// their close time has passed.
//
// The run-time fields of the records (process, id, closed mark) are read and written
// under the manager's lock, because the group and restart threads change them beside the
// supervisor thread. Waits run on the clock seam (SleepMs, the tick count).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/Process.h"
#include "supervisor/DatabaseCare.h"
#include "supervisor/InitDescription.h"
#include "supervisor/ResetSource.h"
#include "supervisor/ShowMessage.h"
#include "supervisor/WatchdogService.h"

namespace zem::supervisor {

inline constexpr int kErrProcessStart = -881;      // FFFFFC8F
inline constexpr int kErrProcessExitCode = -882;   // FFFFFC8E
inline constexpr int kInspectedProcessEnded = -1;
inline constexpr MessageCode kShowStartingApplication = 0xC80;
inline constexpr MessageCode kShowApplicationStartsIn = 0xC81;
inline constexpr std::uint32_t kDefaultCloseTimeoutMs = 10000;
inline constexpr std::uint32_t kStartWaitRoundMs = 500;
// The window command that asks the frontpanel program to close, and its window class.
inline constexpr std::uintptr_t kFrontpanelCloseCommand = 40003;
inline constexpr const char* kFrontpanelWindowClass = "IESHELL";

// Conditions of an application: positive when every one of the list is met, 0 at the
// first that is not (an empty list is met). The database check gives the version read's
// negative error.
int CheckRegistryConditions(const std::vector<RegistryKeyEntry>& conditions);
int CheckFileConditions(const std::vector<FileCondition>& conditions);
int CheckKeyboardConditions(const std::vector<KeyboardCondition>& conditions, const KeyboardRing& ring);
int CheckDatabaseConditions(const DatabaseCare& care, const std::vector<DatabaseVersionCondition>& conditions);

// Starts the program of a console path (below the root) with the parameters split at
// blanks, without a shell and without inherited descriptors. Null on failure, with the
// errno in *error.
std::shared_ptr<zem::os::Process> StartProgram(const std::string& file, const std::string& parameters, int* error);

// Posts WM_CLOSE to every window of the process; with the frontpanel flag only the close
// command to its "IESHELL" window.
void CloseWindowsOfProcess(bool frontpanel, pid_t pid);

// The first process of this user whose executable is exactly that program file (a host
// path), 0 when none. Processes of other users, and programs of the same file name in
// other folders, are never matched.
pid_t FindProcessByName(const std::filesystem::path& program);

// The part of a path behind its last '/' or, without one, its last '\' (or all of it).
std::string ExecutableName(const std::string& file);

struct ProcessManagerContext {
  SupervisorStatus* status = nullptr;
  WatchdogService* watchdog = nullptr;  // none: no client is registered or checked
  const DatabaseCare* care = nullptr;   // hardware watchdog ping, screen, registry and database work
  ShowMessage* statusText = nullptr;    // the status text alone, repainted (0xC81); none: not shown
};

class ProcessManager {
 public:
  explicit ProcessManager(ProcessManagerContext context) : c_(context) {}
  // The service is made after the manager (its runner needs the manager).
  void SetWatchdog(WatchdogService* watchdog) { c_.watchdog = watchdog; }
  ProcessManager(const ProcessManager&) = delete;
  ProcessManager& operator=(const ProcessManager&) = delete;

  // The number of records (started or skipped), kErrProcessStart, kErrStartWatchdogExpired,
  // or a condition's or a registry step's error.
  int StartApplications(std::vector<ApplicationEntry>& applications);
  // The number started again; 0 while a system down is requested;
  // kInspectedProcessEnded when an application under inspection has ended.
  int RespawnApplications(std::vector<ApplicationEntry>& applications);
  // all: every closable application, else only those without WM_ZEM_DOWN. The number
  // asked to close.
  int SendCloseToApplications(std::vector<ApplicationEntry>& applications, bool all);
  // Posts the down message to every window of each application with WM_ZEM_DOWN, which
  // ends on it; the number asked. For a close outside the system down, whose broadcast
  // these applications wait for.
  int SendDownToApplications(const std::vector<ApplicationEntry>& applications, UINT downMessage);
  // The number of closable applications still running, or kErrProcessExitCode.
  int CountRunningApplications(std::vector<ApplicationEntry>& applications);
  // The number terminated, or kErrProcessExitCode.
  int TerminateOverdueApplications(std::vector<ApplicationEntry>& applications);

  // For the group and restart threads.
  void Adopt(ApplicationEntry& record, std::shared_ptr<zem::os::Process> process);
  std::shared_ptr<zem::os::Process> ProcessOf(const ApplicationEntry& record) const;
  void MarkClosed(ApplicationEntry& record);
  // The restart thread and the respawn pass take a record for its close and start, so
  // only one of them starts it again (the inspection leaves a taken record alone): false
  // when the other holds it.
  bool ClaimForRestart(ApplicationEntry& record);
  void ReleaseRestart(ApplicationEntry& record);
  // A copy of the list, taken under the lock (the processes are shared).
  std::vector<ApplicationEntry> Snapshot(const std::vector<ApplicationEntry>& applications) const;
  // Forgets every record's process (before the applications start again).
  void ForgetProcesses(std::vector<ApplicationEntry>& applications);

 private:
  enum class RunState { Running, Ended, Unknown };
  RunState StateOf(const ApplicationEntry& record) const;
  bool RestartOwned(const ApplicationEntry& record) const;
  bool DownRequested() const;
  // The start delay's wait: false when it was cut short (*result set).
  bool WaitShowing(const ApplicationEntry& record, std::uint32_t ms, bool checkClients, int count, int* result);
  int CheckConditions(const ApplicationEntry& record);
  // Steps 1 to 3 of the count: false when the record is to be removed; *error set for an
  // unreadable exit code.
  bool KeepForCount(const ApplicationEntry& record, bool* error, RunState* state);

  ProcessManagerContext c_;
  mutable std::mutex lock_;
};

}  // namespace zem::supervisor
