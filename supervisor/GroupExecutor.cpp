/*
 * Runs named groups of commands that start, close and copy programs or run shell lines. Run works
 * on the caller's thread, while ExecuteGroup checks a COM request and hands it to a thread of its
 * own; both meet in ExecuteCommandGroupThread. There threadExistingFlag_ admits one group at a
 * time, and a second one is turned away instead of queued. Threads started here use this object,
 * so they are kept in threads_ and joined at the latest by the destructor.
 */
#include "supervisor/GroupExecutor.h"

#include <algorithm>
#include <system_error>

#include "common/TickDeadline.h"
#include "common/WriterRule.h"
#include "platform/log/Log.h"
#include "platform/os/AsciiCase.h"
#include "platform/os/Clock.h"
#include "platform/os/Paths.h"
#include "platform/os/Registry.h"
#include "supervisor/ScreenSnapshot.h"
#include "supervisor/StatusScreen.h"
#include "supervisor/SupervisorLog.h"
#include "supervisor/SupervisorThread.h"

namespace zem::supervisor {

namespace {

// Not owned: the executor has to stay alive for as long as it is registered here.
std::atomic<GroupExecutor*> currentExecutor{nullptr};

// Zero is accepted, but a value above 600000, ten minutes in milliseconds, is ignored and not cut
// down: 600001 gives the fallback.
std::uint32_t SettingOr(const zem::os::RegKey& key, const char* name, std::uint32_t fallback) {
  DWORD value = 0;
  if (key.IsOpen() && key.GetDword(name, value) == ERROR_SUCCESS && value <= 600000) return value;
  return fallback;
}

// Copies source over destination; a destination that is the source itself is refused
// (deleting it first would lose the file).
bool CopyOver(const std::filesystem::path& source, const std::filesystem::path& destination, int* error) {
  std::error_code ec;
  if (std::filesystem::equivalent(source, destination, ec)) {
    *error = EINVAL;
    return false;
  }
  // Sets ec afresh, so an error left by the comparison above, such as a missing destination, does
  // not count as a copy failure.
  std::filesystem::copy_file(source, destination, std::filesystem::copy_options::overwrite_existing, ec);
  *error = ec.value();
  return !ec;
}

}  // namespace

void SetGroupExecutor(GroupExecutor* executor) { currentExecutor.store(executor); }
GroupExecutor* CurrentGroupExecutor() { return currentExecutor.load(); }

GroupSettings ReadGroupSettings() {
  GroupSettings settings;
  zem::os::RegKey key;
  // The result needs no test: with no open key, SettingOr returns the defaults.
  zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kSupervisorSettingsKey, key);
  settings.closeWaitMs = SettingOr(key, "GroupCloseWaitMs", settings.closeWaitMs);
  settings.restartMutexWaitMs = SettingOr(key, "RestartMutexWaitMs", settings.restartMutexWaitMs);
  return settings;
}

// ending_ is set before the lock is taken. A Launch that got the lock earlier has its thread in
// the list and is joined here, and a later one sees ending_ and refuses. Joining happens outside
// the lock.
GroupExecutor::~GroupExecutor() {
  ending_.store(true);
  std::vector<Worker> threads;
  {
    std::lock_guard guard(threadsLock_);
    threads.swap(threads_);
  }
  for (Worker& w : threads) w.thread.join();
}

