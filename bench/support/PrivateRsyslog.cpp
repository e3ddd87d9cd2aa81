/*
 * Writes a configuration file for a private rsyslogd, starts it on that file and returns once its
 * socket path exists.
 */
#include "bench/support/PrivateRsyslog.h"

#include <fstream>
#include <vector>

#include "bench/support/GiveUp.h"

namespace zem::bench {

PrivateRsyslog StartPrivateRsyslog(const std::filesystem::path& dir, const std::string& actions) {
  std::filesystem::create_directories(dir);
  const std::string d = dir.string();
  {
    // The stream is flushed and closed at the end of this scope, before rsyslogd starts and reads
    // the file.
    std::ofstream conf(dir / "rsyslog.conf");
    conf << "global(workDirectory=\"" << d << "\")\n"
         << "module(load=\"imuxsock\" SysSock.Use=\"off\")\n"
         << "input(type=\"imuxsock\" Socket=\"" << d << "/LOG\" RateLimit.Interval=\"0\")\n"
         << actions;
    if (!conf) GiveUp("cannot write %s/rsyslog.conf", d.c_str());
  }
  PrivateRsyslog r;
  r.socket = d + "/LOG";
  r.process = std::make_unique<zem::test::ChildProcess>(
      kRsyslogd, std::vector<std::string>{"-n", "-f", d + "/rsyslog.conf", "-i", d + "/rsyslog.pid"},
      std::vector<std::string>{}, dir / "rsyslog.out");
  // GiveUp throws, so r and the ChildProcess it owns are destroyed on the way out.
  if (!zem::test::WaitUntil([&] { return std::filesystem::exists(r.socket); }))
    GiveUp("rsyslogd did not bind %s within 10 s", r.socket.c_str());
  return r;
}

}  // namespace zem::bench
