// The sensors, lines and history rows that the sensor and line report tests and their
// reply files in replies/ are made from, on a real system database.
#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/com/Object.h"
#include "platform/time/OleDate.h"
#include "protocols/tls350/tests/NamedLines.h"
#include "protocols/tls350/tests/NamedSensors.h"
#include "tests/support/TestDatabase.h"

namespace zem::protocols::test {

// The site row of the display headers.
inline void LoadReportSite(zem::test::TestDatabase& db) {
  db.Exec("DELETE FROM tb_site; INSERT INTO tb_site (sit_id, sit_name) VALUES ('S-042', 'NORTH ROAD')");
}

// ---- sensors ------------------------------------------------------------------------

// Sensors 21 to 27 by id; 23 not installed.
inline zem::com::ComPtr<CNamedSensorManager> ExampleSensors() {
  return zem::com::MakeObject<CNamedSensorManager>(
      std::map<std::int32_t, std::string>{{21, "S21"}, {22, "S22"}, {23, "S23"}, {24, "S24"}, {26, "S26"}, {27, "S27"}},
      std::set<std::int32_t>{23});
}

// 21 liquid with active and 15 ended alarms, 22 liquid and quiet, 23 liquid and not
// installed, 24 vapour with an active alarm, 26 neither kind, 27 without a row.
inline constexpr const char* kSensorRows =
    "INSERT INTO tb_sensor (snr_id, snr_addr, snr_model, snr_label, snr_location) VALUES "
    "(21, 301, '5810-K-31R', 'SUMP WEST', 1), (22, 302, '5810-Q', 'SUMP EAST', 1), "
    "(23, 303, '5810-Q', 'DISPENSER 3', 18), (24, 304, '5813-V', 'VAPOR WELL NORTH', 0), "
    "(26, 306, 'interstitial sensor', 'ANNULUS T1', 1);"
    "INSERT INTO tb_alarm (alm_state, alm_class, alm_object, alm_objectid, alm_objectsubid, alm_signal, "
    "alm_overstep, alm_occurs) VALUES "
    "(1, 7, 2, 21, 0, 66, 1, '2026-03-05 09:00:00'), (1, 7, 2, 21, 0, 66, 2, '2026-03-05 11:00:00'), "
    "(1, 7, 2, 24, 1, 66, 1, '2026-03-05 10:40:00'), (1, 7, 2, 26, 0, 66, 2, '2026-03-05 10:20:00');";

inline void LoadSensorRows(zem::test::TestDatabase& db) {
  db.Exec(kSensorRows);
  // Sensor 21's ended alarms, one a day from March 1st back: alternately fuel (overstep
  // 2) and sensor out (1), the fifth one raised by its address.
  std::string ended;
  for (int i = 0; i < 15; ++i) {
    char row[200];
    std::snprintf(row, sizeof row, "%s(2, 7, %d, %d, 0, 66, %d, datetime('2026-03-01 08:30:00', '-%d days'))",
                  i > 0 ? ", " : "", i == 4 ? 11 : 2, i == 4 ? 301 : 21, i % 2 == 0 ? 2 : 1, i);
    ended += row;
  }
  db.Exec("INSERT INTO tb_alarm (alm_state, alm_class, alm_object, alm_objectid, alm_objectsubid, alm_signal, "
          "alm_overstep, alm_occurs) VALUES " + ended);
}

// ---- lines --------------------------------------------------------------------------

inline double LocalDate(int year, int month, int day, int hour, int minute) {
  double date = 0.0;
  zem::time::OleDateFromFields(year, month, day, hour, minute, 0, &date);
  return date;
}

// Line 1 ('A', 3, 2 in its address) with a catastrophic test, line 2 without one, line 3
// without a name and with a test that never ended.
inline std::vector<NamedLine> ExampleLines() {
  return {{1, 0x413200, NamedLine::Catastrophic{3, 1, LocalDate(2026, 3, 5, 6, 15)}},
          {2, 0x422000, std::nullopt},
          {3, 0x433100, NamedLine::Catastrophic{0, 0, 0.0}}};
}

// Tests of line 9 that the alarms link to (ids 101 to 105), line 1's 0.1 gal/h passes over
// a year end (two in March 2025, one failed in February), line 2's one 0.2 gal/h pass, and
// rows of another type or status that no report shows.
inline constexpr const char* kLineRows =
    "INSERT INTO tb_lldetector (lld_id, lld_name) VALUES (1, 'REGULAR LINE'), (2, 'DIESEL LINE');"
    "INSERT INTO tb_lleakreport (rpt_id, rpt_lldid, rpt_type, rpt_rate, rpt_leak_status, rpt_ends) VALUES "
    "(101, 9, 8, 0, 9, '2026-03-01 00:00:00'), (102, 9, 8, 0, 17, '2026-03-01 00:00:00'), "
    "(103, 9, 8, 0, 20, '2026-03-01 00:00:00'), (104, 9, 8, 5, 1, '2026-03-01 00:00:00'), "
    "(105, 9, 8, 6, 1, '2026-03-01 00:00:00'), "
    "(201, 1, 8, 5, 0, '2025-03-20 04:00:00'), (202, 1, 8, 5, 0, '2025-03-10 04:00:00'), "
    "(203, 1, 8, 5, 0, '2025-12-15 03:00:00'), (204, 1, 8, 5, 0, '2026-01-05 02:00:00'), "
    "(205, 1, 8, 5, 1, '2026-02-10 02:00:00'), (206, 1, 8, 5, 0, '2026-03-02 01:30:00'), "
    "(207, 1, 8, 5, 0, '2026-03-03 01:30:00'), "
    "(301, 2, 8, 6, 0, '2026-02-01 10:00:00'), "
    "(401, 1, 8, 6, 2, '2026-03-05 00:00:00'), (402, 1, 1, 6, 0, '2026-03-05 00:00:00');"
    "INSERT INTO tb_alarm (alm_state, alm_class, alm_object, alm_objectid, alm_signal, alm_link, alm_occurs) VALUES "
    "(1, 1, 3, 1, 16, 101, '2026-03-05 12:00:00'), (1, 1, 3, 1, 16, 102, '2026-03-05 11:00:00'), "
    "(1, 1, 3, 1, 24, NULL, '2026-03-05 10:30:00'), (1, 1, 3, 1, 16, 103, '2026-03-05 10:00:00'), "
    "(1, 1, 3, 1, 16, 999, '2026-03-05 09:00:00'), (2, 1, 3, 1, 25, 104, '2026-03-05 08:00:00'), "
    "(2, 1, 3, 1, 25, 105, '2026-03-05 07:00:00'), (2, 1, 3, 1, 25, 101, '2026-03-05 06:00:00'), "
    "(2, 1, 3, 1, 26, NULL, '2026-03-05 05:00:00'), (2, 1, 3, 1, 43, NULL, '2026-03-05 04:00:00'), "
    "(2, 1, 3, 1, 99, NULL, '2026-03-05 03:00:00'), (2, 1, 3, 1, 16, NULL, '2026-03-05 02:00:00'), "
    "(1, 1, 2, 1, 16, NULL, '2026-03-05 13:00:00');";

inline void LoadLineRows(zem::test::TestDatabase& db) {
  db.Exec(kLineRows);
  // Line 1's twelve finished 0.2 gal/h tests, one a day from March 4th back, every third
  // one failed.
  std::string tests;
  for (int i = 0; i < 12; ++i) {
    char row[160];
    std::snprintf(row, sizeof row, "%s(1, 8, 6, %d, datetime('2026-03-04 23:10:00', '-%d days'))", i > 0 ? ", " : "",
                  i % 3 == 1 ? 1 : 0, i);
    tests += row;
  }
  db.Exec("INSERT INTO tb_lleakreport (rpt_lldid, rpt_type, rpt_rate, rpt_leak_status, rpt_ends) VALUES " + tests);
}

}  // namespace zem::protocols::test
