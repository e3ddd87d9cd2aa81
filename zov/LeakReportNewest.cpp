// CLeakReportTable::FindNewer: the newest report of a tank by filter, on its own
// connection.
#include "common/DataAccessSession.h"
#include "common/sql/SqlQuote.h"
#include "zov/LeakReportTable.h"

namespace zem::zov {
namespace {

// Pairs the two statements of a filter, one per report table, with a predicate that repeats the
// status condition on the values read, so FindNewer does not rest on the SQL alone.
struct NewestReportFilter {
  const char* zovSelect;
  const char* tankSelect;
  bool (*takes)(std::int32_t status);
};

// Indexed by LeakReportFilter, so the order must follow the enum. Each text ends inside its WHERE
// clause because FindNewer appends further AND terms. Status 6 passes entries 0 and 2 but not 3;
// status 1 passes entries 0 and 3 but not 4.
constexpr NewestReportFilter kNewestReportFilters[] = {
    {"SELECT * FROM tb_sleakreport WHERE srp_type = 3", "SELECT * FROM tb_tleakreport WHERE rpt_type = 3",
     [](std::int32_t) { return true; }},
    {"SELECT * FROM tb_sleakreport WHERE srp_type = 3 AND srp_leak_status = 7",
     "SELECT * FROM tb_tleakreport WHERE rpt_type = 3 AND rpt_leak_status = 7",
     [](std::int32_t s) { return s == 7; }},
    {"SELECT * FROM tb_sleakreport WHERE srp_type = 3 AND srp_leak_status > 1 AND NOT srp_leak_status = 7",
     "SELECT * FROM tb_tleakreport WHERE rpt_type = 3 AND rpt_leak_status > 1 AND NOT rpt_leak_status = 7",
     [](std::int32_t s) { return s > 1 && s != 7; }},
    {"SELECT * FROM tb_sleakreport WHERE srp_type = 3 AND srp_leak_status < 2",
     "SELECT * FROM tb_tleakreport WHERE rpt_type = 3 AND rpt_leak_status < 2",
     [](std::int32_t s) { return s < 2; }},
    {"SELECT * FROM tb_sleakreport WHERE srp_type = 3 AND srp_leak_status = 0",
     "SELECT * FROM tb_tleakreport WHERE rpt_type = 3 AND rpt_leak_status = 0",
     [](std::int32_t s) { return s == 0; }},
};

}  // namespace

bool CLeakReportTable::FindNewer(int filter, CLeakReport* record) const {
  if (!record) return false;
  record->zovTable = zovTable_;
  if (filter < 0 || filter >= static_cast<int>(std::size(kNewestReportFilters))) return false;
  const NewestReportFilter& f = kNewestReportFilters[filter];

  const std::string statement = std::string(zovTable_ ? f.zovSelect : f.tankSelect) + " AND " +
                          (zovTable_ ? "srp_tankid" : "rpt_tankid") + " = " + sql::Literal(record->tankid) +
                          (zovTable_ ? " ORDER BY srp_ends DESC" : " ORDER BY rpt_ends DESC");
  DataAccessSession db;
  HRESULT hr = db.CreateAndOpen();
  if (FAILED(hr)) return false;
  hr = db.Query(statement);
  if (FAILED(hr)) return false;

  // The rows come newest first: the first matching row decides, and the walk goes on
  // only while rows end later than what the record took.
  bool took = false;
  CLeakReport scratch(zovTable_);
  for (; hr == S_OK; hr = db.Next()) {
    // ReadRow passes over a failing getter, so without this reset a column could keep the previous
    // row's value.
    scratch.Reset();
    scratch.ReadRow(db.Row());
    if (scratch.type != kStatisticalReportType || scratch.tankid != record->tankid || !f.takes(scratch.leak_status))
      continue;
    // With endsDate 45000.0 and rows ending at 45002.0 and 45001.0, the first row is taken and
    // ReadRow raises endsDate to 45002.0; the second is then not later and ends the walk.
    if (!(scratch.endsDate > record->endsDate)) break;  // equal, earlier or NaN
    record->ReadRow(db.Row());
    took = true;
  }
  return took;
}

}  // namespace zem::zov
