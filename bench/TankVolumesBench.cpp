// Level to net volume for a site of 16 tanks, each with a 200-node correction table:
// the conversion of every probe reading (gross volume from the chart, then the
// temperature correction of the tank's product).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "tanks/TankConversions.h"

namespace {

using namespace zem::tanks;

constexpr int kTanks = 16;
constexpr int kNodes = 200;

struct Tank {
  TankSetup setup;
  StrappingChart chart;
  TankConversions conv{setup, chart};
};

std::vector<std::unique_ptr<Tank>> MakeSite() {
  std::vector<std::unique_ptr<Tank>> site;
  const double densities[] = {745.0, 835.0, 60.0, 880.0};  // gasoline, diesel, API, fuel oil
  for (int i = 0; i < kTanks; ++i) {
    auto t = std::make_unique<Tank>();
    TankSetup& s = t->setup;
    s.shape = i % 4;  // linear, flat, hemispherical and dished ends
    s.diameter = 200.0 + 10.0 * i;
    s.maxVolume = 3.0e4 + 2.0e3 * i;
    s.endsRadius = 1.6 * s.diameter;
    t->chart.MarkNotBuilt();
    t->conv.PrepareCorrectionTable();
    s.correctionNodeCount = kNodes;
    for (int n = 0; n < kNodes; ++n) {
      const double level = s.diameter * (n + 1) / (kNodes + 1);
      s.correctionTable[n].level = static_cast<float>(level);
      s.correctionTable[n].tableVolume = t->conv.ShapeVolume(level + 0.5 * std::sin(n * 0.7));
    }
    t->conv.PrepareCorrectionTable();
    s.productDensity = densities[i % 4];
    s.densityTemperature = 15.0;
    t->conv.SetupProductDensity();
    site.push_back(std::move(t));
  }
  return site;
}

// A site whose conversions give no value would time the NaN paths.
bool SiteConverts(std::vector<std::unique_ptr<Tank>>& site) {
  for (auto& t : site) {
    const double gross = t->conv.Level2Volume(t->setup.diameter * 0.3);
    if (!std::isfinite(t->conv.NetVolume(gross, 20.0, t->conv.Density().configuredBaseDensity))) return false;
  }
  return true;
}

// Per-conversion time: every iteration converts one reading of each of the 16 tanks.
void Report(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kTanks);
  state.counters["time_per_conversion"] =
      benchmark::Counter(kTanks, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Successive readings at nearby levels, as a probe delivers them.
void BM_LevelToNetVolume_Readings(benchmark::State& state) {
  auto site = MakeSite();
  if (!SiteConverts(site)) state.SkipWithError("a tank gives no net volume");
  double phase = 0.0;
  for (auto _ : state) {
    phase += 0.01;
    for (auto& t : site) {
      const double level = t->setup.diameter * (0.5 + 0.4 * std::sin(phase));
      const double gross = t->conv.Level2Volume(level);
      const double temp = 12.0 + 8.0 * std::cos(phase);
      benchmark::DoNotOptimize(t->conv.NetVolume(gross, temp, t->conv.Density().configuredBaseDensity));
    }
  }
  Report(state);
}
BENCHMARK(BM_LevelToNetVolume_Readings);

// Levels anywhere in the tank: every correction lookup searches the table.
void BM_LevelToNetVolume_Scattered(benchmark::State& state) {
  auto site = MakeSite();
  if (!SiteConverts(site)) state.SkipWithError("a tank gives no net volume");
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> fraction(0.01, 0.99);
  std::vector<double> fractions(4096);
  for (double& f : fractions) f = fraction(rng);
  std::size_t k = 0;
  for (auto _ : state) {
    for (auto& t : site) {
      const double level = t->setup.diameter * fractions[k++ & 4095];
      const double gross = t->conv.Level2Volume(level);
      benchmark::DoNotOptimize(t->conv.NetVolume(gross, 21.5, t->conv.Density().configuredBaseDensity));
    }
  }
  Report(state);
}
BENCHMARK(BM_LevelToNetVolume_Scattered);

}  // namespace
