// Tank rows into tank objects and into the real engine: the column rules, which tanks the
// engine gets, what it gets, the tank configuration record, and reconfiguration by Reload.
#include <gtest/gtest.h>

#include "zov/tests/ZovManagerTestSupport.h"

namespace zem::zov::test {
namespace {

struct RowCase {
  TankRow row;
  bool visible;
  bool enabled;
  std::int32_t vaporRecovery;
};

const RowCase kRowCases[] = {
    {{.id = 1, .visible = "Yes", .vaporRecovery = "A"}, true, true, 2},
    {{.id = 2, .visible = "y"}, false, true, 0},
    {{.id = 3, .ltMode = 2, .ltOn = "Y"}, true, false, 0},
    {{.id = 4, .vaporRecovery = "N", .group = 5, .shape = 3, .radius = 40.0}, true, true, 0},
    {{.id = 5, .ltOn = "N", .vaporRecovery = "Yes"}, true, false, 1},
};

class ZovTankRowsTest : public ZovManagerTest {
 protected:
  void SetUp() override {
    ZovManagerTest::SetUp();
    for (const RowCase& c : kRowCases) AddTank(c.row);
    AddLeakDetect(1, 13, 86400, 3600, 7200, 2);
    // Tank 1: three visible correction points, one without volume; its newest learned
    // chart of two points; pump line 4.
    Exec("INSERT INTO tb_tctable (tct_tankid, tct_nodeid, tct_level, tct_volume, tct_visible) VALUES"
         " (1, 1, 10, 100, 'Y'), (1, 2, 20, NULL, 'Y'), (1, 3, 30, 320, 'Y')");
    Exec("INSERT INTO tb_strap (stp_id, stp_tankid, stp_datetime_tc) VALUES (1, 1, 1000), (2, 1, 3000)");
    Exec("INSERT INTO tb_strapex (stp_id, stp_strapid, stp_level, stp_volume) VALUES"
         " (1, 1, 1, 11), (2, 1, 2, 22), (2, 2, 4, 44)");
    Exec("INSERT INTO tb_stp (stp_id, stp_line, stp_tank, stp_probe) VALUES (1, 4, 1, 0)");
  }
};

TEST_F(ZovTankRowsTest, ColumnsGiveTheTanksFlagsAndOnlyTestedTanksReachTheEngine) {
  ASSERT_EQ(Manager().Start(CMD_INIT), S_OK);
  // Offline: the points and settings are loaded, the engine is neither attached nor given
  // a tank, and no record is written.
  {
    std::lock_guard lock(Manager().ManagerLock());
    CZovTank* one = Manager().Tanks().ById(1);
    ASSERT_TRUE(one);
    EXPECT_FALSE(one->EngineAttached());
    EXPECT_EQ(one->Points().CorrectionPoints().size(), 2u);
    EXPECT_EQ(one->LeakDetectFlags(), 13);
  }
  EXPECT_FALSE(EngineTank(1));
  Manager().TimeoutPass();

  std::lock_guard lock(Manager().ManagerLock());
  ASSERT_EQ(Manager().Tanks().Count(), static_cast<int>(std::size(kRowCases)));
  for (int i = 0; i < Manager().Tanks().Count(); ++i) {
    const RowCase& c = kRowCases[i];
    SCOPED_TRACE(c.row.id);
    CZovTank* tank = Manager().Tanks().At(i);
    EXPECT_EQ(tank->TankId(), c.row.id) << "the query's order";
    EXPECT_EQ(tank->Values().visible, c.visible);
    EXPECT_EQ(tank->Values().zovEnabled, c.enabled);
    EXPECT_EQ(tank->Values().vaporRecovery, c.vaporRecovery);
    EXPECT_EQ(tank->Alarm(CZovTank::kLeak).TankId(), c.row.id) << "every tank's alarms are attached";
    EXPECT_EQ(tank->Alarm(CZovTank::kOverdue).EventManager(), events_.get());
    ComPtr<LEAKSTATLib::ITank> engineTank = EngineTank(c.row.id);
    ASSERT_EQ(static_cast<bool>(engineTank), c.visible && c.enabled);
    if (!engineTank) continue;
    ComPtr<LEAKSTATLib::ITankConfig> config;
    ASSERT_EQ(engineTank->get_TankConfig(config.put()), S_OK);
    std::int32_t shape = 0;
    double diameter = 0, radius = 0, volume = 0;
    config->get_Shape(&shape);
    config->get_Diameter(&diameter);
    config->get_DishedRadius(&radius);
    config->get_MaxVolume(&volume);
    EXPECT_EQ(shape, c.row.shape);
    EXPECT_DOUBLE_EQ(diameter, c.row.diameter);
    EXPECT_DOUBLE_EQ(radius, c.row.radius);
    EXPECT_DOUBLE_EQ(volume, c.row.capacity);
    std::int32_t group = -1, vapour = -1;
    engineTank->get_GroupId(&group);
    config->get_VaporRecoveryType(&vapour);
    EXPECT_EQ(group, c.row.group);
    EXPECT_EQ(vapour, c.vaporRecovery);
  }
  // Group 5 exists in the engine; tank 1's group 0 was never created.
  ComPtr<LEAKSTATLib::IGroup> group;
  EXPECT_EQ(engine_->get_Group(5, group.put()), S_OK);
  EXPECT_EQ(engine_->get_Group(0, group.put()), E_INVALIDARG);

  // ldp_flags 13: LC, HT and evaporation mode on, bit 1 (two failures) off.
  ComPtr<LEAKSTATLib::ITank> one = EngineTank(1);
  std::int32_t lc = 0, ht = 0, evaporation = 0, detected = -1;
  one->get_LCMode(&lc);
  one->get_HTMode(&ht);
  one->get_EvaporationMode(&evaporation);
  one->get_LCModeAutoconfigured(&detected);
  EXPECT_EQ(lc, 1);
  EXPECT_EQ(ht, 1);
  EXPECT_EQ(evaporation, 1);
  CZovTank* tank1 = Manager().Tanks().ById(1);
  EXPECT_FALSE(tank1->RequireTwoFailures());
  std::int32_t v = -1;
  tank1->get_ConfiguredLCMode(&v);
  EXPECT_EQ(v, 1);
  tank1->get_DetectedLCMode(&v);
  EXPECT_EQ(v, detected);

  // One record per engine tank; tank 1's in full (Friday 5 January 2024, 12:00 local):
  // two correction points (the NULL volume skipped), the newest chart's two points.
  const std::string expected = "#{ZOV;3;5/1/2024;12:00:00;0;1;1;250.00;0.00;30000.0000;0.000;745.000;2;4;0;0;13;" +
                               std::to_string(detected) + ";2;2;86400;3600;7200;2}#";
  ASSERT_TRUE(log_.WaitFor(expected));
  ASSERT_TRUE(log_.WaitForPrefix("#{ZOV;3;5/1/2024;12:00:00;0;4;3;250.00;40.00;30000.0000;", nullptr));
  EXPECT_EQ(ConfigurationRecords().size(), 2u);
  zem::test::LogLine line;
  ASSERT_TRUE(log_.WaitForPrefix("#{ZOV;3;", &line));
  EXPECT_EQ(line.priority, LOG_PRI_NOTICE);
}

TEST_F(ZovTankRowsTest, ReloadReconfiguresTheEngineAndKeepsItsCreationDates) {
  InitAndPass();
  ComPtr<LEAKSTATLib::ITank> one = EngineTank(1);
  ASSERT_TRUE(one);
  com::Variant created;
  ASSERT_EQ(one->get_CreationDateUser(&created), S_OK);
  ASSERT_EQ(created.vt(), VT_DATE);
  EXPECT_DOUBLE_EQ(created.date(), kDateJan5Noon);
  {
    std::lock_guard lock(Manager().ManagerLock());
    EXPECT_DOUBLE_EQ(Manager().Tanks().ById(1)->Schedule().baseDate, kDateJan5Noon);
  }

  clock_.AdvanceMs(86'400'000);
  Exec("UPDATE tb_tank SET tnk_shp_diameter = 300.0 WHERE tnk_id = 1");
  Exec("UPDATE tb_tankex SET tnk_lt_mode = 3, tnk_lt_on = 'Y' WHERE tnk_id = 3");
  Exec("UPDATE tb_tankex SET tnk_visible = 'N' WHERE tnk_id = 4");
  log_.Clear();
  ASSERT_EQ(Manager().Reload(), S_OK);
  EXPECT_TRUE(log_.WaitFor("zov: reload"));

  one = EngineTank(1);
  ASSERT_TRUE(one);
  ComPtr<LEAKSTATLib::ITankConfig> config;
  ASSERT_EQ(one->get_TankConfig(config.put()), S_OK);
  double diameter = 0.0;
  config->get_Diameter(&diameter);
  EXPECT_DOUBLE_EQ(diameter, 300.0);
  // The engine was emptied and given the tested tanks again.
  EXPECT_TRUE(EngineTank(3));
  EXPECT_FALSE(EngineTank(4));
  ASSERT_TRUE(log_.WaitForPrefix("#{ZOV;3;6/1/2024;12:00:00;0;3;", nullptr));
  EXPECT_TRUE(log_.WaitForPrefix("#{ZOV;3;6/1/2024;12:00:00;0;1;1;300.00;", nullptr));

  // A tank whose engine date is set keeps it; the reset one got the new day's.
  ComPtr<LEAKSTATLib::ITank> three = EngineTank(3);
  ASSERT_EQ(three->get_CreationDateUser(&created), S_OK);
  EXPECT_DOUBLE_EQ(created.date(), kDateJan5Noon + 1);
  const com::Variant kept = com::Variant::Date(kDateJan5Noon - 10);
  ASSERT_EQ(three->put_CreationDateUser(kept), S_OK);
  ASSERT_EQ(three->put_CreationDateSystem(kept), S_OK);
  {
    std::lock_guard lock(Manager().ManagerLock());
    Manager().Tanks().ById(3)->ConfigureEngine();
  }
  ASSERT_EQ(three->get_CreationDateUser(&created), S_OK);
  EXPECT_DOUBLE_EQ(created.date(), kDateJan5Noon - 10);
}

}  // namespace
}  // namespace zem::zov::test
