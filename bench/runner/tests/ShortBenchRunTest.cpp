// short_bench_run against this program as the benchmark, in roles made to pass and to
// fail in each way the runner must catch: it judges by exit code, bound, leftover
// processes and printed figure, and a hanging program is reported within its bound.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>

#include "bench/support/GiveUp.h"
#include "bench/support/ShortMode.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace {

using Clock = std::chrono::steady_clock;

void PrintFigure() {
  std::printf("BM_Case/real_time        12.5 us         12.4 us            1\n");
  std::fflush(stdout);
}

// A peer that runs until it is killed, holding the output open; its pid is printed.
void StartEndlessPeer() {
  const pid_t peer = ::fork();
  if (peer == 0) {
    for (;;) ::pause();
  }
  std::printf("peer %d\n", static_cast<int>(peer));
  std::fflush(stdout);
}

// The benchmark roles. "figure" prints its figure only in short mode, so a runner that
// did not set it fails.
int RunRole(const std::string& role) {
  std::printf("role %s\n", role.c_str());
  std::fflush(stdout);
  if (role == "figure") {
    if (zem::bench::ShortMode()) PrintFigure();
    return 0;
  }
  if (role == "silent") return 0;
  if (role == "fails") {
    PrintFigure();
    return 3;
  }
  if (role == "crash") {
    PrintFigure();
    std::abort();
  }
  if (role == "gives-up") {
    return zem::bench::RunUntilGivenUp([]() -> int { zem::bench::GiveUp("the peer did not answer in %d s", 5); });
  }
  if (role == "peer-missing") {
    zem::bench::RequirePeer("/nonexistent/peer-program", "peer-package");
    PrintFigure();
    return 0;
  }
  if (role == "leaves-peer") {
    StartEndlessPeer();
    PrintFigure();
    return 0;
  }
  if (role == "hangs") {
    PrintFigure();
    for (;;) ::pause();
  }
  if (role == "hangs-with-peer") {
    StartEndlessPeer();
    for (;;) ::pause();
  }
  return 2;
}

struct RunnerCase {
  const char* role;
  int bound;
  int status;
  const char* says;  // in the runner's output
  double atMostSeconds;
};

void PrintTo(const RunnerCase& c, std::ostream* os) { *os << c.role; }

class ShortBenchRunTest : public ::testing::TestWithParam<RunnerCase> {};

pid_t PeerPid(const std::string& out) {
  const std::size_t at = out.find("peer ");
  return at == std::string::npos ? -1 : static_cast<pid_t>(std::atoi(out.c_str() + at + 5));
}

TEST_P(ShortBenchRunTest, JudgesTheRun) {
  const RunnerCase& c = GetParam();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto start = Clock::now();
  const zem::test::ProgramResult r = zem::test::RunProgram(
      (zem::test::BinDir() / "short_bench_run").string(),
      {"--bound", std::to_string(c.bound), self, "--child", c.role}, "", std::chrono::seconds(30));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::string all = r.out + r.err;
  EXPECT_EQ(r.status, c.status) << all;
  EXPECT_NE(all.find(c.says), std::string::npos) << all;
  EXPECT_LE(seconds, c.atMostSeconds) << all;
  // The runner passes the program's output on.
  EXPECT_NE(r.out.find(std::string("role ") + c.role), std::string::npos) << all;
  // A peer the program started is gone once the runner has ended.
  if (const pid_t peer = PeerPid(r.out); peer > 0) {
    EXPECT_EQ(::kill(peer, 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Roles, ShortBenchRunTest,
    ::testing::Values(RunnerCase{"figure", 20, 0, "passed in short mode", 10},
                      RunnerCase{"silent", 20, 1, "printed no figure", 10},
                      RunnerCase{"fails", 20, 1, "exit code 3", 10},
                      RunnerCase{"crash", 20, 1, "ended by signal 6", 10},
                      RunnerCase{"gives-up", 20, 1, "gave up: the peer did not answer in 5 s", 10},
                      RunnerCase{"peer-missing", 20, zem::bench::kPeerMissing, "/nonexistent/peer-program", 10},
                      RunnerCase{"leaves-peer", 20, 1, "still running after its end", 10},
                      RunnerCase{"hangs", 1, 1, "no end within 1 s", 6},
                      RunnerCase{"hangs-with-peer", 1, 1, "no end within 1 s", 6}),
    [](const ::testing::TestParamInfo<RunnerCase>& param) {
      std::string name = param.param.role;
      for (char& ch : name)
        if (ch == '-') ch = '_';
      return name;
    });

// A Google Benchmark case that ends with an error fails the program, so the runner fails
// it although the other case printed its figure.
TEST(ShortBenchRun, AGoogleBenchmarkCaseEndingWithAnErrorFailsTheRun) {
  const zem::test::ProgramResult r = zem::test::RunProgram(
      (zem::test::BinDir() / "short_bench_run").string(),
      {"--bound", "20", (zem::test::BinDir() / "errored_case_bench").string()}, "", std::chrono::seconds(30));
  const std::string all = r.out + r.err;
  EXPECT_EQ(r.status, 1) << all;
  EXPECT_NE(all.find("BM_Measures"), std::string::npos) << all;
  EXPECT_NE(all.find("the peer did not answer"), std::string::npos) << all;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) return RunRole(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
