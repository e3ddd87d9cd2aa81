// Programs started by the system: a program file with its arguments, never through a
// shell, so no argument is ever read as a command.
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
  // Closing the handle leaves a running child running; it is reaped when it ends.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // kStillActive while it runs; then its exit status (128 + signal when a signal ended it).
  std::uint32_t ExitCode();

 private:
  explicit Process(pid_t pid) : pid_(pid) {}
  pid_t pid_;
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
