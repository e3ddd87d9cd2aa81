// CPU of the demo console while nothing is asked of it: the demo (scripts/run-demo.sh)
// in a temporary root, and from START SUMMARY on, the processor time of zem, zeminit
// and logkeeper over a window (the run time of all their threads, /proc/<pid>/task/*/
// schedstat), beside an idle private rsyslogd over the same window as the peer.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/GiveUp.h"
#include "bench/support/PrivateRsyslog.h"
#include "bench/support/ShortMode.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace {

const auto kIdleWindow = zem::bench::FullOrShort(std::chrono::seconds(20), std::chrono::seconds(2));
const auto kStartBound = std::chrono::seconds(90);  // from the demo's start to START SUMMARY
const auto kDemoStopGrace = std::chrono::seconds(40);
const char* const kConsolePrograms[] = {"zem", "zeminit", "logkeeper"};

// Nanoseconds every thread of the process has run so far; -1 once it is gone.
long long RunNanoseconds(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (!dir) return -1;
  long long total = 0;
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
    long long ns = 0;
    if (in >> ns) total += ns;
  }
  ::closedir(dir);
  return total;
}

// The process below ancestor (its child, or a child of those) whose command name is
// name; 0 when none. The supervisor starts the console's other programs.
pid_t DescendantNamed(pid_t ancestor, const std::string& name) {
  struct Entry {
    pid_t pid;
    pid_t ppid;
    std::string name;
  };
  std::vector<Entry> all;
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  while (const dirent* entry = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    all.push_back({pid, ppid, line.substr(open + 1, close - open - 1)});
  }
  ::closedir(proc);
  std::vector<pid_t> below{ancestor};
  for (std::size_t i = 0; i < below.size(); ++i) {
    for (const Entry& e : all) {
      if (e.ppid != below[i]) continue;
      if (e.name == name) return e.pid;
      below.push_back(e.pid);
    }
  }
  return 0;
}

// The demo console, taken down in order (the script's Ctrl-C path) when it goes.
class DemoConsole {
 public:
  explicit DemoConsole(const zem::test::TempRoot& root) : output_(root.path() / "demo.out") {
    const std::string script = (zem::test::SourceDir() / "scripts/run-demo.sh").string();
    const std::string build = zem::test::BinDir().parent_path().string();
    script_ = std::make_unique<zem::test::ChildProcess>("/bin/bash", std::vector<std::string>{script, build},
                                                        std::vector<std::string>{}, output_);
  }
  ~DemoConsole() { script_->Stop(kDemoStopGrace); }
  DemoConsole(const DemoConsole&) = delete;
  DemoConsole& operator=(const DemoConsole&) = delete;

  void WaitForStartSummary() {
    if (!zem::test::WaitUntil(
            [&] { return zem::test::ReadFile(output_).find("START SUMMARY") != std::string::npos || !script_->Running(); },
            kStartBound) ||
        !script_->Running())
      zem::bench::GiveUp("the demo console showed no START SUMMARY within %lld s (its output: %s)",
                         static_cast<long long>(kStartBound.count()), output_.c_str());
  }
  pid_t Program(const std::string& name) const { return DescendantNamed(script_->pid(), name); }

 private:
  std::filesystem::path output_;
  std::unique_ptr<zem::test::ChildProcess> script_;
};

double PercentOfOneCore(long long ns, std::chrono::nanoseconds window) {
  return 100.0 * static_cast<double>(ns) / static_cast<double>(window.count());
}

}  // namespace

int Run() {
  zem::test::TempRoot root;
  auto peer = zem::bench::StartPrivateRsyslog(root.path() / "rsyslog",
                                              "*.info action(type=\"omfile\" file=\"" +
                                                  (root.path() / "rsyslog/messages").string() + "\")\n");
  DemoConsole demo(root);
  demo.WaitForStartSummary();

  struct Measured {
    std::string name;
    pid_t pid;
    long long before;
  };
  std::vector<Measured> measured;
  for (const char* name : kConsolePrograms) {
    const pid_t pid = demo.Program(name);
    if (pid <= 0) zem::bench::GiveUp("the demo console runs no %s", name);
    measured.push_back({name, pid, 0});
  }
  measured.push_back({"rsyslogd", peer.process->pid(), 0});
  const auto start = std::chrono::steady_clock::now();
  for (auto& m : measured) m.before = RunNanoseconds(m.pid);
  std::this_thread::sleep_for(kIdleWindow);
  const auto window = std::chrono::steady_clock::now() - start;

  std::printf("idle CPU over %lld s after START SUMMARY, %% of one core\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(window).count()));
  double console = 0, rsyslog = 0;
  for (const auto& m : measured) {
    const long long after = RunNanoseconds(m.pid);
    if (after < 0) zem::bench::GiveUp("%s ended during the window", m.name.c_str());
    const double percent = PercentOfOneCore(after - m.before, window);
    std::printf("  %-10s %8.3f %%\n", m.name.c_str(), percent);
    (m.name == "rsyslogd" ? rsyslog : console) += percent;
  }
  std::printf("console (zem + zeminit + logkeeper) %8.3f %% of one core, idle rsyslogd %8.3f %%", console, rsyslog);
  if (rsyslog > 0) std::printf(", ratio %.1fx", console / rsyslog);
  std::printf("\n");
  return 0;
}

int main() {
  zem::bench::RequirePeer(zem::bench::kRsyslogd, "rsyslog");
  return zem::bench::RunUntilGivenUp(Run);
}
