// The tank set-up from a real database: the row's columns and the further tables with
// their rules, debug records 13 to 22 and 26 exactly, and the shape check.
#include <cmath>

#include "tanks/tests/TankDbTestSupport.h"

namespace zem::tanks::test {
namespace {

// Loads tanks from seeded database rows and checks the resulting TankSetup field by field,
// together with the debug records the load writes. A test puts its rows in with Seed, Threshold
// and plain SQL, and only then calls Loaded, which runs the whole load and hands back one tank.
// Rows added after that call would not be seen. The shape test at the end needs no database: it
// sets the fields of a bare CTank and calls CheckShapeData directly.
class TankSetupLoadTest : public TankDbFixture {
 protected:
  // Loads the seeded tanks; the tank with this id (the test fails without it).
  CTank& Loaded(std::int32_t id) {
    CTankManager& m = Own();
    std::vector<std::int32_t> ids;
    EXPECT_EQ(m.LoadTanksConfiguration(ids), S_OK);
    // The lock spans the search and the TankAt call, so the index still belongs to the same tank
    // when it is used.
    CTankManager::TankListLock lock(m);
    const int index = m.FindTankIndexById(id);
    // An ASSERT macro cannot be used in a function that returns a value, so a missing tank ends
    // the test by an exception. Without it the negative index would become a huge std::size_t.
    if (index < 0) throw std::runtime_error("tank not loaded");
    return m.TankAt(static_cast<std::size_t>(index));
  }
};

TEST_F(TankSetupLoadTest, TheTankRowAndItsDebugRecords) {
  Seed({.id = 1, .probe = 0x561010});
  // Seven nodes, from level 10.25 with volume 1000.5 up to level 70.25 with volume 7000.5. The
  // fractions show whether decimals survive the load.
  for (int n = 0; n < 7; ++n)
    db_->Exec("INSERT INTO tb_tctable (tct_tankid, tct_nodeid, tct_level, tct_volume, tct_visible) VALUES (1, " +
              std::to_string(n) + ", " + std::to_string(10 * (n + 1)) + ".25, " + std::to_string(1000 * (n + 1)) +
              ".5, 'Y')");
  // Flags 0 makes an ordinary meter, which takes slot 0. Flags 1 makes the reference meter, which
  // has a field of its own.
  db_->Exec("INSERT INTO tb_mdensity (dty_addr, dty_tankid, dty_flags, dty_visible) VALUES (5640449, 1, 0, 'Y');"
            "INSERT INTO tb_mdensity (dty_addr, dty_tankid, dty_flags, dty_visible) VALUES (5640450, 1, 1, 'Y')");
  // The arguments are tank, class, value, hysteresis, on delay, off delay and flags. The
  // hysteresis is passed as text so that a row can hold NULL.
  Threshold(1, 8, 225.0, "0.5", 90, 30, 2);
  Threshold(1, 13, 12.5, "NULL", 0, 0, 0);
  CTank& t = Loaded(1);
  const TankSetup& s = t.Setup();
  EXPECT_EQ(t.Id(), 1);
  EXPECT_EQ(t.ProbeAddress(), 0x561010u);
  EXPECT_EQ(s.serial, 7);
  EXPECT_EQ(s.productName, "Petrol");
  EXPECT_EQ(s.useBottomThermistor, 1);
  EXPECT_DOUBLE_EQ(s.expansionCoefficient, 0.0011);  // stored in millionths
  EXPECT_EQ(s.autoTestType, 11u);
  EXPECT_EQ(s.tankMode, 4);
  EXPECT_EQ(s.calibrationSegments, 45);  // calibration mode off
  EXPECT_EQ(s.correctionNodeCount, 7);
  EXPECT_EQ(s.densityMeters[0], 5640449u);
  EXPECT_EQ(s.referenceDensityMeter, 5640450u);

  const std::string at = std::string(kStamp) + ";1;";
  // Gives the record only if there is exactly one. Otherwise it returns the count as text, so a
  // failed comparison shows how many there were instead of reading past the end of an empty
  // vector.
  auto one = [&](int record) {
    const auto r = Records(record);
    return r.size() == 1 ? r[0] : "records: " + std::to_string(r.size());
  };
  // The probe address is logged in decimal: 5640208 is 0x561010.
  EXPECT_EQ(one(13), "#{TNKU;13;" + at + "5640208;7;0;Tank 1;1;Petrol;1;0}#");
  EXPECT_EQ(one(14), "#{TNKU;14;" + at + "1.500000;0.500000;745.000000;15.000000;0;11}#");
  EXPECT_EQ(one(15), "#{TNKU;15;" + at +
                         "1;250.000000;30000.000000;28000.000000;0.000000;0.001200;0;0.001100;0;0x4}#");
  EXPECT_EQ(one(16), "#{TNKU;16;" + at + "45;2;18;3;9}#");
  // All seven nodes are loaded, but records appear for indexes 5 and 6 alone.
  EXPECT_EQ(Records(17), (std::vector<std::string>{"#{TNKU;17;" + at + "5;60.250000;6000.500000}#",
                                                   "#{TNKU;17;" + at + "6;70.250000;7000.500000}#"}));
  // The reference meter is logged as slot 4, behind the ordinary slots 0 to 3.
  EXPECT_EQ(Records(18), (std::vector<std::string>{"#{TNKU;18;" + at + "0;5640449}#",
                                                   "#{TNKU;18;" + at + "4;5640450}#"}));
  EXPECT_EQ(Records(19), (std::vector<std::string>{"#{TNKU;19;" + at + "1;50.000000;1440;2880;120}#",
                                                   "#{TNKU;19;" + at + "2;90.000000;0;0;180}#"}));
  EXPECT_EQ(one(20), "#{TNKU;20;" + at + "400.000000;0;2;0.000000}#");
  EXPECT_EQ(one(21), "#{TNKU;21;" + at + "8;225.000000;0.500000;90;30;2}#");
  // The class 13 threshold has no record 21, which is why exactly one was expected there. Its
  // value of 12.5 leads this record instead.
  EXPECT_EQ(one(22), "#{TNKU;22;" + at + "12.500000;0.000000;0.000000;0.000000;0.000000;0}#");
  EXPECT_EQ(one(26), "#{TNKU;26;" + at + "0.000000;0;30.000000;0;0.000000}#");
  EXPECT_EQ(log_->PriorityOf("#{TNKU;26;" + at + "0.000000;0;30.000000;0;0.000000}#"), LOG_PRI_NOTICE);
}

TEST_F(TankSetupLoadTest, RowValuesByTheirRules) {
  Seed({.id = 1, .calibration = "Y", .class11 = true});
  // Three column rules in one row: a NULL coefficient must become NaN and not 0, a segment count
  // of 60 ends as 45, and a lower-case 'y' does not switch the bottom thermistor on.
  db_->Exec("UPDATE tb_tankex SET tnk_clc_tec = NULL, tnk_acr_segments = 60, tnk_use_bttm = 'y' WHERE tnk_id = 1");
  Seed({.id = 2, .probe = 0x561002, .calibration = "Y", .class11 = true});
  db_->Exec("UPDATE tb_tankex SET tnk_lt_mode = 2 WHERE tnk_id = 2");
  CTank& t = Loaded(1);
  EXPECT_TRUE(std::isnan(t.Setup().expansionCoefficient));
  EXPECT_EQ(t.Setup().calibrationSegments, 45);
  EXPECT_EQ(t.Setup().useBottomThermistor, 0);
  EXPECT_EQ(t.Setup().endDeliveryThreshold, 150.0);  // class 12 with the calibration mode on
  // Timers are held in whole minutes and a half goes up: 150 / 60 = 2.5 gives 3, and 90 / 60 = 1.5
  // gives 2.
  EXPECT_EQ(t.Setup().unstableDeliveryTimer, 3);     // class 11: 150 s
  EXPECT_EQ(t.Setup().stableDeliveryTimer, 2);       // class 12: 90 s
  // Loaded has already filled own_ with both seeded tanks, so the second one is read from the same
  // load, under the list lock.
  CTankManager::TankListLock lock(*own_);
  const CTank& second = own_->TankAt(1);
  EXPECT_EQ(second.Setup().calibrationSegments, 20);
  EXPECT_EQ(second.Setup().autoTestType, 0u);
}

TEST_F(TankSetupLoadTest, TheFirst2000CorrectionNodesInNodeOrder) {
  Seed({.id = 1});
  // The rows go in backwards: i = 1 writes node 2500 and i = 2500 writes node 1. A load that took
  // them in insertion order would start with level 2500.
  db_->Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) "
            "INSERT INTO tb_tctable (tct_tankid, tct_nodeid, tct_level, tct_volume, tct_visible) "
            "SELECT 1, 2501 - i, 2501 - i, 10 * (2501 - i), 'Y' FROM n");
  // Node 0 would sort before all others. If the load ignored the visible flag, its level of 99
  // would stand in the first entry.
  db_->Exec("INSERT INTO tb_tctable (tct_tankid, tct_nodeid, tct_level, tct_volume, tct_visible) "
            "VALUES (1, 0, 99, 99, 'N')");
  CTank& t = Loaded(1);
  EXPECT_EQ(t.Setup().correctionNodeCount, 2000);
  EXPECT_EQ(t.Setup().correctionTable[0].level, 1.0f);
  // Index 1999 holds node 2000, whose volume is 10 * 2000. Nodes 2001 to 2500 are left out.
  EXPECT_EQ(t.Setup().correctionTable[1999].tableVolume, 20000.0);
}

