/*
 * Turns database rows into plain structures and registers those with the manager's tables.
 * ReadConfiguration collects segments, off signals and one policy per line without touching a live
 * object; ApplyConfiguration walks the result and touches no database itself. The two remaining
 * functions each open a session of their own, so they also work outside a load. Unreadable columns
 * fall back to defaults instead of failing the load.
 */
#include "pumpline/VornConfiguration.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <set>
#include <string>

#include "common/DataAccessSession.h"
#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/log/Log.h"
#include "pumpline/VornLine.h"
#include "pumpline/VornSequencer.h"

namespace zem::vorn {
namespace {

constexpr std::uint32_t kPolicyClass = 24;
constexpr std::uint32_t kPolicyObject = 18;

// The column names of one form of the segment rows.
struct RowForm {
  const char* line;
  const char* tank;
  const char* limAddress;
  const char* limLine;
  const char* probe;
};
constexpr RowForm kStpForm{"stp_line", "stp_tank", "stp_limaddr", "stp_limline", "stp_probe"};
constexpr RowForm kLldForm{"lld_id", "lld_lineid", "lld_lim", "lld_limline", "lld_probe"};

HRESULT Integer(IROWKX* row, const char* column, std::int32_t* value) {
  return row->get_ValueInteger(com::Bstr(column), value);
}

SegmentRow ReadRow(IROWKX* columns, const RowForm& form) {
  SegmentRow row;
  std::int32_t v = 0;
  // A row without a readable line column takes its stp_id as the line id; when that fails too,
  // hasLine stays false and ApplyConfiguration skips the row.
  if (SUCCEEDED(Integer(columns, form.line, &v)) || SUCCEEDED(Integer(columns, "stp_id", &v))) {
    row.hasLine = true;
    row.lineId = v;
  }
  v = 0;
  if (SUCCEEDED(Integer(columns, form.tank, &v))) {
    row.hasTank = true;
    row.tankId = v;
  }
  v = 0;
  row.limAddress = SUCCEEDED(Integer(columns, form.limAddress, &v)) ? v : 0;
  v = -1;
  row.limLine = SUCCEEDED(Integer(columns, form.limLine, &v)) ? v : -1;
  v = 0;
  // A probe number of 0 or below counts as no leak detector, the same as an unreadable column.
  row.leakDetector = SUCCEEDED(Integer(columns, form.probe, &v)) && v > 0;
  return row;
}

}  // namespace

HRESULT ReadConfiguration(VornConfiguration* out) {
  *out = VornConfiguration{};
  DataAccessSession db;
  if (FAILED(db.Create())) return E_FAIL;
  const HRESULT hr = db.Open();
  if (FAILED(hr)) return hr;

  const RowForm* form = &kStpForm;
  HRESULT rows = db.Query("SELECT * FROM tb_stp WHERE stp_limaddr > 0;");
  // The second table is tried when the first query fails, not when it merely finds no row: an
  // existing tb_stp without a match ends in the warning below.
  if (FAILED(rows)) {
    form = &kLldForm;
    rows = db.Query("SELECT * FROM tb_lldetector WHERE lld_lim > 0;");
  }
  if (rows != S_OK) {
    logMessage(LOG_PRI_WARNING, "vornd: no controlable segment(s) found. please configure");
  } else {
    // The query already stands on the first row, so the row is read before Next moves on.
    do out->segments.push_back(ReadRow(db.Row(), *form));
    while (db.Next() == S_OK);
  }

  if (db.Query("SELECT * FROM tb_vorn WHERE stp_off = 'Y';") == S_OK) {
    do {
      std::int32_t signal = 0;
      if (FAILED(Integer(db.Row(), "stp_signal", &signal))) signal = 0;
      const auto s = static_cast<std::uint32_t>(signal);
      // A signal outside the list is dropped without a message. An unreadable one became 0 above,
      // which is not in the list either.
      if (std::find(std::begin(kOffSignals), std::end(kOffSignals), s) != std::end(kOffSignals))
        out->offSignals.push_back(s);
    } while (db.Next() == S_OK);
  }

  std::set<std::int32_t> lineIds;
  for (const SegmentRow& r : out->segments)
    if (r.hasLine && r.lineId >= 1) lineIds.insert(r.lineId);
  for (std::int32_t id : lineIds) out->policies[id] = LoadPolicyRow(id);
  return S_OK;
}

void ApplyConfiguration(const VornConfiguration& configuration, IVornConfigTarget& target) {
  for (const SegmentRow& r : configuration.segments) {
    if (!r.hasLine) continue;
    if (r.lineId < 1) {
      logMessage(LOG_PRI_WARNING, "vornd: wrong line id: %d - ignored entry", r.lineId);
      continue;
    }
    CVORNLine* line = target.FindOrCreateLine(r.lineId);
    if (!line) continue;
    // Checked before the segment is registered: the policy is set while the line is stale, so a
    // line already confirmed by an earlier row keeps the one it has.
    if (line->IsStale()) {
      auto it = configuration.policies.find(r.lineId);
      const PolicyRow policy = it != configuration.policies.end() ? it->second : PolicyRow{};
      SetPolicy(*line, policy.code, policy.parameter);
    }
    CVORNTank* tank = nullptr;
    if (r.hasTank) {
      if (r.tankId < 1)
        logMessage(LOG_PRI_WARNING, "vornd: wrong tank id: %d - ignored entry", r.tankId);
      else
        tank = target.FindOrCreateTank(r.tankId);
    }
    line->RegisterSegment(tank, r.limAddress, r.limLine, r.leakDetector);
  }
  for (std::uint32_t signal : configuration.offSignals) {
    target.AddOffSignal(signal);
    logMessage(LOG_PRI_INFO, "vornd: tank off on signal %u", signal);
  }
}

PolicyRow LoadPolicyRow(std::int32_t lineId) {
  PolicyRow policy;
  DataAccessSession db;
  if (FAILED(db.CreateAndOpen())) return policy;
  char sql[160];
  std::snprintf(sql, sizeof sql,
                "SELECT * FROM tb_threshold WHERE (thd_class = %u AND thd_object = %u AND thd_objectid = %u);",
                kPolicyClass, kPolicyObject, static_cast<unsigned>(lineId));
  if (db.Query(sql) == S_OK) {
    std::int32_t code = 0;
    // The code and the parameter are taken separately, so one unreadable column leaves the other's
    // value in force.
    if (SUCCEEDED(Integer(db.Row(), "thd_flags", &code))) policy.code = code;
    double parameter = 0;
    if (SUCCEEDED(db.Row()->get_ValueDouble(com::Bstr("thd_value"), &parameter))) policy.parameter = parameter;
  }
  return policy;
}

// The minus sign makes an older start the larger value: starts of 46000 and 46010 give -46000 and
// -46010, so the first ranks higher. NaN compares false with every number, so a caller has to test
// for it explicitly.
double LastDeliveryValue(std::int32_t tankId) {
  double value = std::numeric_limits<double>::quiet_NaN();
  DataAccessSession db;
  if (FAILED(db.CreateAndOpen())) return value;
  char sql[160];
  std::snprintf(sql, sizeof sql,
                "SELECT dry_occurs FROM tb_delivery WHERE dry_state > 2 AND dry_tankid = %u ORDER BY dry_ends DESC",
                static_cast<unsigned>(tankId));
  if (db.Query(sql) == S_OK) {
    com::Variant occurs;
    // The type is checked because a successful read need not hold a date; anything else leaves
    // NaN.
    if (SUCCEEDED(db.Row()->get_ValueDateTime(com::Bstr("dry_occurs"), &occurs)) && occurs.vt() == VT_DATE)
      value = -occurs.date();
  }
  return value;
}

}  // namespace zem::vorn
