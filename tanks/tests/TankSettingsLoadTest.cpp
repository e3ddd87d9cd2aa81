// The module settings from a real database: defaults, the column rules, the leak test
// records, the shifts, and debug records 9 to 12 exactly.
#include <cmath>

#include "tanks/tests/TankDbTestSupport.h"

namespace zem::tanks::test {
namespace {

// Runs LoadConfiguration against a test database and checks what it leaves in the manager: the
// unit settings, the shift schedule and the debug records. A test first changes the tables through
// db_, then takes the manager from Own() and loads. That order matters, because the checks read
// the values the load stored and not the tables. Records(n) gives the debug records of one number,
// so stored values and logged values can be compared side by side.
class TankSettingsLoadTest : public TankDbFixture {};

TEST_F(TankSettingsLoadTest, AnEmptySiteGivesTheDefaultsWithTheirWarningAndRecords) {
  CTankManager& m = Own();
  EXPECT_EQ(m.LoadConfiguration(), S_OK);
  const TankUnitSettings& s = m.Settings();
  EXPECT_EQ(s.minTemperature, -60.0);
  EXPECT_EQ(s.debounceOn, 10);
  // The density tolerance has no numeric default. It is NaN, which equals nothing, itself
  // included, so only isnan can check it.
  EXPECT_TRUE(std::isnan(s.measuredDensityTolerance));
  EXPECT_EQ(s.endOfDay, 0);
  EXPECT_TRUE(m.Shifts().Shifts().empty());
  SyncLog();
  EXPECT_EQ(log_->Count("CTankManager::LoadConfiguration(): can not access tb_tnkmodule - apply default setup"), 1);
  EXPECT_EQ(log_->PriorityOf("CTankManager::LoadConfiguration(): can not access tb_tnkmodule - apply default setup"),
            LOG_PRI_WARNING);
  const std::string stamp = kStamp;
  EXPECT_EQ(Records(9), (std::vector<std::string>{"#{TNKU;9;" + stamp +
                                                  ";-60.000000;75.000000;5.000000;0;5;5;0.500000;10}#"}));
  EXPECT_EQ(Records(10), (std::vector<std::string>{"#{TNKU;10;" + stamp + ";3;3;1;0.0;0}#"}));
  EXPECT_EQ(Records(11), (std::vector<std::string>{"#{TNKU;11;" + stamp + ";1;1;2;0.378541;480;30;30;30}#",
                                                   "#{TNKU;11;" + stamp + ";2;2;1;0.200627;720;30;30;30}#"}));
  EXPECT_EQ(log_->PriorityOf("#{TNKU;10;" + stamp + ";3;3;1;0.0;0}#"), LOG_PRI_NOTICE);
}

// A history of 12 is cut to 9 while -3 passes unchanged, so the limit works upwards only. An
// on-threshold of 65547 is stored as 65547 - 65536 = 11, which means that just the low 16 bits are
// kept. A bad reading limit of 261 gives 5, which is 261 - 256.
TEST_F(TankSettingsLoadTest, ColumnsAreStoredByTheirRules) {
  struct Case {
    const char* columns;
    const char* values;
    std::function<void(const TankUnitSettings&)> check;
  };
  const std::vector<Case> cases = {
      {"tmd_dbf_history", "12", [](const TankUnitSettings& s) { EXPECT_EQ(s.historyToUse, 9); }},
      {"tmd_dbf_history", "9", [](const TankUnitSettings& s) { EXPECT_EQ(s.historyToUse, 9); }},
      {"tmd_dbf_history", "-3", [](const TankUnitSettings& s) { EXPECT_EQ(s.historyToUse, -3); }},
      {"tmd_probe_badlimit", "261", [](const TankUnitSettings& s) { EXPECT_EQ(s.badReadingLimit, 5); }},
      {"tmd_dbf_onthreshold", "65547", [](const TankUnitSettings& s) { EXPECT_EQ(s.debounceOn, 11); }},
      {"tmd_temp_minlimit, tmd_temp_ref", "-40.5, 1",
       [](const TankUnitSettings& s) {
         EXPECT_EQ(s.minTemperature, -40.5);
         EXPECT_EQ(s.referenceTemperature, 1);
         EXPECT_EQ(s.maxTemperature, 75.0);
       }},
      {"tmd_dens_maxdiff", "12.5", [](const TankUnitSettings& s) { EXPECT_EQ(s.measuredDensityTolerance, 12.5); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    // The table must hold one row per case: the UPDATE below has no WHERE, and a row of an earlier
    // case would carry its values over.
    db_->Exec("DELETE FROM tb_tnkmodule");
    // Every column set, so that only the case's columns differ from the defaults.
    db_->Exec("INSERT INTO tb_tnkmodule (tmd_temp_minlimit, tmd_temp_maxlimit, tmd_temp_maxdiff, tmd_temp_ref, "
              "tmd_probe_badlimit, tmd_dbf_history, tmd_dbf_activityrate, tmd_dbf_onthreshold, tmd_dbf_onweight, "
              "tmd_dbf_offthreshold, tmd_dbf_offweight) VALUES (-60, 75, 5, 0, 5, 5, 0.5, 10, 3, 3, 1)");
    // The bracketed lists let one statement set one column or several. The temperature case sets
    // the minimum to -40.5 and the reference to 1 together, and its check that the maximum is
    // still 75 shows that the neighbour column is untouched.
    db_->Exec(std::string("UPDATE tb_tnkmodule SET (") + c.columns + ") = (" + c.values + ")");
    CTankManager& m = Own();
    m.LoadConfiguration();
    c.check(m.Settings());
  }
}

// The row must still be read when a column is missing. The weight of 7 comes from the row and
// proves that, so the history of 5 is a default for this one column and not the result of a load
// that gave up.
TEST_F(TankSettingsLoadTest, AnIntegerColumnTheTableLacksKeepsItsDefault) {
  db_->Exec("ALTER TABLE tb_tnkmodule DROP COLUMN tmd_dbf_history;"
            "INSERT INTO tb_tnkmodule (tmd_dbf_onweight) VALUES (7)");
  CTankManager& m = Own();
  m.LoadConfiguration();
  EXPECT_EQ(m.Settings().historyToUse, 5);
  EXPECT_EQ(m.Settings().debounceOnWeight, 7);
}

// Of two rows with the same type the later one counts: type 1 shows 6 and 0.75, not 5 and 0.5. The
// type 3 row gives no record. Seconds are rounded to the nearest minute with a half going up, so
// 29 gives 0, 30 gives 1 and 89 gives 1, while 7200 gives 120.
TEST_F(TankSettingsLoadTest, LeakTestRecordsByTypeWithTheirDelaysInMinutes) {
  db_->Exec("INSERT INTO tb_leakdetectex VALUES (3, 9, 9.9, 60, 60, 60, 60, 0);"
            "INSERT INTO tb_leakdetectex VALUES (2, 4, 0.25, 7200, 29, 30, 89, 0);"
            "INSERT INTO tb_leakdetectex VALUES (1, 5, 0.5, 60, 60, 60, 60, 0);"
            "INSERT INTO tb_leakdetectex VALUES (1, 6, 0.75, 600, 120, 180, 240, 0)");
  CTankManager& m = Own();
  m.LoadConfiguration();
  const std::string stamp = kStamp;
  EXPECT_EQ(Records(11), (std::vector<std::string>{"#{TNKU;11;" + stamp + ";1;1;6;0.750000;10;2;3;4}#",
                                                   "#{TNKU;11;" + stamp + ";2;2;4;0.250000;120;0;1;1}#"}));
  // The setting itself stays in seconds. The same 120 appears as 2 in the record, so the
  // conversion is for the record alone.
  EXPECT_EQ(m.Settings().volumetricLeakTest.deliveryDelay, 120u);
}

TEST_F(TankSettingsLoadTest, ShiftsAndTheEndOfDay) {
  db_->Exec("INSERT INTO tb_shifts (srg_type, srg_bgns, srg_ends, srg_name) VALUES (0, 0, 21600, 'Day');"
            "INSERT INTO tb_shifts (srg_type, srg_bgns, srg_ends, srg_name) VALUES (0, 0, 3600, 'Second day');"
            "INSERT INTO tb_shifts (srg_type, srg_bgns, srg_ends, srg_name) VALUES (1, 90000, 50400, 'Early');"
            "INSERT INTO tb_shifts (srg_type, srg_bgns, srg_ends, srg_name) VALUES (2, 60, 120, 'Other')");
  CTankManager& m = Own();
  m.LoadConfiguration();
  EXPECT_EQ(m.Settings().endOfDay, 360);  // the first type 0 row
  // Type 1 rows make the schedule. The type 0 and type 2 rows add no shift.
  ASSERT_EQ(m.Shifts().Shifts().size(), 1u);
  const Shift& shift = m.Shifts().Shifts()[0];
  // Times are kept in minutes within one day: 90000 / 60 = 1500, and 1500 - 1440 = 60.
  EXPECT_EQ(shift.begin, 60);
  EXPECT_EQ(shift.end, 840);
  EXPECT_EQ(shift.name, std::optional<std::string>("Early"));
  const std::string stamp = kStamp;
  // All four rows are logged, even those that change no setting, and with the minutes before the
  // wrap: 1500 here against the stored 60.
  EXPECT_EQ(Records(12), (std::vector<std::string>{"#{TNKU;12;" + stamp + ";0;0;360}#",
                                                   "#{TNKU;12;" + stamp + ";0;0;60}#",
                                                   "#{TNKU;12;" + stamp + ";1;1500;840}#",
                                                   "#{TNKU;12;" + stamp + ";2;1;2}#"}));

  // A load empties the schedule first; an end of day of 1440 minutes becomes 0.
  db_->Exec("DELETE FROM tb_shifts; INSERT INTO tb_shifts (srg_type, srg_bgns, srg_ends) VALUES (0, 0, 86400)");
  m.LoadConfiguration();
  EXPECT_EQ(m.Settings().endOfDay, 0);
  // No type 1 row is left, so an entry here could only be the shift of the first load.
  EXPECT_TRUE(m.Shifts().Shifts().empty());
}

}  // namespace
}  // namespace zem::tanks::test