TEST_F(TankSetupLoadTest, DensityMetersLeakTestsAndThresholds) {
  Seed({.id = 1});
  // Five meters for four slots, in mixed order. They are sorted by address first, so it is 50 that
  // finds no slot and not the one inserted last.
  for (int a : {50, 10, 40, 20, 30})
    db_->Exec("INSERT INTO tb_mdensity (dty_addr, dty_tankid, dty_flags, dty_visible) VALUES (" + std::to_string(a) +
              ", 1, 2, 'Y')");
  // The lowest flag bit marks a reference meter: 1 and 3 have it, 2 does not. Of 70 and 80 the
  // load keeps 80. Address 5 is not visible; otherwise it would take slot 0.
  db_->Exec("INSERT INTO tb_mdensity (dty_addr, dty_tankid, dty_flags, dty_visible) VALUES (70, 1, 1, 'Y');"
            "INSERT INTO tb_mdensity (dty_addr, dty_tankid, dty_flags, dty_visible) VALUES (80, 1, 3, 'Y');"
            "INSERT INTO tb_mdensity (dty_addr, dty_tankid, dty_flags, dty_visible) VALUES (5, 1, 0, 'N')");
  // A type 4 row sets the intervals whatever the order; a second type 1 row keeps the first's.
  db_->Exec("INSERT INTO tb_leakdetect (ldp_object, ldp_objectid, ldp_type, ldp_volume_pc, ldp_howoften, "
            "ldp_noseldom, ldp_duration) VALUES (1, 1, 4, 70.0, 3600, 7200, 1800);"
            "INSERT INTO tb_leakdetect (ldp_object, ldp_objectid, ldp_type, ldp_volume_pc, ldp_howoften, "
            "ldp_noseldom, ldp_duration) VALUES (1, 1, 1, 55.0, 600, 600, 600)");
  Threshold(1, 21, 5.0, "1.0", 0, 0, 0);
  Threshold(1, 22, 6.0, "1.0", 0, 0, 0);
  Threshold(1, 19, 12.5, "NULL", 0, 0, 0);
  Threshold(1, 1, -5.0, "NULL", 90, 90, 0);
  Threshold(1, 9, 240.0, "2.0", 0, 30, 0);
  Threshold(1, 9, 245.0, "2.0", 0, 30, 0, "N");  // not visible
  Threshold(1, 18, 1.5, "300.0", 0, 0, 2);
  Threshold(1, 20, 0.0, "NULL", 0, 0, 1);
  Threshold(1, 3, 9.0, "NULL", 0, 0, 0);  // no slot
  CTank& t = Loaded(1);
  const TankSetup& s = t.Setup();
  EXPECT_EQ(s.densityMeters, (std::array<std::uint32_t, 4>{10, 20, 30, 40}));
  EXPECT_EQ(s.referenceDensityMeter, 80u);
  EXPECT_EQ(t.DensitySlotOf(80), kReferenceMeterSlot);
  // Intervals and durations are stored in minutes: 3600 / 60 = 60, 7200 / 60 = 120 and 1800 / 60 =
  // 30.
  EXPECT_EQ(s.testInterval, 60u);
  EXPECT_EQ(s.longestInterval, 120u);
  EXPECT_EQ(s.autoTestVolume, 70.0);
  EXPECT_EQ(s.autoTestDuration, 30);
  EXPECT_EQ(s.timedLeakTestVolume, 55.0);  // the later type 1 row
  EXPECT_EQ(s.timedLeakTestDuration, 10);
  EXPECT_EQ(s.alarmThresholds[kSlotBadProduct].value, 5.0);  // a reference meter is set up
  EXPECT_EQ(s.alarmThresholds[kSlotWaterDetected].value, 6.0);
  EXPECT_EQ(s.densityTolerance, 12.5);
  const TankThreshold& low = s.alarmThresholds[kSlotLowTemperature];
  EXPECT_EQ(low.value, -5.0);
  // A NULL hysteresis stays recognisable as no value, where 0 would be a real setting.
  EXPECT_TRUE(std::isnan(low.hysteresis));
  EXPECT_EQ(low.onDelay, 90);  // alarm delays stay in seconds
  EXPECT_EQ(low.offDelay, 90);
  EXPECT_EQ(s.alarmThresholds[kSlotProductOverfill].value, 240.0);
  // No row fills this slot, so it stays NaN.
  EXPECT_TRUE(std::isnan(s.alarmThresholds[kSlotProductHigh].value));
  // Classes 18 and 20 go to fields of their own and not into the alarm slots.
  EXPECT_EQ(s.thresholdClass18, 1.5);
  EXPECT_EQ(s.thresholdClass18Hysteresis, 300.0);
  EXPECT_EQ(s.thresholdClass18Flags, 2u);
  EXPECT_EQ(s.thresholdClass20Flags, 1u);
}

