// The tb_delivery rows of a delivery: one inserted per member at the start, updated with
// the end (or provisional end) values; the debug records 1 and 2 and NewReport 64, 128
// and 256 with the leading tank's dry_id. NaN columns are stored as NULL; the row id of
// the SELECT reaches the statement as a bound value.
#include <cmath>
#include <string>

#include "common/ComErrorHook.h"
#include "common/DataAccessSession.h"
#include "common/sql/SqlQuote.h"
#include "platform/log/Log.h"
#include "platform/time/OleDate.h"
#include "tanks/TankDelivery.h"
#include "tanks/TankLogTag.h"
#include "tanks/TankManager.h"
#include "tanks/TankStartupRestore.h"

namespace zem::tanks {

namespace {

using com::Bstr;
using com::Variant;

constexpr int kDeliveryDebugPriority = 5;

// A failed call of a store: reported through the abandoning hook (caught here), true.
bool FailedCall(HRESULT hr, IUnknown* itf, REFIID iid) {
  if (SUCCEEDED(hr)) return false;
  // RunAbandonable confines the abandoning to this one report, so the store function goes on,
  // returns its own code and can still close the database.
  RunAbandonable([&] { ComErrorHook(kTankLogTag, hr, itf, iid); });
  return true;
}

// Writes single columns of the row that the session's cursor stands on. It does not own the row
// and does not call Update; the caller does that once the columns are set.
class DeliveryRow {
 public:
  explicit DeliveryRow(IROWKX* row) : row_(row) {}
  void Integer(const char* column, std::int32_t v) { Check(row_->put_ValueInteger(Bstr(column), v)); }
  void Real(const char* column, double v) { Check(row_->put_ValueDouble(Bstr(column), v)); }
  void Times(const std::string& column, const ZEMTIME_CZEMTIME& at) {
    double date = 0.0;
    const bool dated = FileTimeToVariantDate(at.user.Value(), &date);
    // A time that does not convert is written as an empty Variant, because the number 0.0 would
    // itself be a valid date (30 December 1899). The "_ct" partner is written in either case.
    Check(row_->put_ValueDateTime(Bstr(column), dated ? Variant::Date(date) : Variant()));
    Check(row_->put_ValueBigInteger(Bstr(column + "_ct"), static_cast<std::int64_t>(at.system.Value())));
  }

