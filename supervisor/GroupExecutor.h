// Execute groups and the restart of one application, each on a thread of its own; one
// of them at a time (ThreadExistingFlag). A group is started by IVersionInfo::ExecuteGroup
// or, as the watchdog service's GroupRunner, when a client with a group falls silent.
//
// Every thread gets an owned copy of its name. A group runs cooperatively: each command
// checks the stop request (the service's give-up, or the executor's end), and the
// children its SHELL commands started are waited for at its end and ended when it is
// stopped. No thread is ever killed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/HResult.h"
#include "supervisor/DatabaseCare.h"
#include "supervisor/InitDescription.h"
#include "supervisor/ProcessManager.h"
#include "supervisor/WatchdogService.h"

namespace zem::supervisor {

inline constexpr std::uint32_t kGroupThreadMark = 0x475250;
inline constexpr std::uint32_t kRestartThreadMark = 0x525354;
inline constexpr int kErrUnknownGroupCommand = -1;
inline constexpr const char* kRestartMutexName = "MutexWinInetSynchro";
inline constexpr const char* kGuestProfileFolder = "\\Windows\\Profiles\\guest";
inline constexpr std::uint32_t kGroupStartPauseMs = 2000;
inline constexpr std::uint32_t kTerminateCheckPauseMs = 2000;
inline constexpr std::uint32_t kRestartPauseMs = 2000;
inline constexpr std::uint32_t kRestartCloseWaitMs = 60000;
inline constexpr std::uint32_t kRestartSettleMs = 10000;
inline constexpr std::uint32_t kProfileRetryMs = 500;
inline constexpr int kProfileTries = 8;

// The waits that are settings of the supervisor's key (README.md, "Settings").
struct GroupSettings {
  std::uint32_t closeWaitMs = 20000;         // GroupCloseWaitMs: a CLOSE command's wait for the end
  std::uint32_t restartMutexWaitMs = 10000;  // RestartMutexWaitMs: the restart's wait for its mutex
};
// The settings of kSupervisorSettingsKey (each 0..600000), else the defaults.
GroupSettings ReadGroupSettings();

class GroupExecutor final : public GroupRunner {
 public:
  GroupExecutor(ProcessManager& manager, InitDescription& description, const DatabaseCare* care,
                GroupSettings settings = {})
      : manager_(manager), description_(description), care_(care), settings_(settings) {}
  // Stops every thread it started and waits for them.
  ~GroupExecutor() override;
  GroupExecutor(const GroupExecutor&) = delete;
  GroupExecutor& operator=(const GroupExecutor&) = delete;

  // The service whose clients a restart registers again (none: not registered).
  void SetWatchdog(WatchdogService* watchdog) { watchdog_.store(watchdog); }
  // Whether the supervisor thread is in its running state; the COM calls are refused
  // outside it.
  void SetRunning(bool running) { running_.store(running); }
  bool Running() const { return running_.load(); }

  // GroupRunner: the group thread's work on the caller's thread.
  int Run(const std::string& group, const std::atomic<bool>& stopRequested) override;
  void ClearBusy() override;

  // The commands of every group of that name, in order: the number run, or
  // kErrUnknownGroupCommand, or kCannotEndProcess.
  int ExecuteGroupCommands(const std::string& name, const std::atomic<bool>& stop);
  // The group thread: 0 when another group or restart thread runs.
  int ExecuteCommandGroupThread(const std::string& name, const std::atomic<bool>& stop);

  // IVersionInfo.
  HRESULT ExecuteGroup(const char* name);
  // The available virtual memory in KB (a success code), or E_ACCESSDENIED, E_POINTER.
  HRESULT RestartApplication(const char* name);
  void RestartApplicationThread(const std::string& name, const std::atomic<bool>& stop);

  std::uint32_t ThreadExistingFlag() const { return threadExistingFlag_.load(); }
  // Asks the running group or restart thread to stop at its next command or pause and
  // refuses new ones from then on (the system going down).
  void RequestStop() { ending_.store(true); }
  // Waits (on the clock seam, 100 ms at a time) until no group or restart thread runs:
  // false when timeoutMs passed first.
  bool WaitUntilFree(std::uint32_t timeoutMs) const;

 private:
  int CountGroupsByName(const std::string& name) const;
  int RunCommand(const CommandGroup& group, const GroupCommand& command, const std::atomic<bool>& stop,
                 std::vector<std::shared_ptr<zem::os::Process>>& shells);
  int CloseCommand(const GroupCommand& command, const std::atomic<bool>& stop);
  void EndShells(std::vector<std::shared_ptr<zem::os::Process>>& shells, const std::atomic<bool>& stop);
  bool Stopping(const std::atomic<bool>& stop) const { return stop.load() || ending_.load(); }
  // Waits ms on the clock seam (the tick), 100 ms at a time, ending early at a stop.
  void PauseUnlessStopping(std::uint32_t ms, const std::atomic<bool>& stop) const;
  // Starts body on a thread kept for the destructor; false when none can be created.
  bool Launch(void (GroupExecutor::*body)(const std::string&), const std::string& name);
  void GroupThreadBody(const std::string& name);
  void RestartThreadBody(const std::string& name);

  ProcessManager& manager_;
  InitDescription& description_;
  const DatabaseCare* care_;
  GroupSettings settings_;
  std::atomic<WatchdogService*> watchdog_{nullptr};
  std::atomic<bool> running_{false};
  std::atomic<bool> ending_{false};
  std::atomic<std::uint32_t> threadExistingFlag_{0};
  std::atomic<bool> frontpanelProfile_{false};
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex threadsLock_;
  std::vector<Worker> threads_;
};

// The executor the Watchdog objects of this process use (null: their calls answer E_FAIL).
void SetGroupExecutor(GroupExecutor* executor);
GroupExecutor* CurrentGroupExecutor();

}  // namespace zem::supervisor