// Starts body on a new thread; false when the executor is ending or the system gives no thread.
bool GroupExecutor::Launch(void (GroupExecutor::*body)(const std::string&), const std::string& name) {
  std::lock_guard guard(threadsLock_);
  if (ending_.load()) return false;
  // Threads that have ended are joined here, so that their stacks do not pile up.
  std::erase_if(threads_, [](Worker& w) {
    // done is set after the body has returned, so this join waits only for the thread's last steps
    // and not for a running group.
    if (!w.done->load()) return false;
    w.thread.join();
    return true;
  });
  try {
    auto done = std::make_shared<std::atomic<bool>>(false);
    // name and done are captured by value, because the thread can outlive both the caller's string
    // and this call.
    std::thread thread([this, body, name, done] {
      (this->*body)(name);
      done->store(true);
    });
    threads_.push_back({std::move(thread), std::move(done)});
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

// Looks every 100 ms, so the limit is rounded up: 250 gives up after about 300 ms. With 0, a busy
// executor gives false at once.
bool GroupExecutor::WaitUntilFree(std::uint32_t timeoutMs) const {
  for (std::uint32_t waited = 0; threadExistingFlag_.load() != 0; waited += 100) {
    if (waited >= timeoutMs) return false;
    zem::os::SleepMs(100);
  }
  return true;
}

// Sleeps in slices of at most 100 ms, so that a stop request is noticed soon even in a long pause.
void GroupExecutor::PauseUnlessStopping(std::uint32_t ms, const std::atomic<bool>& stop) const {
  zem::TickDeadline deadline;
  deadline.Start(ms);
  while (!Stopping(stop) && !deadline.Expired()) zem::os::SleepMs(std::min<std::uint32_t>(100, deadline.Remaining()));
}

int GroupExecutor::Run(const std::string& group, const std::atomic<bool>& stopRequested) {
  return ExecuteCommandGroupThread(group, stopRequested);
}

// Clears the flag only if it holds the mark of a running group; another value is left as it is.
void GroupExecutor::ClearBusy() {
  std::uint32_t expected = kGroupThreadMark;
  threadExistingFlag_.compare_exchange_strong(expected, 0);
}

int GroupExecutor::CountGroupsByName(const std::string& name) const {
  int n = 0;
  for (const CommandGroup& group : description_.groups()) n += group.name == name ? 1 : 0;
  return n;
}

// Waits for each shell without a time limit until it ends or a stop is asked for. A shell still
// running after that is terminated and given one more second.
void GroupExecutor::EndShells(std::vector<std::shared_ptr<zem::os::Process>>& shells, const std::atomic<bool>& stop) {
  for (auto& shell : shells) {
    while (!Stopping(stop) && !shell->WaitForExit(100)) {
    }
    if (shell->ExitCode() == zem::os::kStillActive) {
      Log(LOG_PRI_INFO, "Shell command (pid %d) ended with its group.", static_cast<int>(shell->pid()));
      shell->Terminate();
      shell->WaitForExit(1000);
    }
  }
  shells.clear();
}

// Closes the running instances of the program one after another: first through their windows, then
// by force once closeWaitMs has passed. A program that is not running counts as closed.
int GroupExecutor::CloseCommand(const GroupCommand& command, const std::atomic<bool>& stop) {
  const auto program = zem::os::MapPathInsideRoot(command.file);
  if (!program) return 0;
  const bool frontpanel = zem::os::EqualsIgnoreAsciiCase(ExecutableName(command.file), "frontpanel.exe");
  while (!Stopping(stop)) {
    const pid_t pid = FindProcessByName(*program);
    if (pid == 0) break;
    std::unique_ptr<zem::os::Process> process = zem::os::Process::Open(pid);
    if (!process) {
      Log(LOG_PRI_ERR, "Get process handle error. Skip close for process %s. ", command.file.c_str());
      return 0;
    }
    CloseWindowsOfProcess(frontpanel, pid);
    if (process->WaitForExit(settings_.closeWaitMs)) {
      Log(LOG_PRI_INFO, "Process %s closed by group (WM_CLOSE).", command.file.c_str());
      // Back to the search, since another instance of the same program may still be running.
      continue;
    }
    Log(LOG_PRI_INFO, "Closing process %s by WM_CLOSE timeout", command.file.c_str());
    if (!process->Terminate()) {
      Log(LOG_PRI_ERR, "Terminating process error for process %s. TerminateProcess() status %d", command.file.c_str(),
          errno);
      return kCannotEndProcess;
    }
    // Termination takes effect with a delay, so the exit code is looked at only after a pause.
    zem::os::SleepMs(kTerminateCheckPauseMs);
    if (process->ExitCode() == zem::os::kStillActive) {
      Log(LOG_PRI_ERR, "Terminating process error for process %s. ", command.file.c_str());
      return kCannotEndProcess;
    }
    Log(LOG_PRI_INFO, "Process %s terminated.", command.file.c_str());
  }
  return 0;
}

// A program, copy or shell that fails is logged and gives 0, so the group goes on. Other results
// come from a process that cannot be ended or from an unknown kind.
int GroupExecutor::RunCommand(const CommandGroup& group, const GroupCommand& command, const std::atomic<bool>& stop,
                              std::vector<std::shared_ptr<zem::os::Process>>& shells) {
  switch (command.kind) {
    case 's': {
      if (command.startDelayMs > 0) PauseUnlessStopping(static_cast<std::uint32_t>(command.startDelayMs), stop);
      if (Stopping(stop)) return 0;
      int error = 0;
      std::shared_ptr<zem::os::Process> process = StartProgram(command.file, command.parameters, &error);
      if (!process) {
        Log(LOG_PRI_WARNING, "Run file '%s' with paramater '%s' error = 0x%x.", command.file.c_str(),
            command.parameters.c_str(), static_cast<unsigned>(error));
        return 0;
      }
      if (description_.loaded()) {
        // Each application record with this file, compared without regard to case, is given the
        // new process through the manager.
        for (ApplicationEntry& record : description_.applicationsForUpdate()) {
          if (zem::os::EqualsIgnoreAsciiCase(record.file, command.file)) manager_.Adopt(record, process);
        }
      }
      if (command.waitAfterStartMs > 0) zem::os::SleepMs(static_cast<std::uint32_t>(command.waitAfterStartMs));
      return 0;
    }
    case 'f':
      return CloseCommand(command, stop);
    case 'c': {
      const auto source = zem::os::MapPathInsideRoot(command.source);
      const auto destination = zem::os::MapPathInsideRoot(command.destination);
      // Stays in force when a path cannot be mapped, so the log line has an error to show;
      // otherwise CopyOver overwrites it.
      int error = ENOENT;
      if (source && destination) {
        std::error_code ec;
        // The destination is deleted only when it is a different file, since deleting the source
        // itself would lose it.
        if (!std::filesystem::equivalent(*source, *destination, ec) && std::filesystem::remove(*destination, ec))
          Log(LOG_PRI_INFO, "Delete file %s before copy in group '%s'.", command.destination.c_str(), group.name.c_str());
        if (CopyOver(*source, *destination, &error)) return 0;
      }
      Log(LOG_PRI_ERR, "Can't copy file %s. Error 0x%x in group '%s'.", command.source.c_str(),
          static_cast<unsigned>(error), group.name.c_str());
      return 0;
    }
    case 'l': {
      int error = 0;
      std::unique_ptr<zem::os::Process> shell = zem::os::Process::Start("/bin/sh", {"-c", command.line}, &error);
      if (!shell) {
        Log(LOG_PRI_INFO, "Run file CMD.EXE with command '%s' error = 0x%x.", command.line.c_str(),
            static_cast<unsigned>(error));
        return 0;
      }
      // Not waited for here: the shell runs beside the commands that follow, and EndShells
      // collects it at the end of the group.
      shells.push_back(std::move(shell));
      return 0;
    }
    default:
      return kErrUnknownGroupCommand;
  }
}

// Runs the commands of every group with this name, in description order, and returns how many were
// begun, or the negative code that ended the run.
int GroupExecutor::ExecuteGroupCommands(const std::string& name, const std::atomic<bool>& stop) {
  int count = 0;
  int result = 0;
  std::vector<std::shared_ptr<zem::os::Process>> shells;
  for (const CommandGroup& group : description_.groups()) {
    if (group.name != name) continue;
    for (const GroupCommand& command : group.commands) {
      if (Stopping(stop)) break;
      ++count;
      result = RunCommand(group, command, stop, shells);
      if (result < 0) break;
    }
    // The breaks above leave only the inner loop, so the same conditions are tested again to skip
    // the remaining groups.
    if (result < 0 || Stopping(stop)) break;
  }
  // Reached after a failure or a stop as well, so no shell of the group is left unattended.
  EndShells(shells, stop);
  return result < 0 ? result : count;
}

int GroupExecutor::ExecuteCommandGroupThread(const std::string& name, const std::atomic<bool>& stop) {
  std::uint32_t found = 0;
  // Test and set in one step, so two threads cannot both enter. On failure found receives the
  // present value for the log, and the 0 returned looks like a group without commands.
  if (!threadExistingFlag_.compare_exchange_strong(found, kGroupThreadMark)) {
    debugMessage(1, "ExecuteCommandGroupTherad(): break\n\r");
    Log(LOG_PRI_ERR, "ExecuteCommandGroupTherad(): break thread (thread 0x%lX is running).",
        static_cast<unsigned long>(found));
    return 0;
  }
  // Only the first group of that name decides about the snapshot, which is taken before the plate
  // is put on the screen.
  for (const CommandGroup& group : description_.groups()) {
    if (group.name != name) continue;
    if (group.snapshot != 0) {
      Log(LOG_PRI_INFO, "Create screen snapshot.");
      SaveScreenSnapshot();
    }
    break;
  }
  ScreenPlate plate;
  if (!plate.Create()) Log(LOG_PRI_ERR, "Create screen plate error.");
  PauseUnlessStopping(kGroupStartPauseMs, stop);
  const int result = ExecuteGroupCommands(name, stop);
  plate.Destroy();
  // The exchange needs the expected value again, as found still holds 0 from entry. If the flag
  // has been cleared meanwhile, for instance by ClearBusy, the exchange fails and the value found
  // is logged.
  found = kGroupThreadMark;
  if (!threadExistingFlag_.compare_exchange_strong(found, 0)) {
    debugMessage(1, "ExecuteCommandGroupTherad(): wrong flag\n\r");
    Log(LOG_PRI_ERR, "ExecuteCommandGroupTherad() detected wrong value of Thread Existing Flag 0x%lX.",
        static_cast<unsigned long>(found));
  }
  return result;
}

void GroupExecutor::GroupThreadBody(const std::string& name) {
  // Never set, so a group started through COM has no caller who can stop it by this flag.
  static const std::atomic<bool> kNoStop{false};
  ExecuteCommandGroupThread(name, kNoStop);
}

// S_OK means only that a thread was started. The group's own result goes to no one, and if another
// group is running the new thread ends without doing anything.
HRESULT GroupExecutor::ExecuteGroup(const char* name) {
  if (!Running()) return E_ACCESSDENIED;
  if (name == nullptr) return E_POINTER;
  const std::string group(name);
  // An unknown name is refused here, while the caller can still be told; the thread could not
  // report it.
  if (group.size() > 255 || CountGroupsByName(group) == 0) return E_INVALIDARG;
  if (!zem::AllowWriter("ExecuteGroup", kSupervisorSettingsKey)) return E_ACCESSDENIED;
  Log(LOG_PRI_INFO, "Group %s is executing by COM interface", group.c_str());
  if (!Launch(&GroupExecutor::GroupThreadBody, group)) {
    Log(LOG_PRI_WARNING, "Can't create execute group in ExecuteGroup(). Error = 0x%X", static_cast<unsigned>(EAGAIN));
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace zem::supervisor
