// Programs started by the system: a program file with its arguments, never through a
// shell, so no argument is ever read as a command. Each process is held by a pidfd, so
// its end can be waited for with a time-out and it can be ended without the risk of
// signalling a process that took over its id.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zem::os {

// The exit code a process reports while it still runs.
inline constexpr std::uint32_t kStillActive = 0x103;

class Process {
 public:
  // Starts the program file (a host path) with the arguments (argv[1...]; argv[0] is the
  // program). The child inherits only standard input, output and error, this process's
  // environment and working folder; it starts with no signal blocked and every signal at
  // its default action, whatever the calling thread blocks or ignores. Null on failure, with the errno in *error.
  static std::unique_ptr<Process> Start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                        int* error = nullptr);
  // Opens a running process by id, one not started here included. Null when it is gone
  // or cannot be opened, with the errno in *error.
  static std::unique_ptr<Process> Open(pid_t pid, int* error = nullptr);
  // Closing the handle leaves a running child running; it is reaped when it ends.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // kStillActive while it runs; then its exit status (128 + signal when a signal ended
  // it). A process that is not a child of this one reads 0 once it has ended, and so does
  // a child that another handle has reaped.
  std::uint32_t ExitCode();
  // Waits until it ends, at most timeoutMs on the tick count (the clock seam); true when
  // it has ended.
  bool WaitForExit(std::uint32_t timeoutMs);
  // Ends it (SIGKILL); true when it is ended or was gone already.
  bool Terminate();

 private:
  Process(pid_t pid, int pidfd, bool child) : pid_(pid), pidfd_(pidfd), child_(child) {}
  pid_t pid_;
  int pidfd_ = -1;
  bool child_ = true;
  bool reaped_ = false;
  std::uint32_t code_ = kStillActive;
};

// Splits a command line at blanks; runs of blanks give no empty argument and no quoting
// is recognised.
std::vector<std::string> SplitAtBlanks(std::string_view commandLine);

// Sets attr so that the spawned program starts with no signal blocked and every signal at
// its default action, whatever the calling thread blocks or ignores; flags are added.
void SpawnWithDefaultSignals(posix_spawnattr_t& attr, short flags = 0);

}  // namespace zem::os
