// Tank interfaces over 16 tanks, on a temporary root of their own: reading every tank
// (TankVB, DataUpdate and ten getters) from a manager in this process and from the real
// zem through its InterfaceManager, and SaveTanksInventoryWait of 16 tanks on a real
// SQLite file through DataAccess. Google Benchmark runs a case more than once (a trial,
// then the measured run), so the other-process case starts and stops its own host each
// time, and waits only for what that host logs.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bench/support/GiveUp.h"
#include "common/interfaces/TankUnit.h"
#include "tanks/TankManager.h"
#include "tests/support/HostRoot.h"
#include "tests/support/LogCollector.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"

namespace {

using namespace zem::tanks;
using zem::com::ComPtr;

constexpr int kTanks = 16;

// The demo's tanks and their rows, copied from tank 3 to 16 tanks.
std::string SiteSql() {
  std::ifstream seed(zem::test::SourceDir() / "demo" / "tanks.sql");
  std::stringstream sql;
  sql << seed.rdbuf();
  for (int id = 4; id <= kTanks; ++id) {
    const std::string i = std::to_string(id);
    for (const char* table : {"tb_tank", "tb_tankex"}) {
      sql << "CREATE TEMP TABLE x AS SELECT * FROM " << table << " WHERE tnk_id = 3; UPDATE x SET tnk_id = " << i << ";"
          << (std::string(table) == "tb_tank" ? " UPDATE x SET tnk_probe = " + std::to_string(0x561000 + 16 * id) + ";"
                                              : "")
          << " INSERT INTO " << table << " SELECT * FROM x; DROP TABLE x;\n";
    }
    sql << "CREATE TEMP TABLE x AS SELECT * FROM tb_leakdetect WHERE ldp_objectid = 3; UPDATE x SET ldp_objectid = "
        << i << "; INSERT INTO tb_leakdetect SELECT * FROM x; DROP TABLE x;\n";
    sql << "CREATE TEMP TABLE x AS SELECT * FROM tb_threshold WHERE thd_objectid = 3; UPDATE x SET thd_objectid = " << i
        << "; INSERT INTO tb_threshold SELECT * FROM x; DROP TABLE x;\n";
  }
  return sql.str();
}

struct Site {
  zem::test::TempRoot root;
  std::unique_ptr<zem::test::LogCollector> log = std::make_unique<zem::test::LogCollector>();
  std::unique_ptr<zem::test::TestDatabase> db;
  bool hostPrepared = false;
  Site() {
    db = std::make_unique<zem::test::TestDatabase>(root);
    db->Exec(SiteSql());
    if (const auto registered =
            zem::test::RegisterModules(root, {"zem", "test_fake_watchdog", "DataAccess", "EventUnit", "TankUnit"});
        !registered)
      zem::bench::GiveUp("the modules cannot be registered: %s", registered.message());
  }
};

Site& TheSite() {
  static Site site;
  return site;
}

constexpr const char* kTankManagerStarted = " Start TankUnit.TankManager service.     PASSED";
constexpr auto kHostStartBound = std::chrono::seconds(60);
constexpr auto kHostStopBound = std::chrono::seconds(20);

// The real zem over the site with EventUnit and TankUnit, up once its TankManager started.
class SiteHost {
 public:
  explicit SiteHost(Site& site) {
    if (!site.hostPrepared) {
      zem::test::PrepareHostStorage(site.root);
      zem::test::WriteRunAndStopLists({"EventUnit.EventManager:IEventManager", "TankUnit.TankManager:ITankManager"});
      site.hostPrepared = true;
    }
    // A host of an earlier run of the case logged the same record: only a new one counts.
    const int startedBefore = site.log->Count(kTankManagerStarted);
    host_ = zem::test::StartHost({"30"});
    if (!site.log->WaitFor(kTankManagerStarted, kHostStartBound, startedBefore + 1))
      zem::bench::GiveUp("the host did not start TankUnit.TankManager within %lld s",
                         static_cast<long long>(kHostStartBound.count()));
  }
  // Asks the host down and waits for its end.
  void Stop() {
    const int code = zem::test::StopHost(*host_, kHostStopBound);
    if (code == -2) zem::bench::GiveUp("no host window took the down message");
    if (code < 0) zem::bench::GiveUp("the host did not end within %lld s", static_cast<long long>(kHostStopBound.count()));
    if (code != 0) zem::bench::GiveUp("the host ended with exit code %d", code);
  }

