// Tank readings over 16 tanks: one probe reading per tank end to end (onDataProbe at the
// manager's sink, the worker's probe processing reading the in-process probe network
// stand-in, NewData at a sink of the manager's events), and one quiet acting second of
// the worker with every tank's thresholds evaluated and no COM call.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "bench/support/GiveUp.h"
#include "common/interfaces/Pnethub.h"
#include "platform/com/Activation.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/os/Clock.h"
#include "tanks/TankManager.h"
#include "tanks/TankWork.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/fakes/FakePNetHost.h"

namespace {

using namespace zem::tanks;
using zem::com::ComPtr;

constexpr int kTanks = 16;
constexpr std::uint32_t kFirstProbe = 0x561001;

// The module's work over 16 linear tanks with a high and a low level threshold each.
class SiteWork final : public TankWork {
 public:
  HRESULT LoadConfiguration(CTankManager&) override { return S_OK; }
  HRESULT LoadTanksConfiguration(CTankManager& m, std::vector<std::int32_t>& ids) override {
    for (int i = 0; i < kTanks; ++i) {
      ComPtr<CTank> tank(new CTank(i + 1, kFirstProbe + static_cast<std::uint32_t>(i)));
      TankSetup& s = tank->Setup();
      s.diameter = 3000.0;
      s.maxVolume = 30000.0;
      s.safeVolume = 28000.0;
      s.alarmThresholds[kSlotProductHigh] = {2800.0, 1.0, 0, 0, 0};
      s.alarmThresholds[kSlotProductLow] = {300.0, 1.0, 0, 0, 0};
      tank->Initialize(i + 1, &m);
      tank->Calculated().SetDataStatus(0);
      tank->Measurement().productLevel = 1500.0;
      m.AddTank(tank);
      ids.push_back(i + 1);
    }
    return S_OK;
  }
};

// Counts NewData events; a waiter is woken at every one.
class CountingSink final : public zem::com::Object<CountingSink, _ITankManagerEvents> {
 public:
  HRESULT NewData(std::int32_t, std::int32_t) override {
    std::lock_guard lock(mu_);
    ++count_;
    cv_.notify_all();
    return S_OK;
  }
  HRESULT NewConfiguration(std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT NewTankTLTRequest(std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT NewReport(std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT NewEndOfPeriodRequest(std::int32_t, std::int32_t) override { return S_OK; }
  // False when fewer than n arrived within the time.
  bool WaitFor(long n, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return count_ >= n; });
  }
  long Count() {
    std::lock_guard lock(mu_);
    return count_;
  }

 protected:
  ~CountingSink() override = default;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  long count_ = 0;
};

zem::test::TempRoot& Root() {
  static zem::test::TempRoot root;
  return root;
}

ComPtr<IPNetHost>& PNetHost() {
  static ComPtr<IPNetHost> host = [] {
    ComPtr<IPNetHost> h;
    if (!zem::test::RegisterModules(Root(), {"test_fake_pnethost"}) ||
        FAILED(zem::com::CreateInstance<IPNetHost>(kPNetHostProgId, &h))) {
      std::fprintf(stderr, "the probe network stand-in cannot be made\n");
      std::abort();
    }
    ComPtr<zem::test::IFakePNetHostControl> fake;
    h->QueryInterface(zem::test::IFakePNetHostControl::kIid, fake.put_void());
    fake->Reset();
    h->Start(CMD_INIT);
    h->Start(CMD_START);
    for (int i = 0; i < kTanks; ++i) {
      zem::test::FakeProbe p;
      p.pnetId = static_cast<std::int32_t>(kFirstProbe) + i;
      p.thermistors = 3;
      p.thermistorPosition = {200.0, 800.0, 1400.0, zem::test::kFakeNaN, zem::test::kFakeNaN, zem::test::kFakeNaN};
      p.temperature = {15.0, 15.4, 15.8, zem::test::kFakeNaN, zem::test::kFakeNaN, zem::test::kFakeNaN};
      p.productLevel = p.secondProductLevel = 1500.0;
      p.waterLevel = 10.0;
      p.productStatus = p.waterStatus = p.temperatureStatus = 0;
      p.productErrors = p.waterErrors = p.temperatureErrors = 0;
      fake->SetProbe(p);
    }
    return h;
  }();
  return host;
}

void BM_ReadingEndToEnd(benchmark::State& state) {
  PNetHost();
  auto m = std::make_unique<CTankManager>();
  m->SetHooks(std::make_unique<SiteWork>());
  ComPtr<CountingSink> sink(new CountingSink());
  DWORD cookie = 0;
  zem::com::AdviseSink(m->Identity(), sink->Identity(), _ITankManagerEvents::kIid, &cookie);
  m->Start(CMD_INIT);
  m->Start(CMD_START);
  for (auto _ : state) {
    const long target = sink->Count() + kTanks;
    for (int i = 0; i < kTanks; ++i) m->onDataProbe(kFirstProbe + static_cast<std::uint32_t>(i), 0x7);
    if (!sink->WaitFor(target, std::chrono::seconds(10))) {
      const long arrived = sink->Count() - (target - kTanks);
      m->Stop(CMD_STOP);
      m->Stop(CMD_FINI);
      zem::bench::GiveUp("%ld of %d NewData events arrived within 10 s", arrived, kTanks);
    }
  }
  state.SetItemsProcessed(state.iterations() * kTanks);
  m->Stop(CMD_STOP);
  m->Stop(CMD_FINI);
}
BENCHMARK(BM_ReadingEndToEnd)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_QuietSecondWithThresholds(benchmark::State& state) {
  Root();
  auto m = std::make_unique<CTankManager>();
  m->SetHooks(std::make_unique<SiteWork>());
  m->Start(CMD_INIT);  // the worker is not started: the benchmark runs the passes
  zem::os::ManualClock clock;
  zem::os::ScopedClockSource source(clock);
  for (auto _ : state) {
    clock.AdvanceMs(1000);  // every pass is a new clock second
    m->OnTimeoutPass();
  }
  state.SetItemsProcessed(state.iterations() * kTanks);
  m->Stop(CMD_FINI);
}
BENCHMARK(BM_QuietSecondWithThresholds)->Unit(benchmark::kMicrosecond);

}  // namespace
