// Tank interfaces over 16 tanks, on a temporary root of their own: reading every tank
// (TankVB, DataUpdate and ten getters) from a manager in this process and from the real
// zem through its InterfaceManager, and SaveTanksInventoryWait of 16 tanks on a real
// SQLite file through DataAccess.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "common/interfaces/InterfaceManager.h"
#include "common/interfaces/TankUnit.h"
#include "platform/com/Activation.h"
#include "platform/os/Registry.h"
#include "platform/os/WindowMessages.h"
#include "tanks/TankManager.h"
#include "tests/support/ChildProcess.h"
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
  Site() {
    db = std::make_unique<zem::test::TestDatabase>(root);
    db->Exec(SiteSql());
    if (!zem::test::RegisterModules(root, {"zem", "test_fake_watchdog", "DataAccess", "EventUnit", "TankUnit"})) {
      std::fprintf(stderr, "the modules cannot be registered\n");
      std::abort();
    }
  }
};

Site& TheSite() {
  static Site site;
  return site;
}

// Every tank: a new copy, refreshed, and ten of its values.
void ReadTanks(ITankManager* tanks) {
  for (int i = 0; i < kTanks; ++i) {
    ComPtr<ITank> tank;
    if (FAILED(tanks->get_TankVB(i, tank.put()))) std::abort();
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

// A manager of this process over the site's tanks, started.
std::unique_ptr<CTankManager> OwnManager() {
  TheSite();
  auto m = std::make_unique<CTankManager>();
  m->Start(CMD_INIT);
  m->Start(CMD_START);
  std::int32_t n = 0;
  m->NumberOfTanks(&n);
  if (n != kTanks) {
    std::fprintf(stderr, "%d tanks loaded\n", n);
    std::abort();
  }
  return m;
}

void BM_ReadTanksInProcess(benchmark::State& state) {
  auto m = OwnManager();
  for (auto _ : state) ReadTanks(m.get());
  state.SetItemsProcessed(state.iterations() * kTanks);
  m->Stop(CMD_STOP);
  m->Stop(CMD_FINI);
}
BENCHMARK(BM_ReadTanksInProcess)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ReadTanksFromAnotherProcess(benchmark::State& state) {
  Site& site = TheSite();
  const std::vector<std::string> modules{"EventUnit.EventManager:IEventManager", "TankUnit.TankManager:ITankManager"};
  zem::test::PrepareHostStorage(site.root);
  zem::test::WriteServiceList(zem::test::kHostRunListKey, modules);
  zem::test::WriteServiceList(zem::test::kHostStopListKey, {modules.rbegin(), modules.rend()});
  zem::os::CloseRegistryStore();
  zem::test::ChildProcess host("zem", {"30"}, {"ZEM_HOST_EXIT_DELAY_MS=0"});
  if (!site.log->WaitFor(" Start TankUnit.TankManager service.     PASSED", std::chrono::seconds(60))) std::abort();
  {
    ComPtr<IInterfaceManager> interfaces;
    ComPtr<IDispatch> dispatch;
    ComPtr<ITankManager> tanks;
    ITankManager::Describe();
    ITank::Describe();
    if (FAILED(zem::com::CreateInstance("Zem.InterfaceManager", &interfaces, CLSCTX_LOCAL_SERVER)) ||
        FAILED(interfaces->GetInterfaceVB(zem::com::Bstr(kTankManagerProgId), dispatch.put())) ||
        FAILED(dispatch->QueryInterface(ITankManager::kIid, tanks.put_void())))
      std::abort();
    for (auto _ : state) ReadTanks(tanks.get());
    state.SetItemsProcessed(state.iterations() * kTanks);
  }
  BroadcastMessage(RegisterWindowMessage("ZEMDownMessage"), 0, 0);
  host.Wait(std::chrono::seconds(20));
}
BENCHMARK(BM_ReadTanksFromAnotherProcess)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SaveTanksInventoryWait(benchmark::State& state) {
  auto m = OwnManager();
  {
    CTankManager::TankListLock lock(*m);
    for (std::size_t i = 0; i < m->TankCount(); ++i) m->TankAt(i).Measurement().productLevel = 120.0;
  }
  for (auto _ : state) {
    std::uint32_t result = 1;
    m->SaveTanksInventoryWait(&result);
    if (result != 0) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * kTanks);
  m->Stop(CMD_STOP);
  m->Stop(CMD_FINI);
}
BENCHMARK(BM_SaveTanksInventoryWait)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