TEST_F(TankSetupLoadTest, WithoutReferenceMeterTheDensityAlarmsAreOffAndDefaultsHold) {
  Seed({.id = 1});
  // The row is there, but no density meter is set up for the tank, so the alarm slot has to stay
  // empty.
  Threshold(1, 21, 5.0, "1.0", 0, 0, 0);
  Threshold(1, 13, 0.0, "NULL", 0, 0, 0);
  // Threshold takes its value as a number and cannot write NULL, so the column is cleared
  // afterwards.
  db_->Exec("UPDATE tb_threshold SET thd_value = NULL WHERE thd_class = 13");
  CTank& t = Loaded(1);
  EXPECT_TRUE(std::isnan(t.Setup().alarmThresholds[kSlotBadProduct].value));
  EXPECT_EQ(t.Setup().densityTolerance, 30.0);
  EXPECT_EQ(t.Setup().thresholdClass13, 0.0);  // no value becomes 0.0
  EXPECT_EQ(t.Setup().endDeliveryThreshold, 0.0);  // calibration mode off
  EXPECT_EQ(t.Setup().autoTestVolume, 50.0);  // no type 4 row: the type 1 values
  EXPECT_EQ(t.Setup().autoTestDuration, 120);
}

// Shapes 0 and 1 need a volume above zero, and shapes outside 0 to 3 fail. Shape 2 must hold at
// least a sphere of its diameter: for 200, 4/3 * pi * 100^3 / 1000 = 4188.79, so 4188.8 passes and
// 4188 fails. For shape 3 an end radius below half the diameter fails, as 100 does against 150.
// With a radius of exactly 150 the ends form a sphere of 14137.17, which puts the limit between
// 14137 and 14137.2.
TEST(TankShapeCheckTest, ShapeDiameterRadiusAndVolumeFitTogether) {
  struct Case {
    std::int32_t shape;
    double diameter, radius, volume;
    bool pass;
  };
  const double nan = kNoValue;
  const std::vector<Case> cases = {
      {0, 200, 0, 1000, true},     {1, 200, 0, 1000, true},      {0, 200, 0, 0, false},
      {1, 200, 0, nan, false},     {4, 200, 0, 1000, false},     {-1, 200, 0, 1000, false},
      {2, 200, 0, 4188.8, true},   {2, 200, 0, 4188, false},     {2, nan, 0, 5000, false},
      {3, 300, 100, 90000, false}, {3, 300, 150, 14137.2, true}, {3, 300, 150, 14137, false},
      {3, 300, nan, 90000, false}, {3, 200, 400, 100000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.shape) + " " + std::to_string(c.volume));
    // A new tank for each case, so no field of the case before can influence the result.
    com::ComPtr<CTank> t(new CTank());
    t->Setup().shape = c.shape;
    t->Setup().diameter = c.diameter;
    t->Setup().endsRadius = c.radius;
    t->Setup().maxVolume = c.volume;
    EXPECT_EQ(t->CheckShapeData(), c.pass);
  }
}

}  // namespace
}  // namespace zem::tanks::test
