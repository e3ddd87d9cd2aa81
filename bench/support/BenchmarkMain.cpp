// main() of the Google Benchmark programs. In short mode every case runs one iteration
// (a minimum time of 0 stops after the first) and one repetition, whatever the command
// line asks. A case that gives up, or ends with an error (SkipWithError), ends the program
// with exit code 1, so a run with a failed case never passes on the others' figures.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/GiveUp.h"
#include "bench/support/ShortMode.h"

namespace {

// Shows what the default display shows and remembers whether a case ended with an error.
class ErrorNotingReporter : public benchmark::BenchmarkReporter {
 public:
  explicit ErrorNotingReporter(benchmark::BenchmarkReporter* display) : display_(display) {}
  bool ReportContext(const Context& context) override { return display_->ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) failed_ = failed_ || run.error_occurred;
    display_->ReportRuns(runs);
  }
  void Finalize() override { display_->Finalize(); }
  bool Failed() const { return failed_; }

 private:
  benchmark::BenchmarkReporter* display_;
  bool failed_ = false;
};

}  // namespace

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
  ErrorNotingReporter reporter(benchmark::CreateDefaultDisplayReporter());
  const int result = zem::bench::RunUntilGivenUp([&reporter] {
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return reporter.Failed() ? 1 : 0;
  });
  benchmark::Shutdown();
  return result;
}
