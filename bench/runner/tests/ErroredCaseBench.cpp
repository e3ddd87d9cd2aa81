// A Google Benchmark program over the shared main with one case that measures and one that
// ends with an error: the program must end with exit code 1 although a figure was printed.
#include <benchmark/benchmark.h>

namespace {

void BM_Measures(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
}
BENCHMARK(BM_Measures);

void BM_EndsWithAnError(benchmark::State& state) {
  state.SkipWithError("the peer did not answer");
  for (auto _ : state) {
  }
}
BENCHMARK(BM_EndsWithAnError);

}  // namespace
