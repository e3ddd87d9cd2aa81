/*
 * Reads the sales tables from the database, turns their rows into the site model, and writes
 * changed hose offsets back. Tank and hose rows pass through CDazTable objects and are handed out
 * as plain copies, while pump rows and the volume unit are read in sessions of their own.
 * BuildModel then joins the copies in a fixed order: tanks, groups, STPs, hoses, connections.
 * HoseKeys outlives the single loads, so a pump and hose pair keeps its row id from one load to
 * the next.
 */
#include "sales/SalesConfig.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/DataAccessSession.h"
#include "platform/log/Log.h"
#include "sales/SalesModel.h"

namespace zem::sales {

using com::Bstr;

namespace {

// A NaN offset counts as no correction, which gives a meter factor of exactly 1.0.
double OffsetOrZero(double v) { return std::isnan(v) ? 0.0 : v; }

}  // namespace

// ---- tb_tank ----------------------------------------------------------------------------

std::int32_t TankRow::ReadRow(IROWKX* row) {
  // Reset first, so a column that leaves its target alone reads as 0 and not as the value of an
  // earlier row.
  values = TankRowValues{};
  Column(row->get_ValueInteger(Bstr("tnk_id"), &values.id));
  Column(row->get_ValueInteger(Bstr("tnk_groupid"), &values.groupId));
  return values.id;
}

// The cast is unchecked: the record passed in must be a TankRow. The same holds for CopyTo.
void TankRow::CopyFrom(CDazRecord& record) {
  auto lock = LockOwner();
  values = static_cast<TankRow&>(record).values;
}

void TankRow::CopyTo(CDazRecord& record) {
  auto lock = LockOwner();
  static_cast<TankRow&>(record).values = values;
}

// ---- tb_hosemap -------------------------------------------------------------------------

std::int32_t HoseKeys::IdOf(std::int32_t pump, std::int32_t hose) {
  // Ids start at 1, which leaves 0 for rows without a key table. emplace keeps an existing entry,
  // so (1,1) gets 1, (1,2) gets 2 and (1,1) again gets 1. Entries must not be erased, since the
  // next id is taken from the map's size.
  auto [it, added] = ids_.emplace(std::make_pair(pump, hose), static_cast<std::int32_t>(ids_.size()) + 1);
  return it->second;
}

std::int32_t HoseRow::ReadRow(IROWKX* row) {
  // Columns go into locals, and the members are set together at the end from checked values.
  HoseRowValues v;
  double offset1 = 0, offset2 = 0, ratio = 0;
  Bstr useRatio;
  Column(row->get_ValueInteger(Bstr("hsm_hoseid"), &v.hose));
  Column(row->get_ValueInteger(Bstr("hsm_pumpid"), &v.pump));
  Column(row->get_ValueInteger(Bstr("hsm_line1"), &v.line1));
  Column(row->get_ValueInteger(Bstr("hsm_line2"), &v.line2));
  Column(row->get_ValueDouble(Bstr("hsm_offset1"), &offset1));
  Column(row->get_ValueDouble(Bstr("hsm_offset2"), &offset2));
  Column(row->get_ValueString(Bstr("hsm_useratio"), &useRatio));
  Column(row->get_ValueDouble(Bstr("hsm_ratio"), &ratio));
  // Offsets are stored relative to 1: an offset of 0.02 gives the factor 1.02.
  v.factor1 = 1.0 + OffsetOrZero(offset1);
  v.factor2 = 1.0 + OffsetOrZero(offset2);
  // rfind with position 0 tests only the start of the text, so any text beginning with a capital Y
  // switches the ratio on. Otherwise the ratio stays 1.0 and a single volume goes wholly to meter
  // 1.
  if (useRatio.str().rfind('Y', 0) == 0) {
    // The column holds percent, the model a share: 25 becomes 0.25. NaN counts as 100, and 150 is
    // clamped to 100, so both end as 1.0.
    double percent = std::isnan(ratio) ? 100.0 : ratio;
    if (percent < 0.0 || percent > 100.0) {
      const double clamped = std::clamp(percent, 0.0, 100.0);
      logMessage(LOG_PRI_WARNING, "sales: tb_hosemap pump %d hose %d: ratio %g %% outside 0..100, %g %% taken", v.pump,
                 v.hose, percent, clamped);
      percent = clamped;
    }
    v.ratio = percent / 100.0;
  }
  values = v;
  id_ = keys_ ? keys_->IdOf(v.pump, v.hose) : 0;
  // Seen answers true for the first row of a pair in this load, so the warning comes with the
  // second and later ones.
  if (keys_ && !keys_->Seen(id_))
    logMessage(LOG_PRI_WARNING, "sales: tb_hosemap has more than one row of pump %d hose %d, the later row is taken",
               v.pump, v.hose);
  return id_;
}

void HoseRow::CopyFrom(CDazRecord& record) {
  auto lock = LockOwner();
  auto& r = static_cast<HoseRow&>(record);
  values = r.values;
  // The id is copied along because rows made by HoseTableInfo have no key table to derive it from.
  // keys_ itself is not copied.
  id_ = r.id_;
}

void HoseRow::CopyTo(CDazRecord& record) {
  auto lock = LockOwner();
  auto& r = static_cast<HoseRow&>(record);
  r.values = values;
  r.id_ = id_;
}

// ---- the two tables ---------------------------------------------------------------------

HRESULT SalesTables::Load() {
  TankRow tank;
  const HRESULT tanks = tanks_.LoadAll(tank, tankInfo_);
  // Must come before the hose load: without it, a second load would report each known pair as a
  // duplicate. The ids themselves stay.
  keys_.NewLoad();
  HoseRow hose(&keys_);
  const HRESULT hoses = hoses_.LoadAll(hose, hoseInfo_);
  // Both tables are tried even if the first fails. When both fail, the tank code is the one
  // returned.
  return FAILED(tanks) ? tanks : hoses;
}

std::vector<TankRowValues> SalesTables::Tanks() const {
  std::vector<TankRowValues> out;
  for (int i = 0; i < tanks_.GetCount(); ++i) out.push_back(static_cast<TankRow*>(tanks_.At(i))->values);
  return out;
}

std::vector<HoseRowValues> SalesTables::Hoses() const {
  std::vector<HoseRowValues> out;
  for (int i = 0; i < hoses_.GetCount(); ++i) out.push_back(static_cast<HoseRow*>(hoses_.At(i))->values);
  return out;
}

// ---- tb_stp and tb_passwd ---------------------------------------------------------------

HRESULT ReadStpRows(std::vector<StpRowValues>* rows) {
  DataAccessSession db;
  HRESULT hr = db.CreateAndOpen();
  if (FAILED(hr)) return hr;
  if (FAILED(hr = db.Execute("SELECT * FROM tb_stp"))) return hr;
  for (hr = db.Cursor()->MoveFirst(); hr == S_OK; hr = db.Next()) {
    StpRowValues v;
    IROWKX* row = db.Row();
    if (FAILED(hr = row->get_ValueInteger(Bstr("stp_tank"), &v.tank)) ||
        FAILED(hr = row->get_ValueInteger(Bstr("stp_line"), &v.line)) ||
        FAILED(hr = row->get_ValueInteger(Bstr("stp_limaddr"), &v.limAddr)) ||
        FAILED(hr = row->get_ValueInteger(Bstr("stp_limline"), &v.limLine)))
      return hr;
    rows->push_back(v);
  }
  // The loop ends on any code but S_OK. A success code such as S_FALSE is the normal end of the
  // rows, and only a failure is passed on.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT ReadVolumeUnit(int* unit) {
  DataAccessSession db;
  HRESULT hr = db.CreateAndOpen();
  if (FAILED(hr)) return hr;
  if (FAILED(hr = db.Query("select * from tb_passwd where pwd_uid = 1"))) return hr;
  if (hr != S_OK) return S_FALSE;
  Bstr preference;
  if (FAILED(hr = db.Row()->get_ValueString(Bstr("pwd_preference"), &preference))) return hr;
  const std::string& text = preference.str();
  // The unit is the third field of a text separated by bars: "a|b|2|c" gives code 2, US gallons.
  // With fewer than two bars there is no third field.
  const std::size_t first = text.find('|');
  const std::size_t second = first == std::string::npos ? first : text.find('|', first + 1);
  if (second == std::string::npos) return S_FALSE;
  // strtol stops at the next bar and gives 0 for a field without a number, which selects litres
  // like any code other than 2 and 3.
  const long code = std::strtol(text.c_str() + second + 1, nullptr, 10);
  *unit = code == 2 ? kUnitUsGallon : code == 3 ? kUnitImperialGallon : kUnitLitre;
  return S_OK;
}

// ---- the model --------------------------------------------------------------------------

void BuildModel(cSite& site, const std::vector<TankRowValues>& tanks, const std::vector<StpRowValues>& stps,
                const std::vector<HoseRowValues>& hoses) {
  // The main tanks are found in a pass of their own, because the smallest id may stand in a later
  // row: tanks 4 and 3 of group 2 both get main tank 3.
  std::map<std::int32_t, std::int32_t> mainOfGroup;
  for (const TankRowValues& t : tanks) {
    if (t.id == 0 || t.groupId == 0) continue;
    auto [it, added] = mainOfGroup.emplace(t.groupId, t.id);
    if (!added) it->second = std::min(it->second, t.id);
  }
  // All tanks are added before any joins, so the main tank is in the model whatever the row order.
  for (const TankRowValues& t : tanks) site.AddTank(t.id, t.groupId);
  for (const TankRowValues& t : tanks)
    if (t.id != 0 && t.groupId != 0) site.JoinGroup(t.id, mainOfGroup[t.groupId]);

  for (const StpRowValues& s : stps) {
    // A negative limAddr raises no warning here. The row is added in either case.
    if (s.limAddr >= 0 && s.limLine > 3)
      logMessage(LOG_PRI_WARNING, "sales: tb_stp tank %d line %d: relay channel %d outside 0..3, no pump", s.tank,
                 s.line, s.limLine);
    site.AddStp(s.tank, s.line, s.limAddr, s.limLine);
  }
  // Hoses follow the STPs: cLine::AttachHose copies the line's factor only to tanks whose STPs are
  // already on the line.
  for (const HoseRowValues& h : hoses) {
    if (!site.AddHose(h.pump, h.hose, h.line1, h.line2, h.factor1, h.factor2, h.ratio))
      logMessage(LOG_PRI_WARNING, "sales: tb_hosemap pump %d hose %d: pump and hose must be above 0, no hose", h.pump,
                 h.hose);
  }
  for (const HoseRowValues& h : hoses) {
    for (const StpRowValues& s : stps)
      if ((h.line1 != 0 && s.line == h.line1) || (h.line2 != 0 && s.line == h.line2)) site.MarkConnected(s.tank);
  }
}

// ---- hose offsets -----------------------------------------------------------------------

HRESULT WriteHoseOffsets(std::int32_t pump, std::int32_t hose, double offset1, double offset2) {
  DataAccessSession db;
  HRESULT hr = db.CreateAndOpen();
  if (FAILED(hr)) return hr;
  // The fixed text has 64 characters and each number at most 11, so the statement fits with room
  // to spare. The hose number comes first in it.
  char sql[128];
  std::snprintf(sql, sizeof sql, "SELECT * FROM tb_hosemap WHERE (hsm_hoseid = %d AND hsm_pumpid = %d)", hose, pump);
  if (FAILED(hr = db.Query(sql))) return hr;
  // A query that succeeds without delivering a row is turned into a failure here, because S_FALSE
  // would look like success to a caller testing with FAILED.
  if (hr != S_OK) return E_FAIL;
  if (FAILED(hr = db.Row()->put_ValueDouble(Bstr("hsm_offset1"), offset1)) ||
      FAILED(hr = db.Row()->put_ValueDouble(Bstr("hsm_offset2"), offset2)) || FAILED(hr = db.Cursor()->Update()))
    return hr;
  return db.Close();
}

}  // namespace zem::sales
