#include "platform/os/Process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/os/Tick.h"

extern char** environ;

namespace zem::os {

namespace {

// The system calls themselves: the C library's header declares them without C linkage.
int OpenPidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
int SignalPidfd(int fd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0)); }

}  // namespace

void SpawnWithDefaultSignals(posix_spawnattr_t& attr, short flags) {
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, static_cast<short>(flags | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
}

std::unique_ptr<Process> Process::Start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                        int* error) {
  std::vector<std::string> texts;
  texts.reserve(args.size() + 1);
  texts.push_back(program.string());
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // The caller may block or ignore signals (the supervisor blocks SIGTERM and SIGINT to
  // read them on one thread); the program starts with none blocked and all at default.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  SpawnWithDefaultSignals(attr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, texts[0].c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    if (error) *error = rc;
    return nullptr;
  }
  if (error) *error = 0;
  // Without a pidfd (an old kernel) the child is still waited for by its id.
  return std::unique_ptr<Process>(new Process(pid, OpenPidfd(pid), true));
}

std::unique_ptr<Process> Process::Open(pid_t pid, int* error) {
  if (pid <= 0) {
    if (error) *error = ESRCH;
    return nullptr;
  }
  const int fd = OpenPidfd(pid);
  if (fd < 0) {
    if (error) *error = errno;
    return nullptr;
  }
  if (error) *error = 0;
  return std::unique_ptr<Process>(new Process(pid, fd, false));
}

Process::~Process() {
  const bool ended = reaped_ || ExitCode() != kStillActive;
  if (pidfd_ >= 0) ::close(pidfd_);
  if (ended || !child_) return;
  const pid_t pid = pid_;
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // No thread: the child stays a zombie once it ends, which costs only its table entry.
  }
}

std::uint32_t Process::ExitCode() {
  if (reaped_) return code_;
  if (!child_) {
    pollfd p{pidfd_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return kStillActive;
    reaped_ = true;
    code_ = 0;
    return code_;
  }
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (r == 0) return kStillActive;
  reaped_ = true;
  if (r < 0) {
    code_ = 0;  // reaped by another handle: its code is unknown
  } else if (WIFEXITED(status)) {
    code_ = static_cast<std::uint32_t>(WEXITSTATUS(status));
  } else {
    code_ = 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  }
  return code_;
}

bool Process::WaitForExit(std::uint32_t timeoutMs) {
  const std::uint32_t start = GetTickCount();
  for (;;) {
    if (ExitCode() != kStillActive) return true;
    if (GetTickCount() - start >= timeoutMs) return false;
    // Short real-time slices: the end is seen at once, the deadline follows the tick
    // (which a test clock moves by hand).
    if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
      ::poll(&p, 1, 20);
    } else {
      ::usleep(20000);
    }
  }
}

bool Process::Terminate() {
  if (ExitCode() != kStillActive) return true;
  const int rc = pidfd_ >= 0 ? SignalPidfd(pidfd_, SIGKILL) : ::kill(pid_, SIGKILL);
  return rc == 0 || errno == ESRCH;
}

std::vector<std::string> SplitAtBlanks(std::string_view commandLine) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < commandLine.size()) {
    while (i < commandLine.size() && commandLine[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < commandLine.size() && commandLine[i] != ' ') ++i;
    if (i > start) out.emplace_back(commandLine.substr(start, i - start));
  }
  return out;
}

}  // namespace zem::os
