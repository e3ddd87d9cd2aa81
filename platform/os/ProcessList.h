// The running processes as /proc lists them: id, owner and executable file.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <vector>

namespace zem::os {

struct ProcessEntry {
  pid_t pid = 0;
  uid_t uid = 0;
  // Empty when it cannot be read (a kernel thread, or another user's process).
  std::filesystem::path executable;
};

// False when /proc cannot be read; processes that end during the walk are left out.
bool ListProcesses(std::vector<ProcessEntry>& out);

}  // namespace zem::os
