// Child processes for the OS layer's tests: the test binary re-executes itself with
// "--child <role> args..." (see OsTestMain.cpp); the parent talks to it through pipes.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace zem::ostest {

// Runs a second copy of the test program with its standard input and output on two pipes. The
// parent writes lines into one pipe and gathers the other in buffer_, from which ReadLine hands
// out one line per call. Wait reaps the process once and keeps its status; Kill ends through it.
// The destructor kills and reaps a process nobody waited for, so a test that returns early leaves
// no child running.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[0]);
      ::close(in[1]);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<std::string> all = {"os_tests", "--child"};
      all.insert(all.end(), args.begin(), args.end());
      std::vector<char*> argv;
      // argv points into the strings of all, which must not change or go away before execv.
      for (auto& a : all) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv("/proc/self/exe", argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (toChild_ >= 0) ::close(toChild_);
    if (fromChild_ >= 0) ::close(fromChild_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // One line from the child's standard output (without the newline); "" on time-out or end.
  std::string ReadLine(int timeoutMs = 3000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        // One read may bring several lines; what follows the newline stays for the next call.
        buffer_.erase(0, nl + 1);
        return line;
      }
      // The time left is worked out again on each pass, so output arriving in pieces cannot
      // stretch the wait past timeoutMs.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return "";
      pollfd p{fromChild_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return "";
      char buf[256];
      ssize_t n = ::read(fromChild_, buf, sizeof buf);
      if (n <= 0) return "";
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }

  void WriteLine(const std::string& line) {
    std::string s = line + "\n";
    [[maybe_unused]] ssize_t n = ::write(toChild_, s.data(), s.size());
  }

  void Kill() {
    ::kill(pid_, SIGKILL);
    Wait();
  }

  // Exit status (or 128 + signal), waiting for the end.
  int Wait() {
    // A pid can be waited for only once, so later calls get the kept status.
    if (reaped_) return status_;
    int st = 0;
    ::waitpid(pid_, &st, 0);
    reaped_ = true;
    // A child ended by SIGKILL (9) gives 137; a failed execv gives 127.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string buffer_;
  bool reaped_ = false;
  int status_ = -1;
};

}  // namespace zem::ostest
