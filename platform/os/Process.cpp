#include "platform/os/Process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;

namespace zem::os {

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
  return std::unique_ptr<Process>(new Process(pid));
}

Process::~Process() {
  if (reaped_ || ExitCode() != kStillActive) return;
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
  int status = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (r == 0) return kStillActive;
  reaped_ = true;
  if (r < 0) {
    code_ = 0xFFFFFFFFu;  // reaped elsewhere: its code is unknown
  } else if (WIFEXITED(status)) {
    code_ = static_cast<std::uint32_t>(WEXITSTATUS(status));
  } else {
    code_ = 128u + static_cast<std::uint32_t>(WTERMSIG(status));
  }
  return code_;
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
