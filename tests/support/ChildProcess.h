// Other processes in tests, one helper for every form:
//  - ChildProcess: a program of the build (or this test program again, kSelf) with the
//    test's environment (ZEM_ROOT included) plus extra variables, and ZEM_CLOCK_SETTER=record
//    unless they name it (a supervisor started by a test never sets the real clock or
//    zone); its output goes to the test's, to a file, or through pipes the test reads and
//    writes line by line. Or a
//    function run in a forked copy of this process beside it. Ended by pid when the
//    object goes.
//  - RunProgram: a program run to its end, optionally fed input and with its output kept.
//  - RunInChild: a function run in a forked copy of this process (another user, a fresh
//    process-wide state), its result the exit code.
// A test program that serves as its own child (SelfChild) declares OWN_MAIN (cmake) and
// answers "--child <role> ..." in main() before GoogleTest starts.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace zem::test {

// The running test program itself, for ChildProcess.
inline constexpr const char* kSelf = "/proc/self/exe";

struct ChildOptions {
  // "NAME=value" entries; each replaces the inherited variable of that name.
  std::vector<std::string> env;
  // Standard output and error go to this file (else to the test's own).
  std::filesystem::path outputFile;
  // Standard input, output and error through pipes: WriteLine/CloseInput, ReadLine/ReadAll.
  bool pipes = false;
};

class ChildProcess {
 public:
  // program: a path, or a bare name looked up in BinDir().
  ChildProcess(const std::string& program, const std::vector<std::string>& args, const ChildOptions& options);
  ChildProcess(const std::string& program, const std::vector<std::string>& args = {},
               const std::vector<std::string>& extraEnv = {}, const std::filesystem::path& outputFile = {})
      : ChildProcess(program, args, ChildOptions{extraEnv, outputFile, false}) {}
  // body run in a forked copy of this process, its result (0..255) the exit code; its
  // output goes to the test's.
  explicit ChildProcess(const std::function<int()>& body);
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
  // SIGKILL and reap; gives the exit code.
  int Kill();

  // With pipes: writes to the child's standard input; closes it (the child sees its end).
  void Write(const std::string& text);
  void WriteLine(const std::string& line) { Write(line + "\n"); }
  void CloseInput();
  // One line of standard output without the newline; "" on time-out or at its end.
  std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(3));
  // Everything the child writes to standard output and error until both end (the time
  // is up: what came so far).
  void ReadAll(std::string* out, std::string* err, std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  pid_t pid_ = -1;
  int status_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  int errFromChild_ = -1;
  std::string buffer_;
};

// This test program again as "<self> --child <role args...>", with pipes: the form of
// OWN_MAIN test programs, whose main() runs the role and answers on standard output.
inline ChildProcess SelfChild(std::vector<std::string> roleArgs, std::vector<std::string> extraEnv = {}) {
  roleArgs.insert(roleArgs.begin(), "--child");
  return ChildProcess(kSelf, roleArgs, ChildOptions{std::move(extraEnv), {}, true});
}

// Runs a program to its end and gives its exit code (-1 when it could not run or timed out).
int RunProgram(const std::string& program, const std::vector<std::string>& args = {},
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

// A program run to its end with input on its standard input.
struct ProgramResult {
  int status = -1;  // exit code, 128+signal, -1 when it timed out
  std::string out, err;
};
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                         std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Runs fn in a forked child of this process and gives its result as the exit code (0..255),
// 128+signal when it was killed, -1 when it could not start or did not end in time.
int RunInChild(const std::function<int()>& fn, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Polls the condition every 20 ms until it holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace zem::test
