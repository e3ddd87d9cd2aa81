// The tank manager's spine over 16 tanks: the cost of one sink call (a peer event that
// ORs a tank's pending flags and sets the wake event) from four peer threads at once,
// and of one acting second of the worker with empty per-tank hooks.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/os/Clock.h"
#include "tanks/TankManager.h"
#include "tests/support/TempRoot.h"

namespace {

using namespace zem::tanks;

constexpr int kTanks = 16;

class SiteHooks final : public TankCycleHooks {
 public:
  HRESULT LoadTanksConfiguration(CTankManager& m, std::vector<std::int32_t>& ids) override {
    for (int i = 1; i <= kTanks; ++i) {
      m.AddTank(zem::com::ComPtr<CTank>(new CTank(i, 0x560000u + static_cast<std::uint32_t>(i))));
      ids.push_back(i);
    }
    return S_OK;
  }
};

// One initialised manager for the program (its worker is not started: the benchmark
// runs the passes itself).
CTankManager& Manager() {
  static zem::test::TempRoot root;
  static std::unique_ptr<CTankManager> manager = [] {
    auto m = std::make_unique<CTankManager>();
    m->SetHooks(std::make_unique<SiteHooks>());
    m->Start(CMD_INIT);
    return m;
  }();
  return *manager;
}

void BM_SinkCall(benchmark::State& state) {
  CTankManager& m = Manager();
  std::uint32_t i = static_cast<std::uint32_t>(state.thread_index());
  for (auto _ : state) {
    benchmark::DoNotOptimize(m.onDataProbe(0x560001u + (i++ % kTanks), 0x1));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SinkCall)->Threads(4)->UseRealTime();

void BM_ActingSecond(benchmark::State& state) {
  CTankManager& m = Manager();
  zem::os::ManualClock clock;
  zem::os::ScopedClockSource source(clock);
  for (auto _ : state) {
    clock.AdvanceMs(1000);  // every pass is a new clock second
    m.OnTimeoutPass();
  }
  state.SetItemsProcessed(state.iterations() * kTanks);
}
BENCHMARK(BM_ActingSecond);

}  // namespace
