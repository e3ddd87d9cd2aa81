/*
 * Walks /proc once and keeps each folder whose whole name is a positive number, taking the owner
 * from the folder itself and the program from its exe link.
 */
#include "platform/os/ProcessList.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace zem::os {

bool ListProcesses(std::vector<ProcessEntry>& out) {
  out.clear();
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc", ec);
  if (ec) return false;
  for (const auto& dirent : it) {
    const std::string name = dirent.path().filename().string();
    char* end = nullptr;
    const long pid = std::strtol(name.c_str(), &end, 10);
    // "self" stops strtol at its first letter and is skipped; "1234" is read to its NUL and kept.
    if (name.empty() || *end != '\0' || pid <= 0) continue;
    struct stat st {};
    if (::stat(dirent.path().c_str(), &st) != 0) continue;
    ProcessEntry entry;
    entry.pid = static_cast<pid_t>(pid);
    entry.uid = st.st_uid;
    char target[4096];
    const ssize_t n = ::readlink((dirent.path() / "exe").c_str(), target, sizeof target - 1);
    if (n > 0) entry.executable = std::string(target, static_cast<std::size_t>(n));
    out.push_back(std::move(entry));
  }
  return true;
}

}  // namespace zem::os
