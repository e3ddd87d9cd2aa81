// Fixture of the manager tests: the database fixture's root, system.db and manual clock,
// DataAccess, the real EventUnit (started), the real engine LeakStat (emptied: it is one
// object per process), the stand-ins of the tank inventory and the pump sales, the real
// pump line control, ZOVUnit registered, and a manager of the test's own.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "common/interfaces/EventManager.h"
#include "common/interfaces/LeakStat.h"
#include "platform/com/Activation.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCollector.h"
#include "zov/SLDManager.h"
#include "zov/tests/ZovTestSupport.h"

namespace zem::zov::test {

using com::ComPtr;

inline const std::vector<std::string> kZovPeerModules = {"EventUnit", "LeakStat", "test_fake_tank_manager",
                                                          "test_fake_sales_manager", "Vorn", "ZOVUnit"};

// One tb_tank / tb_tankex row; the defaults make a visible, statistically tested tank.
struct TankRow {
  int id = 1;
  std::string visible = "Y";
  int ltMode = 3;
  std::string ltOn = "Y";
  std::string vaporRecovery = "N";
  int group = 0;
  int shape = 1;
  double diameter = 250.0;
  double capacity = 30000.0;
  double radius = 0.0;
  double offset = 0.0;
  double density = 745.0;
  int serialize = 1;
  int product = 1;
};

class ZovManagerTest : public ZovDatabaseTest {
 protected:
  void SetUp() override { Peers(kZovPeerModules); }
  void TearDown() override {
    if (manager_) {
      manager_->Stop(CMD_STOP);
      manager_->Stop(CMD_FINI);
      manager_ = nullptr;
    }
    if (events_) events_->Stop(CMD_FINI);
    events_ = nullptr;
    engine_ = nullptr;
  }

  void Peers(const std::vector<std::string>& modules) {
    Register(modules);
    auto has = [&](const char* m) { return std::find(modules.begin(), modules.end(), m) != modules.end(); };
    if (has("EventUnit")) {
      ASSERT_EQ(com::CreateInstance<IEventManager>(kEventManagerProgId, &events_), S_OK);
      ASSERT_EQ(events_->Start(CMD_INIT), S_OK);
    }
    if (has("LeakStat")) {
      ASSERT_EQ(com::CreateInstance(kAlgorithmProgId, &engine_), S_OK);
      engine_->Destroy();
      engine_->put_StatisticsLeakAutoReset(1);
    }
  }

  void AddTank(const TankRow& t) {
    char sql[1024];
    std::snprintf(sql, sizeof sql,
                  "INSERT INTO tb_tank (tnk_id, tnk_serialize, tnk_groupid, tnk_productid, tnk_shp_type,"
                  " tnk_shp_diameter, tnk_shp_capacity, tnk_shp_radius) VALUES (%d, %d, %d, %d, %d, %f, %f, %f)",
                  t.id, t.serialize, t.group, t.product, t.shape, t.diameter, t.capacity, t.radius);
    Exec(sql);
    std::snprintf(sql, sizeof sql,
                  "INSERT INTO tb_tankex (tnk_id, tnk_name, tnk_visible, tnk_prd_density, tnk_lt_mode, tnk_lt_on,"
                  " tnk_group_offset, tnk_vrs_present) VALUES (%d, 'Tank %d', '%s', %f, %d, '%s', %f, '%s')",
                  t.id, t.id, t.visible.c_str(), t.density, t.ltMode, t.ltOn.c_str(), t.offset,
                  t.vaporRecovery.c_str());
    Exec(sql);
  }
  // The tank's statistical test row (tank object, type 3, rate 2).
  void AddLeakDetect(int tank, int flags, int howOften = 604800, int noSeldom = 864000, int time = 0, int wday = 0) {
    Exec("INSERT INTO tb_leakdetect (ldp_object, ldp_objectid, ldp_type, ldp_rate, ldp_howoften, ldp_noseldom,"
         " ldp_flags, ldp_time, ldp_wday) VALUES (1, " +
         std::to_string(tank) + ", 3, 2, " + std::to_string(howOften) + ", " + std::to_string(noSeldom) + ", " +
         std::to_string(flags) + ", " + std::to_string(time) + ", " + std::to_string(wday) + ")");
  }

  CSLDManager& Manager() {
    if (!manager_) manager_ = com::MakeObject<CSLDManager>();
    return *manager_;
  }
  // CMD_INIT and the first timed pass, on this thread (no worker runs).
  void InitAndPass() {
    ASSERT_EQ(Manager().Start(CMD_INIT), S_OK);
    Manager().TimeoutPass();
    ASSERT_FALSE(Manager().Offline().Active());
  }
  ComPtr<LEAKSTATLib::ITank> EngineTank(int id) {
    ComPtr<LEAKSTATLib::ITank> tank;
    engine_->get_Tank(id, tank.put());
    return tank;
  }
  // The tank configuration records logged, in order.
  std::vector<std::string> ConfigurationRecords() {
    std::vector<std::string> out;
    for (const std::string& t : log_.Texts())
      if (t.rfind("#{ZOV;3;", 0) == 0) out.push_back(t);
    return out;
  }

  zem::test::LogCollector log_;
  ComPtr<IEventManager> events_;
  ComPtr<LEAKSTATLib::IAlgorithm> engine_;
  ComPtr<CSLDManager> manager_;
};

}  // namespace zem::zov::test