 private:
  // A column that cannot be written is reported and the row goes on.
  void Check(HRESULT hr) {
    if (FAILED(hr)) ComErrorHook(kTankLogTag, hr);
  }
  IROWKX* row_;
};

double Published(CTank& t, double density) { return t.Conversions().PublishedDensity(density); }
double PublishedBase(CTank& t, double density, double temperature) {
  // The density is first brought from the measured temperature to the base density and only then
  // put into published form. NaN in either input gives a NaN base density.
  return t.Conversions().PublishedDensity(t.Conversions().BaseDensityFromDensity(density, temperature));
}

// The group, the product and the time of occurrence come from the leading tank, so the rows of one
// delivery agree in them; the levels, volumes and temperatures are the member's own. firstRowId is
// 0 for the first row, whose id is not known yet.
void WriteStartColumns(DeliveryRow& row, CTank& leader, CTank& member, std::int32_t firstRowId) {
  const TankCalculatedState& l = leader.Calculated();
  const TankCalculatedState& c = member.Calculated();
  const DeliverySnapshot b = c.DeliveryBegin();
  row.Integer("dry_dryid", firstRowId);
  row.Integer("dry_tankid", member.Id());
  row.Integer("dry_serialize", static_cast<std::int32_t>(c.Serial()));
  row.Integer("dry_groupid", l.DeliveryGroupId());
  row.Integer("dry_productid", leader.Setup().product);
  row.Integer("dry_state", kDeliveryStarted);
  row.Times("dry_occurs", l.DeliveryOccurs());
  row.Real("dry_tref", member.Conversions().ReferenceTemperature(member.Measurement().configuredBaseDensity));
  row.Real("dry_bgn_prd_level", b.level);
  row.Real("dry_bgn_wtr_level", b.waterLevel);
  row.Real("dry_bgn_prd_temp", b.temperature);
  row.Real("dry_bgn_prd_volume", b.grossVolume);
  row.Real("dry_bgn_prd_volume_tc", b.netVolume);
  row.Real("dry_bgn_wtr_volume", b.waterVolume);
  row.Real("dry_bgn_ullage", b.ullage);
  row.Real("dry_bgn_prd_weight", b.weight);
  row.Real("dry_bgn_sale", b.sale);
  row.Real("dry_bgn_prd_density", Published(member, b.density));
  row.Real("dry_bgn_prd_density_tc", PublishedBase(member, b.density, b.temperature));
}

// The state, the end time and the delivered values are read from the leading tank, so they must be
// set there before the store. They are repeated in each member's row: with three members and 9000
// delivered, each of the three rows says 9000, and adding them up would count the delivery three
// times.
void WriteEndColumns(DeliveryRow& row, CTank& leader, CTank& member, const DeliverySnapshot& e) {
  const TankCalculatedState& l = leader.Calculated();
  row.Integer("dry_state", l.DeliveryState());
  row.Times("dry_ends", l.DeliveryEnds());
  row.Real("dry_end_prd_level", e.level);
  row.Real("dry_end_wtr_level", e.waterLevel);
  row.Real("dry_end_prd_temp", e.temperature);
  row.Real("dry_end_prd_volume", e.grossVolume);
  row.Real("dry_end_prd_volume_tc", e.netVolume);
  row.Real("dry_end_wtr_volume", e.waterVolume);
  row.Real("dry_end_ullage", e.ullage);
  row.Real("dry_end_prd_weight", e.weight);
  row.Real("dry_end_sale", e.sale);
  row.Real("dry_end_prd_density", Published(member, e.density));
  row.Real("dry_end_prd_density_tc", PublishedBase(member, e.density, e.temperature));
  row.Real("dry_temp", l.DeliveryDeliveredTemperature());
  row.Real("dry_volume", l.DeliveryDeliveredVolume());
  row.Real("dry_volume_tc", l.DeliveryDeliveredNetVolume());
  row.Real("dry_sale", l.DeliveryDeliveredSale());
  row.Real("dry_sale_oc", l.DeliveryDeliveredCompensatedSale());
}

void StartRecord(CTank& member, std::int32_t rowId) {
  const DeliverySnapshot b = member.Calculated().DeliveryBegin();
  zem::time::CalendarTime t;
  CTankManager::LocalNow(&t);
  logWMessage(kDeliveryDebugPriority, "#{TNKU;%d;%d/%d/%d;%02d:%02d:%02d;%d;%ld;%d;%lf;%lf;%lf;%lf;%lf;%lf;%lf}#", 1,
              t.day, t.month, t.year, t.hour, t.minute, t.second, t.milliseconds, static_cast<long>(member.Id()),
              rowId, b.level, b.grossVolume, b.netVolume, b.waterLevel, b.waterVolume, b.temperature,
              Published(member, b.density));
}

void EndRecord(CTank& leader, CTank& member, const DeliverySnapshot& e) {
  const TankCalculatedState& l = leader.Calculated();
  zem::time::CalendarTime t;
  CTankManager::LocalNow(&t);
  logWMessage(kDeliveryDebugPriority,
              "#{TNKU;%d;%d/%d/%d;%02d:%02d:%02d;%d;%ld;%d;%lf;%lf;%lf;%lf;%lf;%lf;%lf;%lf;%lf;%lf}#", 2, t.day,
              t.month, t.year, t.hour, t.minute, t.second, t.milliseconds, static_cast<long>(member.Id()),
              member.Calculated().DeliveryRowId(), e.level, e.grossVolume, e.netVolume, e.waterLevel, e.waterVolume,
              e.temperature, Published(member, e.density), l.DeliveryDeliveredVolume(), l.DeliveryDeliveredNetVolume(),
              l.DeliveryDeliveredTemperature());
}

// Links the rows of one delivery through dry_dryid, which holds the id of the first row. With the
// ids 41, 42 and 43, the first row is inserted with 0, its id 41 is read back and written by a
// second Update, and the other two are inserted with 41 at once.
int InsertRows(CTankManager& m, CTank& leader, DataAccessSession& db) {
  IRSKX* rs = db.Cursor();
  IROWKX* row = db.Row();
  std::int32_t firstRowId = 0;
  for (int n = 1; n <= m.MemberCount(leader); ++n) {
    CTank* member = m.VisitedMember(leader, n);
    if (!member) return kDeliveryMemberMissing;
    if (FailedCall(rs->AddNew(), rs, IRSKX::kIid)) return kDeliveryAddNewFailed;
    DeliveryRow columns(row);
    WriteStartColumns(columns, leader, *member, firstRowId);
    if (FailedCall(rs->Update(), rs, IRSKX::kIid)) return kDeliveryUpdateFailed;
    std::int32_t rowId = 0;
    // The id is read after Update because this code never sets dry_id itself; the row has it only
    // once it is stored.
    row->get_ValueInteger(Bstr("dry_id"), &rowId);
    if (n == 1) {
      firstRowId = rowId;
      columns.Integer("dry_dryid", rowId);
      if (FailedCall(rs->Update(), rs, IRSKX::kIid)) return kDeliveryFirstRowFailed;
    }
    // UpdateRows finds the member's row again by this id when the delivery ends.
    member->Calculated().SetDeliveryRowId(rowId);
    StartRecord(*member, rowId);
  }
  return 0;
}

// Handles one member at a time, each with its own SELECT, and returns at the first failure, so the
// members after it are not updated.
int UpdateRows(CTankManager& m, CTank& leader, DataAccessSession& db, bool final) {
  IRSKX* rs = db.Cursor();
  IROWKX* row = db.Row();
  for (int n = 1; n <= m.MemberCount(leader); ++n) {
    CTank* member = m.VisitedMember(leader, n);
    if (!member) return kDeliveryMemberMissing;
    // The id must still be the one from InsertRows. FinishMembers sets it to 0, so it may run only
    // after the final end is stored.
    const std::int32_t rowId = member->Calculated().DeliveryRowId();
    const HRESULT found =
        db.Execute(sql::Format("SELECT * FROM tb_delivery WHERE dry_id = ?", {sql::Literal(rowId)}));
    std::int32_t count = 0;
    // An empty result counts as a failure too: without a current row there is nothing to write the
    // end values into.
    if (FailedCall(found, db.Object(), IDAOKX::kIid) || FAILED(rs->get_RecordCount(&count)) || count <= 0)
      return kDeliveryRowNotFound;
    const TankCalculatedState& c = member->Calculated();
    const DeliverySnapshot e = final ? c.DeliveryEnd() : c.DeliveryProvisionalEnd();
    DeliveryRow columns(row);
    WriteEndColumns(columns, leader, *member, e);
    TankCalculatedState& l = leader.Calculated();
    const BookStockValues stock = l.DeliveryBookStock();
    // The book stock belongs to the whole delivery and goes into one row only. The first member to
    // get here writes it and sets the leading tank's copy to NaN, so the next members skip this
    // block. A provisional end leaves it in place for the final one.
    if (final && !std::isnan(stock.volume)) {
      columns.Real("dry_bstock_volume", stock.volume);
      columns.Real("dry_bstock_temp", stock.temperature);
      columns.Real("dry_bstock_volume_tc", stock.netVolume);
      columns.Real("dry_bstock_density", stock.baseDensity);
      columns.Real("dry_bstock_density_temp", stock.referenceTemperature);
      l.SetDeliveryBookStock({kNoValue, kNoValue, kNoValue, kNoValue, kNoValue});
    }
    // Logged before Update, so the record also appears for a row whose Update then fails;
    // StartRecord, in contrast, runs after the row is stored.
    EndRecord(leader, *member, e);
    if (FailedCall(rs->Update(), rs, IRSKX::kIid)) return kDeliveryEndUpdateFailed;
  }
  return 0;
}

// Create and open: 0, kDeliveryNoObject or kDeliveryNotOpened.
int OpenDelivery(DataAccessSession& db, bool table) {
  // This failure does not go through the hook; it shows only as the code in the caller's log line.
  if (FAILED(db.Create())) return kDeliveryNoObject;
  // The start needs the table itself for AddNew, while the end opens just the database and lets
  // UpdateRows select each row.
  const HRESULT opened = table ? db.OpenTable("tb_delivery") : db.Open();
  return FailedCall(opened, db.Object(), IDAOKX::kIid) ? kDeliveryNotOpened : 0;
}

}  // namespace

double SmallestDeliveryThreshold(CTankManager& m, CTank& leader) {
  double smallest = 100000000.0;
  // A missing member is skipped here instead of ending the loop. The running value must stay the
  // first argument of std::min: a NaN threshold then compares false and is ignored, whereas in the
  // other order it would replace the minimum.
  for (int n = 1; n <= m.MemberCount(leader); ++n)
    if (CTank* member = m.VisitedMember(leader, n)) smallest = std::min(smallest, member->Setup().minDeliveryThreshold);
  return smallest;
}

int StoreDeliveryStart(CTankManager& m, CTank& leader) {
  DataAccessSession db;
  int code = OpenDelivery(db, true);
  if (code == 0) {
    // Comes before InsertRows, so this call cannot meet the rows that the new delivery is about to
    // add. It is left out when the table could not be opened.
    CloseOpenDeliveries(leader.Id(), false);
    code = InsertRows(m, leader, db);
  }
  if (code == kDeliveryMemberMissing) return code;  // released, nothing closed or announced
  // The check is needed because OpenDelivery may have failed before anything was open.
  if (db.IsOpen()) db.Close();
  if (code != 0) {
    logMessage(LOG_PRI_ERR, "CTankManager::StoreDeliveryStart id: %ld - not stored %d", static_cast<long>(leader.Id()),
               code);
    return code;
  }
  // The leading tank is the first member, so its row id is also the dry_dryid shared by the rows
  // of this delivery.
  m.FireNewReport(leader.Id(), TANK_REPORT_DELIVERY_START, leader.Calculated().DeliveryRowId());
  return 0;
}

// Follows the same path as StoreDeliveryStart, but on existing rows: open, update, close, then
// announce. The choice of final or provisional selects both the snapshot written and the report
// fired; the dry_state column comes from the leading tank and not from this argument.
int StoreDeliveryEnd(CTankManager& m, CTank& leader, bool final) {
  DataAccessSession db;
  int code = OpenDelivery(db, false);
  if (code == 0) code = UpdateRows(m, leader, db, final);
  if (code == kDeliveryMemberMissing) return code;
  if (db.IsOpen()) db.Close();
  if (code != 0) {
    logMessage(LOG_PRI_ERR, "CTank::StoreDeliveryEnd id: %ld - not stored %d", static_cast<long>(leader.Id()), code);
    return code;
  }
  m.FireNewReport(leader.Id(), final ? TANK_REPORT_DELIVERY_END : TANK_REPORT_DELIVERY_PROVISIONAL_END,
                  leader.Calculated().DeliveryRowId());
  return 0;
}

}  // namespace zem::tanks
