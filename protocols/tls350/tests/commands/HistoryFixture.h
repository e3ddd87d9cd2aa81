// The history rows of the delivery, tank status, leak test, shift and ZOV report tests,
// for the example tanks (1 UNLEADED, 2 DIESEL with a timed leak test running, 3 SUPER,
// 4 KEROSENE with its probe out), with the clock pinned at 2026-03-05 14:07:09:
//   deliveries  tank 1: 14 closed ones (Feb 1 to 14); tank 2: one split over two rows
//               (increases 1000 and 3000 of 4100 l), one whose increases sum to zero, one
//               still open; negative, NULL water levels and a NULL product level;
//   alarms      tank 1: an active leak alarm, twelve ended ones and one of signal 35;
//               tank 2: an active high-water alarm; tank 4: an active probe-out alarm;
//   leak tests  tank 1: a 5 h 40 min periodic pass losing 2 l, an annual pass, a failure, a
//               ZOV pass, a pass of the same month a year before, a running test;
//               tank 2: an invalid test of 40 min; tank 3: an annual 20-hour pass;
//   periods     tank 1: three shifts today and one on this date a year before; tank 2: one
//               shift today; a day period yesterday;
//   ZOV         tank 1: running after a pass; tank 2: status 2; tank 4: a failure.
// Tanks 1 and 2 form manifold group 1.
#pragma once

#include <string>
#include <vector>

#include "tests/support/fakes/FakeTankSets.h"

