// Who a member is running for. While a request from another process is served, the
// serving thread answers with that process as its connection's credentials gave it
// (taken when the connection was made); otherwise, this process itself.
#pragma once

#include <sys/types.h>

#include <string>

namespace zem::com {

struct CallerIdentity {
  pid_t pid = 0;
  uid_t uid = 0;
  std::string program;  // the program's file name, without its folder
  bool remote = false;  // another process
};

CallerIdentity CurrentCaller();

namespace detail {
// The identity of the process behind pid (program from /proc), as far as it can be read.
CallerIdentity IdentityOf(pid_t pid, uid_t uid);
// Marks the calling thread as serving caller for the scope's life (scopes nest).
class CallerScope {
 public:
  explicit CallerScope(const CallerIdentity* caller);
  ~CallerScope();
  CallerScope(const CallerScope&) = delete;
  CallerScope& operator=(const CallerScope&) = delete;

 private:
  const CallerIdentity* previous_;
};
}  // namespace detail

}  // namespace zem::com
