// short_bench_run [--bound <seconds>] [--figure <regex>] <program> [<args>...]
// Runs a benchmark program in its short mode and judges the run: it passes when the
// program ends with exit code 0 within the bound, leaves no process running and printed
// a figure (a line that matches the regex, by default a Google Benchmark result line).
// A missing peer (exit code 77) is passed on as 77, which ctest reports as skipped.
// Exit code 0 passed, 1 failed, 2 usage.
#include <signal.h>
#include <string.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/runner/GroupRun.h"
#include "bench/support/GiveUp.h"
#include "bench/support/ShortMode.h"

namespace {

using zem::bench::GroupRunResult;

constexpr const char* kGoogleBenchmarkFigure = R"(^BM_\S+ +[0-9.]+ (ns|us|ms|s) )";

struct Options {
  long boundSeconds = 60;
  std::string figure = kGoogleBenchmarkFigure;
  std::string program;
  std::vector<std::string> args;
};

bool Parse(int argc, char** argv, Options* options) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return false;
    if (option == "--bound") {
      char* end = nullptr;
      options->boundSeconds = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || options->boundSeconds <= 0) return false;
    } else if (option == "--figure") {
      options->figure = argv[++i];
    } else {
      return false;
    }
  }
  if (i >= argc) return false;
  options->program = argv[i++];
  options->args.assign(argv + i, argv + argc);
  return true;
}

bool PrintsFigure(const std::string& output, const std::regex& figure) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (std::regex_search(line, figure)) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!Parse(argc, argv, &options)) {
    std::fprintf(stderr, "usage: short_bench_run [--bound <seconds>] [--figure <regex>] <program> [<args>...]\n");
    return 2;
  }
  std::regex figure;
  try {
    figure = std::regex(options.figure);
  } catch (const std::regex_error&) {
    std::fprintf(stderr, "short_bench_run: the figure pattern is not a regular expression: %s\n",
                 options.figure.c_str());
    return 2;
  }
  const std::string name = options.program.substr(options.program.rfind('/') + 1);
  const GroupRunResult run =
      zem::bench::RunInGroup(options.program, options.args, {std::string(zem::bench::kShortModeVariable) + "=1"},
                             std::chrono::seconds(options.boundSeconds), stdout);
  std::fflush(stdout);
  const auto fail = [&](const std::string& why) {
    std::fprintf(stderr, "short_bench_run: %s FAILED in short mode: %s\n", name.c_str(), why.c_str());
    return 1;
  };
  switch (run.end) {
    case GroupRunResult::End::kNotStarted:
      return fail(std::string("it cannot be started: ") + strerror(run.code));
    case GroupRunResult::End::kTimedOut:
      return fail("no end within " + std::to_string(options.boundSeconds) +
                  " s; it and its peers were killed (its last output above shows where it stood)");
    case GroupRunResult::End::kSignalled:
      return fail(std::string("ended by signal ") + std::to_string(run.code) + " (" + strsignal(run.code) + ")");
    case GroupRunResult::End::kExited:
      break;
  }
  if (run.code == zem::bench::kPeerMissing) {
    std::fprintf(stderr, "short_bench_run: %s SKIPPED: a peer program is missing (see above)\n", name.c_str());
    return zem::bench::kPeerMissing;
  }
  if (run.code != 0) return fail("exit code " + std::to_string(run.code));
  if (run.leftovers) return fail("processes it started were still running after its end (killed)");
  if (!PrintsFigure(run.output, figure)) return fail("it printed no figure (no line matches " + options.figure + ")");
  std::printf("short_bench_run: %s passed in short mode in %.1f s\n", name.c_str(), run.took.count() / 1000.0);
  return 0;
}
