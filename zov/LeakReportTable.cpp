/*
 * Keeps the items of running reports in step with their database rows. Load and AddForTank bring
 * items in, SaveById writes one back, and SaveResult also drops it once its test has ended.
 * Database calls get a row class built from zovTable_, which selects the table and column prefix.
 */
#include "zov/LeakReportTable.h"

namespace zem::zov {

HRESULT CLeakReportTable::Load() {
  CLeakReport record(zovTable_);
  CLeakReportClass rowClass(zovTable_);
  const HRESULT hr = LoadAll(record, rowClass);
  // CopyFrom carries column members only, so the back pointer that CLeakReport::Save needs is set
  // here.
  for (int i = 0; i < GetCount(); ++i) ReportAt(i)->table = this;
  return hr;
}

CLeakReport* CLeakReportTable::FindByTank(std::int32_t tankId) const {
  for (int i = 0; i < GetCount(); ++i)
    if (ReportAt(i)->tankid == tankId) return ReportAt(i);
  return nullptr;
}

HRESULT CLeakReportTable::AddForTank(std::int32_t tankId, std::int32_t productId) {
  if (tankId == 0 || FindByTank(tankId)) return S_FALSE;
  CLeakReport record(zovTable_);
  record.tankid = tankId;
  record.productid = productId;
  CLeakReportClass rowClass(zovTable_);
  const HRESULT hr = Insert(record, rowClass);
  if (CLeakReport* item = FindByTank(tankId)) item->table = this;
  return hr;
}

HRESULT CLeakReportTable::SaveById(std::int32_t id) {
  const int at = IndexOfId(id);
  if (at < 0) return kNoReportItem;
  CLeakReport record(zovTable_);
  ReportAt(at)->CopyTo(record);
  CLeakReportClass rowClass(zovTable_);
  return UpdateOne(record, rowClass);
}

HRESULT CLeakReportTable::SaveResult(std::int32_t id) {
  const HRESULT hr = SaveById(id);
  const int at = IndexOfId(id);
  // DB_S_NORESULT counts as success, so the item of an ended test also goes when its row no longer
  // exists.
  if (SUCCEEDED(hr) && at >= 0 && ReportAt(at)->leak_status != kReportRunning) RemoveAt(at);
  return hr;
}

HRESULT CLeakReportTable::DeleteRowById(std::int32_t id) {
  CLeakReportClass rowClass(zovTable_);
  return DeleteOne(id, rowClass);
}

void CLeakReportTable::RemoveRecordById(std::int32_t id) {
  const int at = IndexOfId(id);
  if (at >= 0) RemoveAt(at);
}

}  // namespace zem::zov
