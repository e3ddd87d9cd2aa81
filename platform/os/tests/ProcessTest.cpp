/*
 * Starts small system programs and checks the exit codes, start errors and signal handling that a
 * Process reports. ExitCode answers at once, with kStillActive while the program runs, so the
 * tests poll it through WaitForExit. The last test covers the splitting of an argument line.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/os/Process.h"

namespace {

using zem::os::kStillActive;
using zem::os::Process;

// Looks up to 1000 times, 10 ms apart, so a program that hangs gives kStillActive after about 10 s
// instead of blocking the run.
std::uint32_t WaitForExit(Process& p) {
  for (int i = 0; i < 1000; ++i) {
    const std::uint32_t code = p.ExitCode();
    if (code != kStillActive) return code;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return kStillActive;
}

TEST(Process, ArgumentsArriveAsGivenWithoutAShell) {
  // A shell would cut "a;b" at the semicolon and run b as a second command; exit code 0 shows that
  // it arrived whole.
  struct Case {
    std::vector<std::string> args;
    std::uint32_t code;
  } cases[] = {
      {{"a", "=", "a"}, 0},
      {{"a", "=", "b"}, 1},
      {{"$(true)", "=", "$(true)"}, 0},  // no expansion
      {{"-n", "a;b"}, 0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Process> p = Process::Start("/usr/bin/test", c.args);
    ASSERT_TRUE(p);
    EXPECT_EQ(WaitForExit(*p), c.code);
    EXPECT_EQ(p->ExitCode(), c.code);  // kept once reaped
  }
}

TEST(Process, AMissingProgramAndARunningOne) {
  int error = 0;
  EXPECT_FALSE(Process::Start("/nonexistent/program", {}, &error));
  EXPECT_EQ(error, ENOENT);

  std::unique_ptr<Process> p = Process::Start("/bin/sleep", {"30"});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->ExitCode(), kStillActive);
  // The pid is copied first because p is empty after the reset.
  const pid_t pid = p->pid();
  p.reset();  // closing the handle leaves it running
  // Signal 0 delivers nothing and only asks whether the pid exists.
  EXPECT_EQ(::kill(pid, 0), 0);
  ::kill(pid, SIGKILL);
}

// A caller that blocks SIGTERM and ignores SIGINT, as the supervisor does, still starts
// programs that those signals end.
TEST(Process, TheProgramTakesNoBlockedOrIgnoredSignals) {
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigset_t old;
  // A blocked mask and ignored signals both survive fork and exec, so Start has to undo them for
  // the child.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &old), 0);
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  struct sigaction oldInt{};
  ASSERT_EQ(::sigaction(SIGINT, &ignore, &oldInt), 0);
  std::unique_ptr<Process> terminated = Process::Start("/bin/sleep", {"30"});
  std::unique_ptr<Process> interrupted = Process::Start("/bin/sleep", {"30"});
  // Restored before the next assertion, so a failure there cannot leave the test process deaf to
  // these signals.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::sigaction(SIGINT, &oldInt, nullptr);
  ASSERT_TRUE(terminated && interrupted);
  ::kill(terminated->pid(), SIGTERM);
  ::kill(interrupted->pid(), SIGINT);
  const std::uint32_t terminatedCode = WaitForExit(*terminated);
  const std::uint32_t interruptedCode = WaitForExit(*interrupted);
  if (terminatedCode == kStillActive) ::kill(terminated->pid(), SIGKILL);
  if (interruptedCode == kStillActive) ::kill(interrupted->pid(), SIGKILL);
  // A death by signal is reported as 128 plus its number: 143 for SIGTERM, 130 for SIGINT.
  EXPECT_EQ(terminatedCode, 128u + SIGTERM);
  EXPECT_EQ(interruptedCode, 128u + SIGINT);
}

// Only spaces separate: runs of them yield no empty parts, and a tab stays inside its word.
TEST(Process, SplitAtBlanks) {
  EXPECT_EQ(zem::os::SplitAtBlanks("  -q   -x  a "), (std::vector<std::string>{"-q", "-x", "a"}));
  EXPECT_TRUE(zem::os::SplitAtBlanks("   ").empty());
  EXPECT_EQ(zem::os::SplitAtBlanks("a\tb"), (std::vector<std::string>{"a\tb"}));
}

}  // namespace
