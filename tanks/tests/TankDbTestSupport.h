// Fixture of the configuration-load tests: a real system database below the test's root
// with DataAccess registered, rows seeded by small builders, a manager of the test's own
// running the module's own work (TankWork), and the clock at a known instant so that the
// debug records read exactly.
#pragma once

#include <memory>
#include <string>

#include "platform/os/Clock.h"
#include "platform/time/OleDate.h"
#include "tanks/tests/TankTestSupport.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TestDatabase.h"

namespace zem::tanks::test {

// A tank of the seeded site: every column has a value that passes the set-up.
struct SeedTank {
  int id = 1;
  int probe = 0x561010;
  // A nonzero group also needs its own tb_tgroup row, which Group() inserts; Seed only writes the
  // number into the tank's row.
  int group = 0;
  int shape = 1;
  double diameter = 250.0;
  double capacity = 30000.0;
  double radius = 0.0;
  std::string visible = "Y";
  std::string calibration = "N";
  // SetUp inserts products 1 and 2 only.
  int product = 1;
  // Each flag decides whether Seed inserts the leak test or threshold row of that number. A test
  // that wants other threshold values clears the flag and calls Threshold itself, which avoids two
  // rows of one class for the tank.
  bool leak1 = true, leak2 = true, class10 = true, class12 = true, class11 = false;
};

class TankDbFixture : public TankFixture {
 protected:
  void SetUp() override {
    TankFixture::SetUp();
    // The fields run from year to millisecond, so this is 4 March 2026, 05:06:07 and 89 ms. kStamp
    // spells out the same instant and has to change with it.
    zem::time::CalendarTime at{2026, 3, 4, 5, 6, 7, 89};
    std::uint64_t fileTime = 0;
    ASSERT_TRUE(zem::time::CalendarToFileTime(at, &fileTime));
    clock_ = std::make_unique<zem::os::ManualClock>(fileTime);
    source_ = std::make_unique<zem::os::ScopedClockSource>(*clock_);
    db_ = std::make_unique<zem::test::TestDatabase>(*root_);
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess"}));
    // Both products have prd_type 1, the id of the type row inserted first.
    db_->Exec("INSERT INTO tb_ptype (ptp_id, ptp_type) VALUES (1, 0);"
              "INSERT INTO tb_product (prd_id, prd_name, prd_type) VALUES (1, 'Petrol', 1);"
              "INSERT INTO tb_product (prd_id, prd_name, prd_type) VALUES (2, 'Diesel', 1);");
  }
  // The manager goes first, while its database and root still exist, and the manual clock stays in
  // force until the base fixture is done. Nothing here calls Stop, so a test that started the
  // manager stops it beforehand. Resetting a null pointer does nothing, which covers a SetUp that
  // ended early.
  void TearDown() override {
    own_.reset();
    db_.reset();
    TankFixture::TearDown();
    source_.reset();
    clock_.reset();
  }
  // The time stamp of every debug record of the tests.
  static constexpr const char* kStamp = "4/3/2026;05:06:07;89";

  // A manager that runs the module's own work.
  CTankManager& Own() {
    // A second call builds the new manager before the old one is destroyed, so both exist for a
    // moment and references from the first call dangle afterwards. A test that must not have two
    // at once resets own_ first.
    own_ = std::make_unique<CTankManager>();
    return *own_;
  }