 private:
  std::unique_ptr<zem::test::ChildProcess> host_;  // killed when still running at the end
};

// Every tank: a new copy, refreshed, and ten of its values.
void ReadTanks(ITankManager* tanks) {
  for (int i = 0; i < kTanks; ++i) {
    ComPtr<ITank> tank;
    if (const HRESULT hr = tanks->get_TankVB(i, tank.put()); FAILED(hr))
      zem::bench::GiveUp("get_TankVB(%d) failed: 0x%08X", i, static_cast<unsigned>(hr));
    tank->DataUpdate();
    std::uint32_t status = 0;
    std::int32_t id = 0;
    double v[8];
    tank->get_Id(&id);
    tank->get_DataStatus(&status);
    tank->get_DataProductLevel(&v[0]);
    tank->get_DataWaterLevel(&v[1]);
    tank->get_DataAverageTemperature(&v[2]);
    tank->get_DataGrossProductVolume(&v[3]);
    tank->get_DataNetProductVolume(&v[4]);
    tank->get_DataUllage(&v[5]);
    tank->get_DataWaterVolume(&v[6]);
    tank->get_ConfMaxVolume(&v[7]);
    benchmark::DoNotOptimize(v);
  }
}

// A manager of this process over the site's tanks, started, and stopped when it goes.
class OwnManager {
 public:
  OwnManager() {
    TheSite();
    manager_->Start(CMD_INIT);
    manager_->Start(CMD_START);
    std::int32_t n = 0;
    manager_->NumberOfTanks(&n);
    if (n != kTanks) {
      Stop();
      zem::bench::GiveUp("%d of %d tanks loaded", n, kTanks);
    }
  }
  ~OwnManager() { Stop(); }
  CTankManager* operator->() { return manager_.get(); }
  CTankManager& operator*() { return *manager_; }

 private:
  void Stop() {
    if (stopped_) return;
    stopped_ = true;
    manager_->Stop(CMD_STOP);
    manager_->Stop(CMD_FINI);
  }
  std::unique_ptr<CTankManager> manager_ = std::make_unique<CTankManager>();
  bool stopped_ = false;
};

void BM_ReadTanksInProcess(benchmark::State& state) {
  OwnManager m;
  for (auto _ : state) ReadTanks(&*m);
  state.SetItemsProcessed(state.iterations() * kTanks);
}
BENCHMARK(BM_ReadTanksInProcess)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ReadTanksFromAnotherProcess(benchmark::State& state) {
  SiteHost host(TheSite());
  {
    ComPtr<ITankManager> tanks;
    if (const HRESULT hr = zem::test::GetHostModule(kTankManagerProgId, &tanks); FAILED(hr))
      zem::bench::GiveUp("the host's TankManager cannot be reached: 0x%08X", static_cast<unsigned>(hr));
    for (auto _ : state) ReadTanks(tanks.get());
    state.SetItemsProcessed(state.iterations() * kTanks);
  }
  host.Stop();
}
BENCHMARK(BM_ReadTanksFromAnotherProcess)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SaveTanksInventoryWait(benchmark::State& state) {
  OwnManager m;
  {
    CTankManager::TankListLock lock(*m);
    for (std::size_t i = 0; i < m->TankCount(); ++i) m->TankAt(i).Measurement().productLevel = 120.0;
  }
  for (auto _ : state) {
    std::uint32_t result = 1;
    m->SaveTanksInventoryWait(&result);
    if (result != 0) zem::bench::GiveUp("SaveTanksInventoryWait gave %u", result);
  }
  state.SetItemsProcessed(state.iterations() * kTanks);
}
BENCHMARK(BM_SaveTanksInventoryWait)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