namespace zem::protocols::test {

inline std::vector<zem::test::FakeTank> HistoryTanks() {
  std::vector<zem::test::FakeTank> tanks = zem::test::ExampleTanks();
  tanks[0].groupId = 1;
  tanks[1].groupId = 1;
  tanks[0].netPerGross = 0.995;
  tanks[0].serialize = 7;
  return tanks;
}

inline const zem::test::FakeTankGroup kHistoryGroup{1, {1, 2}};

// 100-ns times: the test's start and its end after so many seconds.
inline std::string TestTimes(long long seconds) {
  const long long start = 134000000000000000LL;
  return std::to_string(start) + ", " + std::to_string(start + seconds * 10000000LL);
}

inline std::string HistoryRows() {
  std::string sql =
      "INSERT INTO tb_delivery (dry_dryid, dry_tankid, dry_serialize, dry_state, dry_occurs, dry_ends, "
      "dry_bgn_prd_volume, dry_end_prd_volume, dry_bgn_prd_volume_tc, dry_end_prd_volume_tc, dry_bgn_wtr_level, "
      "dry_end_wtr_level, dry_bgn_prd_level, dry_end_prd_level, dry_bgn_prd_temp, dry_end_prd_temp, "
      "dry_bgn_prd_density, dry_end_prd_density, dry_volume, dry_volume_tc, dry_sale) VALUES ";
  for (int i = 1; i <= 14; ++i) {
    char row[400];
    std::snprintf(row, sizeof row,
                  "(%d, 1, 7, 3, '2026-02-%02d 08:00:00', '2026-02-%02d 08:40:00', %d, %d, %d, %d, 1.5, 1.75, 50.0, "
                  "120.0, 14.5, 15.25, 745.0, 746.0, 2000, 1995, 12), ",
                  i, i, i, 1000 + i, 3000 + i, 995 + i, 2990 + i);
    sql += row;
  }
  sql +=
      "(20, 2, 0, 3, '2026-03-01 06:00:00', '2026-03-01 06:30:00', 2000, 3000, 1990, 2985, -0.5, NULL, 60.0, 80.0, "
      "11.0, 12.0, 30.0, 840.0, 4100, 4080, 20), "
      "(20, 2, 0, 3, '2026-03-01 06:30:00', '2026-03-01 07:00:00', 3000, 6000, 2985, 5970, NULL, 0.25, 80.0, 140.0, "
      "12.0, 12.5, 840.0, 841.0, 4100, 4080, 20), "
      "(21, 2, 0, 3, '2026-03-02 06:00:00', '2026-03-02 06:30:00', 6000, 6500, 5970, 6465, 0.5, 0.5, 140.0, 150.0, "
      "12.0, 12.0, 840.0, 840.0, 0, 0, 0), "
      "(21, 2, 0, 3, '2026-03-02 06:30:00', '2026-03-02 07:00:00', 6500, 6000, 6465, 5970, 0.5, 0.5, 150.0, NULL, "
      "12.0, 12.0, 840.0, 840.0, 0, 0, 0), "
      "(22, 2, 0, 2, '2026-03-05 13:00:00', '2026-03-05 13:30:00', 6000, 9000, 5970, 8950, 0.5, 0.5, 140.0, 200.0, "
      "12.0, 12.0, 840.0, 840.0, 3000, 2990, 0);";

  sql +=
      "INSERT INTO tb_alarm (alm_state, alm_class, alm_object, alm_objectid, alm_signal, alm_occurs, alm_ends) VALUES "
      "(1, 1, 1, 1, 25, '2026-03-05 09:00:00', NULL), (1, 1, 1, 2, 17, '2026-03-05 10:00:00', NULL), "
      "(1, 1, 1, 4, 16, '2026-03-05 11:00:00', NULL), (2, 1, 1, 1, 35, '2026-03-04 23:00:00', '2026-03-04 23:30:00')";
  const int signals[12] = {17, 17, 17, 17, 17, 25, 25, 25, 25, 16, 16, 16};
  for (int i = 0; i < 12; ++i) {
    char row[160];
    std::snprintf(row, sizeof row, ", (2, 1, 1, 1, %d, '2026-03-%02d %02d:15:00', '2026-03-%02d 23:00:00')",
                  signals[i], 1 + i / 4, 8 + i, 1 + i / 4);
    sql += row;
  }
  sql += ";";

  sql +=
      "INSERT INTO tb_tleakreport (rpt_tankid, rpt_type, rpt_rate, rpt_occurs, rpt_occurs_ct, rpt_ends_ct, "
      "rpt_leak_status, rpt_leak_volume, rpt_leak_threshold, rpt_bgn_prd_temp, rpt_end_prd_temp, rpt_bgn_prd_volume, "
      "rpt_end_prd_volume, rpt_bgn_prd_level, rpt_bgn_wtr_level, rpt_bgn_tnk_volume_pc, rpt_end_tnk_volume_pc) "
      "VALUES "
      "(1, 1, 2, '2026-03-04 01:00:00', " + TestTimes(5 * 3600 + 40 * 60) +
      ", 0, 2.0, 0.76, 14.5, 14.75, 10000.0, 9998.0, 150.0, -0.3, 0.52, 0.5199), "
      "(1, 2, 1, '2025-06-10 02:00:00', " + TestTimes(3 * 3600) +
      ", 0, 0.0, 1.5, 13.0, 13.0, 12000.0, 12000.0, 170.0, 1.0, 0.6, 0.6), "
      "(1, 1, 2, '2026-02-10 02:00:00', " + TestTimes(4 * 3600) +
      ", 1, 9.5, 0.76, 10.0, 10.5, 9000.0, 8990.0, 140.0, 0.0, 0.47, 0.46), "
      "(1, 3, 2, '2026-01-15 02:00:00', " + TestTimes(2 * 3600) +
      ", 0, 0.1, 0.76, 9.0, 9.0, 8000.0, 8000.0, 130.0, 0.0, 0.4, 0.4), "
      "(1, 1, 2, '2025-03-04 01:00:00', " + TestTimes(6 * 3600) +
      ", 0, 0.5, 0.76, 14.0, 14.0, 11000.0, 10999.5, 160.0, 0.0, 0.55, 0.55), "
      "(1, 1, 2, '2026-03-05 10:00:00', " + TestTimes(3600) +
      ", 7, NULL, NULL, 15.0, NULL, 9990.0, NULL, 150.0, 0.0, 0.5, NULL), "
      "(2, 2, 2, '2026-03-03 04:00:00', " + TestTimes(40 * 60) +
      ", 2, -0.25, 1.5, 12.0, NULL, 5000.0, NULL, NULL, NULL, NULL, NULL), "
      "(3, 1, 1, '2026-02-20 00:30:00', " + TestTimes(20 * 3600) +
      ", 0, 0.5, 0.76, 8.0, 8.5, 4000.0, 3990.0, 90.0, 0.0, 0.42, 0.41);";

  sql +=
      "INSERT INTO tb_treport (rpt_type, rpt_period_bgn, rpt_tankid, rpt_serialize, rpt_productid, "
      "rpt_bgn_prd_volume, rpt_end_prd_volume, rpt_bgn_prd_temp, rpt_end_prd_temp, rpt_bgn_prd_level, "
      "rpt_end_prd_level, rpt_bgn_wtr_level, rpt_end_wtr_level, rpt_prd_delivery) VALUES "
      "(1, '2026-03-05 06:00:00', 1, 7, 1, 12500.0, 12200.0, 15.0, 15.2, 158.0, 155.0, 2.5, 2.5, 0.0), "
      "(1, '2026-03-05 10:00:00', 1, 7, 1, 12200.0, 39000.0, 15.2, 15.4, 155.0, 300.0, 2.5, -0.2, 30000.0), "
      "(1, '2026-03-05 14:00:00', 1, 7, 1, 39000.0, 38800.0, 15.4, 15.5, 300.0, NULL, NULL, 2.5, NULL), "
      "(1, '2025-03-05 06:00:00', 1, 7, 1, 5000.0, 4000.0, 10.0, 10.0, 60.0, 50.0, 1.0, 1.0, 0.0), "
      "(1, '2026-03-05 06:00:00', 2, 0, 12, 5200.0, 5000.0, 12.0, 12.0, 82.0, 80.25, 0.0, 0.0, 0.0), "
      "(0, '2026-03-04 00:00:00', 1, 7, 1, 13000.0, 12500.0, 15.0, 15.0, 160.0, 158.0, 2.5, 2.5, 0.0);";

  sql +=
      "INSERT INTO tb_sleakreport (srp_tankid, srp_ends, srp_leak_status) VALUES "
      "(1, '2026-03-05 12:00:00', 7), (1, '2026-03-04 12:00:00', 0), (1, '2026-02-04 12:00:00', 1), "
      "(2, '2026-03-01 08:00:00', 2), (4, '2026-02-28 08:00:00', 1);";
  return sql;
}

}  // namespace zem::protocols::test
