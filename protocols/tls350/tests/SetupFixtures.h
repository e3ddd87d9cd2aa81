// The tanks, groups, sensors, lines and rows that the setup report tests and their reply
// files in replies/ are made from, on a real system database.
#pragma once

#include <limits>
#include <map>
#include <string>
#include <vector>

#include "protocols/tls350/tests/NamedLines.h"
#include "protocols/tls350/tests/NamedSensors.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/fakes/FakeTankManager.h"

namespace zem::protocols::test {

// Four tanks in the manager's order 1 to 4 (litres, cm): 1, 2 and 3 form the siphon group
// 1, tank 4 is alone in group 2; tank 2's name is longer than its column and its product
// 12 has the code 'C', tank 3's product 40 none; tank 2 has no safe volume and tank 4 no
// diameter and no level/volume chart.
inline std::vector<zem::test::FakeTank> SetupTanks() {
  struct Row {
    std::int32_t id;
    const char* name;
    std::uint32_t product;
    std::int32_t group;
    double full, safe, diameter, litresPerCentimetre;
  };
  const double none = std::numeric_limits<double>::quiet_NaN();
  const Row rows[] = {
      {1, "UNLEADED", 1, 1, 20000.0, 19000.0, 243.84, 80.0},
      {2, "PREMIUM UNLEADED PLUS 98", 12, 1, 30000.0, none, 274.32, 100.0},
      {3, "SUPER", 40, 1, 10000.0, 9500.0, 190.5, 50.0},
      {4, "KEROSENE", 2, 2, 10000.0, 9000.0, none, none},
  };
  std::vector<zem::test::FakeTank> tanks;
  for (const Row& r : rows) {
    zem::test::FakeTank t;
    t.id = r.id;
    t.name = r.name;
    t.productId = r.product;
    t.groupId = r.group;
    t.maxVolume = r.full;
    t.safeVolume = r.safe;
    t.diameter = r.diameter;
    t.litresPerCentimetre = r.litresPerCentimetre;
    t.levelPerLitre = 1.0 / r.litresPerCentimetre;
    tanks.push_back(t);
  }
  return tanks;
}

inline const zem::test::FakeTankGroup kSetupGroups[] = {{1, {1, 2, 3}}, {2, {4}}};

// Lines: tanks 1 and 2 on line 1, tank 3 alone on line 2, tank 4 without a row.
// Thresholds: levels (cm) and volumes (litres, flag 2); tank 1 has no overfill (class 9)
// row, tank 3's low product row is not visible. Leak test rows: tank 2 has none, tank 3 no
// annual and tank 4 no periodic one.
inline constexpr const char* kSetupTankRows =
    "INSERT INTO tb_stp (stp_line, stp_tank) VALUES (1, 2), (1, 1), (2, 3);"
    "INSERT INTO tb_threshold (thd_object, thd_objectid, thd_class, thd_value, thd_flags, thd_visible) VALUES "
    "(1, 1, 6, 50, 0, 'Y'), (1, 2, 6, 3000, 2, 'Y'), (1, 3, 6, 999, 0, 'N'), (1, 4, 6, 20, 0, 'Y'), "
    "(1, 1, 8, 200, 0, 'Y'), (1, 2, 8, 27000, 2, 'Y'), "
    "(1, 2, 9, 280, 0, 'Y'), (1, 3, 9, 9800, 2, 'Y'), "
    "(1, 1, 7, 15, 0, 'Y'), (1, 3, 7, 1000, 2, 'Y'), "
    "(1, 1, 5, 400, 2, 'Y'), (1, 2, 5, 10, 0, 'Y'), (1, 4, 5, 100, 2, 'Y');"
    "INSERT INTO tb_leakdetect (ldp_object, ldp_objectid, ldp_type, ldp_rate, ldp_volume_pc) VALUES "
    "(1, 1, 1, 1, 10), (1, 1, 1, 2, 20), (1, 4, 1, 1, 10), (1, 3, 1, 2, 5);";

// Liquid sensors 1, 2, 4, 7 and 8 of every type rule, sensor 3 only as the not configured
// row 1003, 5 a vapour sensor, 6 neither kind; 9 has no row.
inline constexpr const char* kSetupSensorRows =
    "INSERT INTO tb_sensor (snr_id, snr_model, snr_label, snr_location) VALUES "
    "(1, '5812-A', 'STP SUMP 1', 1), (2, '5810-K-20', 'DISPENSER PAN 2', 18), (1003, '5810-K-31R', 'ANNULUS 3', 1), "
    "(4, '5810-Q', 'WELL 4', 5), (5, '5813-V', 'VAPOR 5', 1), (6, 'interstitial', 'OTHER 6', 1), "
    "(7, '5810-KQ', 'SUMP 7', 0), (8, '5808-S', 'PIPING 8 WITH A LONG LABEL', 18);"
    "INSERT INTO tb_lldetector (lld_id, lld_name) VALUES (1, 'REGULAR LINE'), (120, 'HIDDEN LINE');";

inline void LoadSetupRows(zem::test::TestDatabase& db) {
  db.Exec(kSetupTankRows);
  db.Exec(kSetupSensorRows);
}

inline void LoadSetupTanks(zem::test::IFakeTankManagerControl& fake) {
  for (const zem::test::FakeTank& t : SetupTanks()) fake.SetTank(t);
  for (const zem::test::FakeTankGroup& g : kSetupGroups) fake.SetGroup(g);
}

// The sensor manager's sensors: all but 3.
inline zem::com::ComPtr<CNamedSensorManager> SetupSensors() {
  std::map<std::int32_t, std::string> names;
  for (const std::int32_t id : {1, 2, 4, 5, 6, 7, 8, 9}) names[id] = "S" + std::to_string(id);
  return zem::com::MakeObject<CNamedSensorManager>(names);
}

// Lines 1, 2 (no tb_lldetector row) and 120.
inline std::vector<NamedLine> SetupLines() { return {{1, 0, std::nullopt}, {2, 0, std::nullopt}, {120, 0, std::nullopt}}; }

}  // namespace zem::protocols::test
