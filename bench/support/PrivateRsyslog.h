// The benchmarks' rsyslog peer: a private rsyslogd in the foreground with its own
// configuration, work folder and socket in one folder (imuxsock without the system
// socket and without a rate limit).
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/ChildProcess.h"

namespace zem::bench {

inline constexpr const char* kRsyslogd = "/usr/sbin/rsyslogd";

struct PrivateRsyslog {
  std::string socket;  // its imuxsock socket
  std::unique_ptr<zem::test::ChildProcess> process;
};

// Starts rsyslogd in dir (made when missing) with the given action lines (the files it
// writes, "<selector> action(...)"); gives up unless its socket is bound within 10 s.
PrivateRsyslog StartPrivateRsyslog(const std::filesystem::path& dir, const std::string& actions);

}  // namespace zem::bench
