// A program of the build started by a test, with the test's environment (ZEM_ROOT
// included) and optional extra variables; ended by pid when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zem::test {

class ChildProcess {
 public:
  // program: a path, or a bare name looked up in BinDir(). Output goes to the test's
  // stdout/stderr unless outputFile is given.
  ChildProcess(const std::string& program, const std::vector<std::string>& args = {},
               const std::vector<std::string>& extraEnv = {}, const std::filesystem::path& outputFile = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool Running();
  // Sends the signal; Wait reaps and gives the exit code (128+signal when killed), or -1 on time-out.
  void Signal(int sig);
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // SIGTERM, then SIGKILL after the grace time; gives the exit code.
  int Stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// Runs a program to its end and gives its exit code (-1 when it could not run or timed out).
int RunProgram(const std::string& program, const std::vector<std::string>& args = {},
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Polls the condition every 20 ms until it holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace zem::test
