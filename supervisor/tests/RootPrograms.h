// The processes that run a program file of a test root (those the supervisor of the test
// started, and their children): found by executable path, so no other process is touched.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/os/ProcessList.h"

namespace zem::supervisor::test {

// The ids of this user's processes whose executable is that file.
inline std::vector<pid_t> ProcessesOf(const std::filesystem::path& program) {
  std::vector<zem::os::ProcessEntry> all;
  std::vector<pid_t> out;
  if (!zem::os::ListProcesses(all)) return out;
  for (const zem::os::ProcessEntry& p : all)
    if (p.uid == ::getuid() && p.executable == program) out.push_back(p.pid);
  return out;
}

// The ids of this user's processes whose executable lies below the folder.
inline std::vector<pid_t> ProcessesBelow(const std::filesystem::path& folder) {
  std::vector<zem::os::ProcessEntry> all;
  std::vector<pid_t> out;
  if (!zem::os::ListProcesses(all)) return out;
  const std::string prefix = folder.string() + "/";
  for (const zem::os::ProcessEntry& p : all)
    if (p.uid == ::getuid() && p.executable.string().rfind(prefix, 0) == 0) out.push_back(p.pid);
  return out;
}

// SIGTERM to every process below the folder, SIGKILL to those left after the grace.
inline void EndProcessesBelow(const std::filesystem::path& folder,
                              std::chrono::milliseconds grace = std::chrono::seconds(5)) {
  for (pid_t pid : ProcessesBelow(folder)) ::kill(pid, SIGTERM);
  const auto end = std::chrono::steady_clock::now() + grace;
  while (!ProcessesBelow(folder).empty() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  for (pid_t pid : ProcessesBelow(folder)) ::kill(pid, SIGKILL);
}

}  // namespace zem::supervisor::test
