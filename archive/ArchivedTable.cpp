/*
 * Holds the fixed list of archived tables and finds entries in it by name. Callers get views of
 * and pointers into one constant array, which stay valid for the whole run.
 */
#include "archive/ArchivedTable.h"

namespace zem::archive {
namespace {

// Only ended alarms (state above 1) leave the live table; active ones stay however old.
constexpr const char* kEndedAlarmsOnly = "AND alm_state > '1'";

// In the first row, tb_alarm is found by alm_id alone, keeps 4000 live rows and is dated by
// alm_occurs. The two rows with a parent key have limit 0 and no time column, so the age prune
// passes over them.
constexpr ArchivedTable kArchivedTables[] = {
    {"tb_alarm", "alm_id", nullptr, 4000, kEndedAlarmsOnly, "alm_occurs"},
    {"tb_remediation", "rem_aid", "rem_lid", 0, "", nullptr},
    {"tb_delivery", "dry_id", nullptr, 2000, "", "dry_occurs"},
    {"tb_inventory", "inv_id", nullptr, 2000, "", "inv_time"},
    {"tb_treport", "rpt_id", nullptr, 2000, "", "rpt_period_bgn"},
    {"tb_threport", "rpt_id", nullptr, 1000, "", "rpt_entry"},
    {"tb_tleakreport", "rpt_id", nullptr, 2000, "", "rpt_occurs"},
    {"tb_lleakreport", "rpt_id", nullptr, 2000, "", "rpt_occurs"},
    {"tb_sleakreport", "srp_id", nullptr, 2000, "", "srp_occurs"},
    {"tb_utmp", "utm_time", nullptr, 500, "", "utm_time"},
    {"tb_strap", "stp_id", nullptr, 5000, "", "stp_datetime"},
    {"tb_strapex", "stp_id", "stp_strapid", 0, "", nullptr},
};

}  // namespace

std::span<const ArchivedTable> ArchivedTables() { return kArchivedTables; }

const ArchivedTable* FindArchivedTable(std::string_view table) {
  for (const ArchivedTable& entry : kArchivedTables) {
    if (table == entry.table) return &entry;
  }
  return nullptr;
}

}  // namespace zem::archive
