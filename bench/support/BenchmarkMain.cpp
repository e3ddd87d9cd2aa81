// main() of the Google Benchmark programs. In short mode every case runs one iteration
// (a minimum time of 0 stops after the first) and one repetition, whatever the command
// line asks. A case that gives up ends the program with exit code 1.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/GiveUp.h"
#include "bench/support/ShortMode.h"

int main(int argc, char** argv) {
  std::vector<std::string> options(argv, argv + argc);
  if (zem::bench::ShortMode()) {
    options.emplace_back("--benchmark_min_time=0");
    options.emplace_back("--benchmark_repetitions=1");
  }
  std::vector<char*> args;
  for (std::string& option : options) args.push_back(option.data());
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  const int result = zem::bench::RunUntilGivenUp([] {
    benchmark::RunSpecifiedBenchmarks();
    return 0;
  });
  benchmark::Shutdown();
  return result;
}
