#include "bench/runner/GroupRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/os/Fd.h"
#include "platform/os/Process.h"

extern char** environ;

namespace zem::bench {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long processes of the group may take to end after the program did.
constexpr milliseconds kLeftoverGrace{2000};
// How long the output may stay open once every process of the group was killed.
constexpr milliseconds kDrainAfterKill{1000};

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& x : extra) replaced = replaced || x.compare(0, name.size(), name) == 0;
    if (!replaced) out.push_back(entry);
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

bool GroupAlive(pid_t group) { return ::kill(-group, 0) == 0; }

class GroupWatch {
 public:
  GroupWatch(pid_t leader, int output, std::FILE* echo, GroupRunResult& result)
      : leader_(leader), output_(output), echo_(echo), result_(result) {}

  // Reads the output and reaps until the leader ended and the output closed, or the time is up.
  void Run(Clock::time_point deadline) {
    std::optional<Clock::time_point> graceEnd;
    for (;;) {
      Reap();
      if (leaderEnded_) {
        if (!GroupAlive(leader_)) {
          Drain(Clock::now() + kDrainAfterKill);
          return;
        }
        if (!graceEnd) graceEnd = std::min(deadline, Clock::now() + kLeftoverGrace);
        if (Clock::now() >= *graceEnd) {
          result_.leftovers = true;
          KillGroup();
          Drain(Clock::now() + kDrainAfterKill);
          return;
        }
      }
      if (Clock::now() >= deadline) {
        KillGroup();
        result_.end = GroupRunResult::End::kTimedOut;  // not the signal that ended it
        Drain(Clock::now() + kDrainAfterKill);
        return;
      }
      ReadFor(milliseconds(50));
    }
  }

 private:
  // Reaps every ended child (the runner is their subreaper), noting the leader's end.
  void Reap() {
    int status = 0;
    pid_t pid;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
      if (pid != leader_) continue;
      leaderEnded_ = true;
      if (WIFEXITED(status)) {
        result_.end = GroupRunResult::End::kExited;
        result_.code = WEXITSTATUS(status);
      } else {
        result_.end = GroupRunResult::End::kSignalled;
        result_.code = WTERMSIG(status);
      }
    }
  }

  void KillGroup() {
    ::kill(-leader_, SIGKILL);
    // The killed processes end at once; reap them (and the leader, when it was still running).
    const auto until = Clock::now() + kDrainAfterKill;
    while (GroupAlive(leader_) && Clock::now() < until) {
      Reap();
      ::usleep(10000);
    }
    Reap();
  }

  // Reads what is there within the wait; false once the output closed.
  bool ReadFor(milliseconds wait) {
    if (closed_) {
      ::usleep(static_cast<useconds_t>(wait.count() * 1000));
      return false;
    }
    pollfd p{output_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
    char buffer[4096];
    const ssize_t n = ::read(output_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    result_.output.append(buffer, static_cast<std::size_t>(n));
    if (echo_) {
      std::fwrite(buffer, 1, static_cast<std::size_t>(n), echo_);
      std::fflush(echo_);
    }
    return true;
  }

  void Drain(Clock::time_point until) {
    while (!closed_ && Clock::now() < until) ReadFor(milliseconds(20));
  }

  const pid_t leader_;
  const int output_;
  std::FILE* const echo_;
  GroupRunResult& result_;
  bool leaderEnded_ = false;
  bool closed_ = false;
};

}  // namespace

GroupRunResult RunInGroup(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, milliseconds bound, std::FILE* echo) {
  GroupRunResult result;
  const auto start = Clock::now();
  // Children the program leaves behind become this process's, so they are reaped here
  // and a live one is told from a dead one.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);

  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
    result.code = errno;
    return result;
  }
  zem::os::Fd readEnd(pipeEnds[0]);
  zem::os::Fd writeEnd(pipeEnds[1]);

  std::vector<std::string> argvTexts{program.string()};
  argvTexts.insert(argvTexts.end(), args.begin(), args.end());
  std::vector<std::string> envTexts = MergedEnvironment(env);
  std::vector<char*> argv = Pointers(argvTexts);
  std::vector<char*> envp = Pointers(envTexts);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  zem::os::SpawnWithDefaultSignals(attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, argvTexts[0].c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    result.code = rc;
    return result;
  }
  ::close(writeEnd.Release());  // the output ends when the group's last writer closes it

  GroupWatch(pid, readEnd.get(), echo, result).Run(start + bound);
  result.took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
  return result;
}

}  // namespace zem::bench
