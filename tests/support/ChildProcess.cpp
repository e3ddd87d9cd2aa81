/*
 * Starts child processes by fork, with or without exec, and collects their exit codes, output and
 * end. One field, status_, carries the life cycle: it is -1 until the child is reaped, and from
 * then on no method signals or waits for that pid again. Wait polls Running, which does the
 * reaping; Stop builds on Wait and falls back to Kill. ReadLine and ReadAll share buffer_, so
 * lines can be read first and the rest collected afterwards. The free functions wrap one child
 * each and turn a time-out into -1.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "tests/support/TempRoot.h"

extern char** environ;

namespace zem::test {
namespace {

// An exit code of 3 gives 3, and death by SIGKILL (9) gives 128 + 9 = 137. The result is not
// negative, which keeps -1 free for "not reaped yet".
int DecodeStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Resetting to -1 makes a second call harmless; otherwise it could close an unrelated descriptor
// that had since been given the same number.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The test's environment with the extra variables. A program of the build never sets the
// real clock or zone from a test: ZEM_CLOCK_SETTER=record unless the test says otherwise.
std::vector<std::string> Environment(std::vector<std::string> extra) {
  constexpr std::string_view kClockSetter = "ZEM_CLOCK_SETTER=";
  if (std::none_of(extra.begin(), extra.end(), [&](const std::string& x) { return x.starts_with(kClockSetter); }))
    extra.push_back(std::string(kClockSetter) + "record");
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // The '=' stays in the name, so "PATH=" does not match an extra "PATHS=x". An entry without
    // '=' gives an empty name, which matches any extra, and is left out.
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const std::string& x : extra) replaced = replaced || x.compare(0, name.size(), name) == 0;
    if (!replaced) env.push_back(entry);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

// The pointers lead into the given strings, which must outlive the result and stay unchanged while
// it is in use. The closing null is the end mark execve needs.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const ChildOptions& options) {
  std::vector<std::string> argvStore{program.find('/') == std::string::npos ? (BinDir() / program).string() : program};
  // Arguments and environment are built before the fork, so the child needs no heap between fork
  // and exec, where a lock held by another thread of the test would never be released.
  argvStore.insert(argvStore.end(), args.begin(), args.end());
  std::vector<char*> argv = Pointers(argvStore);
  std::vector<std::string> envStore = Environment(options.env);
  std::vector<char*> envp = Pointers(envStore);

  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  // A child that ends before it read its input must not take the test down with SIGPIPE.
  if (options.pipes) ::signal(SIGPIPE, SIG_IGN);
  // O_CLOEXEC closes the child's original pipe ends at exec, while the dup2 copies on 0, 1 and 2
  // stay open. Without it the child would hold a writer to its own input and never see that input
  // end.
  if (options.pipes && (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0))
    throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // A failed exec ends with 127 through _exit, which neither runs the test's exit handlers nor
  // flushes its copied stdio buffers.
  if (pid_ == 0) {
    if (options.pipes) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
    } else if (!options.outputFile.empty()) {
      int fd = ::open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      // When the file cannot be opened, the child runs on with the test's own output.
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::close(fd);
      }
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // The parent must drop the child's ends: while it held a writer to the output pipes, reading
  // them would never reach the end.
  if (options.pipes) {
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
    errFromChild_ = err[0];
  }
}

ChildProcess::ChildProcess(const std::function<int()>& body) {
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  // Only the low eight bits survive, so a body that returns -1 gives 255 and 256 gives 0.
  if (pid_ == 0) ::_exit(body() & 0xFF);
}

ChildProcess::~ChildProcess() {
  // Input is closed first, so a child that reads to its end may finish by itself; the output pipes
  // stay open until it has been stopped.
  CloseInput();
  if (pid_ > 0 && status_ < 0) Stop(std::chrono::seconds(2));
  CloseFd(fromChild_);
  CloseFd(errFromChild_);
}

bool ChildProcess::Running() {
  if (status_ >= 0) return false;
  int status = 0;
  // Does not block: 0 means still running, the pid means ended and now reaped. On an error the
  // answer is false with status_ still -1, so Wait gives -1 at once.
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    status_ = DecodeStatus(status);
    return false;
  }
  return r == 0;
}

void ChildProcess::Signal(int sig) {
  // After reaping, the kernel may give the pid to another process, so the signal is sent only
  // before that.
  if (status_ < 0) ::kill(pid_, sig);
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  WaitUntil([this] { return !Running(); }, timeout);
  return status_;
}

int ChildProcess::Stop(std::chrono::milliseconds grace) {
  if (status_ >= 0) return status_;
  Signal(SIGTERM);
  if (Wait(grace) >= 0) return status_;
  return Kill();
}

int ChildProcess::Kill() {
  if (status_ >= 0) return status_;
  Signal(SIGKILL);
  int status = 0;
  // SIGKILL cannot be caught, so this wait has no time limit; it is repeated when a signal
  // interrupts it.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  status_ = DecodeStatus(status);
  return status_;
}

void ChildProcess::Write(const std::string& text) {
  std::size_t done = 0;
  while (toChild_ >= 0 && done < text.size()) {
    // A pipe may take only part of the text, so the loop goes on from done. If the child has
    // closed its input, the write fails and the rest is dropped silently.
    const ssize_t n = ::write(toChild_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

void ChildProcess::CloseInput() { CloseFd(toChild_); }

std::string ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The buffer is searched before the clock is checked, so a line already received is returned
    // even with a zero time-out. After reading "a\nb", "a" is returned and "b" waits for the next
    // call.
    const auto nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (fromChild_ < 0 || left.count() <= 0) return "";
    pollfd p{fromChild_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
    char buf[256];
    const ssize_t n = ::read(fromChild_, buf, sizeof buf);
    if (n <= 0) return "";
    buffer_.append(buf, static_cast<std::size_t>(n));
  }
}

void ChildProcess::ReadAll(std::string* out, std::string* err, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Text that ReadLine read but did not return comes first, which keeps the output in order.
  if (out) *out = std::exchange(buffer_, {});
  bool outOpen = fromChild_ >= 0, errOpen = errFromChild_ >= 0;
  while (outOpen || errOpen) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    // Both pipes are drained together, so a child filling one cannot block while the other is
    // awaited. poll skips an entry whose descriptor is -1 and sets its revents to 0.
    pollfd p[2] = {{outOpen ? fromChild_ : -1, POLLIN, 0}, {errOpen ? errFromChild_ : -1, POLLIN, 0}};
    if (::poll(p, 2, static_cast<int>(left.count())) <= 0) return;
    char buf[4096];
    for (int i = 0; i < 2; ++i) {
      if (p[i].revents == 0) continue;
      const ssize_t n = ::read(p[i].fd, buf, sizeof buf);
      std::string* dest = i == 0 ? out : err;
      if (n > 0) {
        if (dest) dest->append(buf, static_cast<std::size_t>(n));
      } else {
        (i == 0 ? outOpen : errOpen) = false;
      }
    }
  }
}

int RunProgram(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  ChildProcess child(program, args);
  int code = child.Wait(timeout);
  // The code from Stop is not used, so a time-out is reported as -1 even if the child then ends by
  // SIGTERM.
  if (code < 0) child.Stop(std::chrono::milliseconds(100));
  return code;
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                         std::chrono::milliseconds timeout) {
  ChildOptions options;
  options.pipes = true;
  ChildProcess child(program, args, options);
  // The input is written by a thread of its own, so a child that answers before it has
  // read everything cannot block on a full pipe.
  std::thread feeder([&] {
    child.Write(input);
    child.CloseInput();
  });
  ProgramResult r;
  child.ReadAll(&r.out, &r.err, timeout);
  feeder.join();
  // This wait has the full time-out again after ReadAll, so the two together can take twice as
  // long.
  r.status = child.Wait(timeout);
  if (r.status < 0) child.Kill();
  return r;
}

int RunInChild(const std::function<int()>& fn, std::chrono::milliseconds timeout) {
  std::unique_ptr<ChildProcess> child;
  try {
    child = std::make_unique<ChildProcess>(fn);
  } catch (const std::runtime_error&) {
    // Reached when the fork fails; the caller sees the same -1 as for a time-out.
    return -1;
  }
  const int code = child->Wait(timeout);
  if (code < 0) child->Kill();
  return code;
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Tested before the clock, so the condition is checked at least once, even with a zero
    // time-out.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace zem::test