  // Rows have to be in place before the manager loads its configuration. The safe capacity is
  // fixed at 28000, so a smaller SeedTank capacity does not lower it.
  void Seed(const SeedTank& t) const {
    const std::string id = std::to_string(t.id);
    db_->Exec("INSERT INTO tb_tank (tnk_id, tnk_probe, tnk_serialize, tnk_groupid, tnk_productid, tnk_shp_type, "
              "tnk_shp_diameter, tnk_shp_capacity, tnk_shp_radius, tnk_prd_evap) VALUES (" +
              id + ", " + std::to_string(t.probe) + ", 7, " + std::to_string(t.group) + ", " +
              std::to_string(t.product) + ", " + std::to_string(t.shape) + ", " + std::to_string(t.diameter) + ", " +
              std::to_string(t.capacity) + ", " + std::to_string(t.radius) + ", 0.5)");
    db_->Exec("INSERT INTO tb_tankex (tnk_id, tnk_name, tnk_visible, tnk_safecapacity, tnk_use_bttm, "
              "tnk_wtr_float, tnk_prd_offset, tnk_wtr_offset, tnk_prd_density, tnk_prd_dty_temp, "
              "tnk_prd_dty_hydrometer, tnk_prd_cte, tnk_clc_tec, tnk_ref_chart, tnk_lt_mode, tnk_lt_on, tnk_mode, "
              "tnk_acr_mode, tnk_acr_segments, tnk_acr_bgn_segment, tnk_acr_end_segment, tnk_acr_max_cycles, "
              "tnk_acr_req_cycles, tnk_acr_uncc_range) VALUES (" +
              id + ", 'Tank " + id + "', '" + t.visible + "', 28000.0, 'Y', 1, 1.5, 0.5, 745.0, 15.0, 'N', 0.0012, " +
              "1100, 'N', 1, 'Y', 4, '" + t.calibration + "', 20, 2, 18, 9, 3, 24)");
    auto leak = [&](int type, double volume, int often, int seldom, int duration) {
      db_->Exec("INSERT INTO tb_leakdetect (ldp_object, ldp_objectid, ldp_type, ldp_volume_pc, ldp_howoften, "
                "ldp_noseldom, ldp_duration) VALUES (1, " + id + ", " + std::to_string(type) + ", " +
                std::to_string(volume) + ", " + std::to_string(often) + ", " + std::to_string(seldom) + ", " +
                std::to_string(duration) + ")");
    };
    if (t.leak1) leak(1, 50.0, 86400, 172800, 7200);
    if (t.leak2) leak(2, 90.0, 0, 0, 10800);
    if (t.class10) Threshold(t.id, 10, 400.0, "NULL", 0, 0, 0);
    if (t.class12) Threshold(t.id, 12, 150.0, "NULL", 0, 90, 0);
    if (t.class11) Threshold(t.id, 11, 0.0, "NULL", 0, 150, 0);
  }
  void Threshold(int tank, int cls, double value, const std::string& hysteresis, int on, int off, int flags,
                 const char* visible = "Y") const {
    // The hysteresis goes in unquoted, so the text NULL becomes an SQL null and a number has to be
    // passed as text, such as "5.0".
    db_->Exec("INSERT INTO tb_threshold (thd_object, thd_objectid, thd_class, thd_value, thd_histeresis, "
              "thd_ondelay, thd_offdelay, thd_flags, thd_visible) VALUES (1, " +
              std::to_string(tank) + ", " + std::to_string(cls) + ", " + std::to_string(value) + ", " + hysteresis +
              ", " + std::to_string(on) + ", " + std::to_string(off) + ", " + std::to_string(flags) + ", '" +
              visible + "')");
  }
  void Group(int id, const char* name = "Pair") const {
    db_->Exec("INSERT INTO tb_tgroup (grp_id, grp_name, grp_type) VALUES (" + std::to_string(id) + ", '" + name +
              "', 2)");
  }
  // The ids of the manager's tanks in list order.
  static std::vector<std::int32_t> ListIds(CTankManager& m) {
    // The lock spans the count and the walk, so the list cannot change between them. The ids are
    // copied out and stay valid after it is released.
    CTankManager::TankListLock lock(m);
    std::vector<std::int32_t> out;
    for (std::size_t i = 0; i < m.TankCount(); ++i) out.push_back(m.TankAt(i).Id());
    return out;
  }
  // The debug records of a number logged so far.
  std::vector<std::string> Records(int record) {
    // The semicolon after the number ends the prefix, so asking for record 1 does not also return
    // records 10 to 19.
    SyncLog();
    return log_->TextsStartingWith("#{TNKU;" + std::to_string(record) + ";");
  }

  // Members are destroyed in reverse order, which matches TearDown: manager, database, clock
  // source, clock. The source is built on *clock_, so the clock has to outlive it.
  std::unique_ptr<zem::os::ManualClock> clock_;
  std::unique_ptr<zem::os::ScopedClockSource> source_;
  std::unique_ptr<zem::test::TestDatabase> db_;
  std::unique_ptr<CTankManager> own_;
};

}  // namespace zem::tanks::test
