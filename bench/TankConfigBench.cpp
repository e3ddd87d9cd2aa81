// The tank configuration load and the client copy: one LoadTanksConfiguration of 16
// tanks, each with a 2000-node correction table, on a real system database through
// DataAccess; and one CopyPublished of a loaded tank.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/support/GiveUp.h"
#include "tanks/TankManager.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"

namespace {

using namespace zem::tanks;

// Both benchmarks share one site, which the first call of TheSite builds: a temporary root, a
// database in it filled with SQL, and a manager that is created but never started. The load
// benchmark calls the manager directly and checks the tank count after every pass. The copy
// benchmark loads once outside its timed loop, then copies the first tank repeatedly into the same
// object.
constexpr int kTanks = 16;

// Members are destroyed in reverse order, so the manager goes first, then the database, and the
// root that the database was built on goes last.
struct Site {
  zem::test::TempRoot root;
  std::unique_ptr<zem::test::TestDatabase> db;
  std::unique_ptr<CTankManager> manager;

  Site() {
    db = std::make_unique<zem::test::TestDatabase>(root);
    if (!zem::test::RegisterModules(root, {"DataAccess"})) {
      std::fprintf(stderr, "DataAccess module not registered\n");
      std::exit(1);
    }
    db->Exec("INSERT INTO tb_ptype (ptp_id, ptp_type) VALUES (1, 0);"
             "INSERT INTO tb_product (prd_id, prd_name, prd_type) VALUES (1, 'Petrol', 1)");
    for (int id = 1; id <= kTanks; ++id) {
      const std::string t = std::to_string(id);
      // The table runs the full height of the tank: node 1 is level 0.125 and volume 15, node 2000
      // is level 250 and volume 30000, equal to the diameter and capacity inserted above.
      db->Exec("INSERT INTO tb_tank (tnk_id, tnk_probe, tnk_groupid, tnk_productid, tnk_shp_type, tnk_shp_diameter, "
               "tnk_shp_capacity) VALUES (" + t + ", " + std::to_string(0x561000 + id) + ", 0, 1, 1, 250, 30000);"
               "INSERT INTO tb_tankex (tnk_id, tnk_name, tnk_visible, tnk_prd_density, tnk_prd_dty_temp) VALUES (" +
               t + ", 'Tank " + t + "', 'Y', 745, 15);"
               "INSERT INTO tb_leakdetect (ldp_object, ldp_objectid, ldp_type, ldp_volume_pc) VALUES (1, " + t +
               ", 1, 50);"
               "INSERT INTO tb_leakdetect (ldp_object, ldp_objectid, ldp_type, ldp_volume_pc) VALUES (1, " + t +
               ", 2, 90);"
               "INSERT INTO tb_threshold (thd_object, thd_objectid, thd_class, thd_value, thd_visible) VALUES (1, " +
               t + ", 10, 400, 'Y');"
               "INSERT INTO tb_threshold (thd_object, thd_objectid, thd_class, thd_value, thd_visible) VALUES (1, " +
               t + ", 12, 150, 'Y');"
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
               "INSERT INTO tb_tctable (tct_tankid, tct_nodeid, tct_level, tct_volume, tct_visible) "
               "SELECT " + t + ", i, i * 0.125, i * 15.0, 'Y' FROM n");
    }
    manager = std::make_unique<CTankManager>();
  }
};

Site& TheSite() {
  static Site site;
  return site;
}

void BM_ConfigurationLoad16Tanks(benchmark::State& state) {
  CTankManager& m = *TheSite().manager;
  for (auto _ : state) {
    std::vector<std::int32_t> ids;
    // The same manager loads again on every pass, so the count also shows that a load replaces the
    // tanks: one that appended would give 32 on the second pass and end the run.
    if (m.LoadTanksConfiguration(ids) != S_OK || m.TankCount() != kTanks)
      zem::bench::GiveUp("the load failed (%zu of %d tanks)", m.TankCount(), kTanks);
  }
}
BENCHMARK(BM_ConfigurationLoad16Tanks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyPublished(benchmark::State& state) {
  CTankManager& m = *TheSite().manager;
  std::vector<std::int32_t> ids;
  // Loaded here too, so that this case has tanks when a filter leaves the load benchmark out.
  m.LoadTanksConfiguration(ids);
  CTank& live = m.TankAt(0);
  // Made once, outside the loop, so that its allocation is not timed.
  zem::com::ComPtr<CTank> copy(new CTank());
  for (auto _ : state) {
    copy->CopyPublished(live);  // a copy takes a new publication again
    benchmark::DoNotOptimize(copy->Measurement().productLevel);
  }
}
BENCHMARK(BM_CopyPublished)->Unit(benchmark::kMicrosecond);

}  // namespace
