/*
 * Tells whom the current thread is working for: CallerScope objects set a thread-local pointer and
 * restore the previous one on exit, and with no scope open the identity is built afresh from this
 * process's own pid and uid.
 */
#include "platform/com/CallerIdentity.h"

#include <unistd.h>

#include <fstream>
#include <string>

namespace zem::com {
namespace {

thread_local const CallerIdentity* t_caller = nullptr;

std::string ProgramOf(pid_t pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  char buf[4096];
  // readlink writes no terminating null, so the length comes from n.
  const ssize_t n = ::readlink((base + "/exe").c_str(), buf, sizeof buf - 1);
  if (n > 0) {
    std::string path(buf, static_cast<std::size_t>(n));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
  std::string comm;
  std::getline(std::ifstream(base + "/comm"), comm);
  return comm;
}

}  // namespace

CallerIdentity CurrentCaller() {
  if (t_caller) return *t_caller;
  return detail::IdentityOf(::getpid(), ::getuid());
}

namespace detail {

CallerIdentity IdentityOf(pid_t pid, uid_t uid) {
  CallerIdentity id;
  id.pid = pid;
  id.uid = uid;
  id.program = pid > 0 ? ProgramOf(pid) : std::string();
  id.remote = pid != ::getpid();
  return id;
}

// Only the pointer is kept, so caller must outlive the scope.
CallerScope::CallerScope(const CallerIdentity* caller) : previous_(t_caller) { t_caller = caller; }
CallerScope::~CallerScope() { t_caller = previous_; }

}  // namespace detail
}  // namespace zem::com
