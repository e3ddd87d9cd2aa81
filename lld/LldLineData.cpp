/*
 * Keeps the rows of tb_lldata in memory and writes their changes through to the database. A load
 * fills a second table and swaps it in under the lock, and lookups hand out copies that stay valid
 * after it is released. A save changes the row in memory only once the database has accepted it.
 */
#include "lld/LldLineData.h"

#include <algorithm>
#include <new>

namespace zem::lld {

using LineDataItem = CLldValueItem<CLldLineDataRecord>;

std::int32_t CLldLineDataRecord::ReadRow(IROWKX* row) {
  Values v;
  v.lineId = Int(row, "lld_id");
  v.calibrate = Double(row, "lld_calibrate");
  v.request = Int(row, "lld_request");
  values = v;
  return v.lineId;
}

HRESULT CLldLineDataRecord::WriteRow(IROWKX* row) {
  SetInt(row, "lld_id", values.lineId);
  SetDouble(row, "lld_calibrate", values.calibrate);
  SetInt(row, "lld_request", values.request);
  return S_OK;
}

CDazItem* CLldLineData::Info::CreateItem() { return new (std::nothrow) LineDataItem(); }

CLldLineData::CLldLineData(std::shared_ptr<LldLock> lock) : lock_(lock), info_(lock) {}

HRESULT CLldLineData::LoadLineData() {
  auto fresh = std::make_unique<CDazTable>(DazErrorPolicy::kLenient);
  Info info(nullptr);
  CLldLineDataRecord record;
  const HRESULT hr = fresh->LoadAll(record, info);
  if (FAILED(hr)) return hr;
  std::lock_guard<LldLock> g(*lock_);
  // The replaced table ends up in fresh, which is destroyed after the guard, so the old rows are
  // freed once this guard has let go.
  table_.swap(fresh);
  return hr;
}

std::optional<LldLineDataRow> CLldLineData::Find(int lineId) {
  std::lock_guard<LldLock> g(*lock_);
  const int at = table_->IndexOfId(lineId);
  if (at < 0) return std::nullopt;
  return static_cast<LineDataItem*>(table_->At(at))->values;
}

HRESULT CLldLineData::Ensure(int lineId) {
  if (Find(lineId)) return S_OK;
  CLldLineDataRecord record;
  record.values.lineId = lineId;
  return table_->Insert(record, info_);
}

HRESULT CLldLineData::Save(int lineId, int request) {
  std::optional<LldLineDataRow> row = Find(lineId);
  if (!row) return E_FAIL;
  CLldLineDataRecord record;
  record.values = *row;
  record.values.request = request;
  const HRESULT hr = table_->UpdateOne(record, info_);
  // A success code other than S_OK counts as a failure too, and the row in memory then keeps its
  // old request bits.
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  std::lock_guard<LldLock> g(*lock_);
  // Looked up again because this method holds no lock of its own across the update.
  const int at = table_->IndexOfId(lineId);
  if (at >= 0) static_cast<LineDataItem*>(table_->At(at))->values.request = request;
  return S_OK;
}

HRESULT CLldLineData::Delete(int lineId) { return table_->DeleteOne(lineId, info_); }

HRESULT CLldLineData::DeleteAllBut(const std::vector<int>& lineIds) {
  // With rows 1, 2, 3 and the list {1, 3}, only 2 is collected; an empty list deletes every row.
  std::vector<int> gone;
  {
    std::lock_guard<LldLock> g(*lock_);
    for (int i = 0; i < table_->GetCount(); ++i) {
      const int id = table_->At(i)->m_id;
      if (std::find(lineIds.begin(), lineIds.end(), id) == lineIds.end()) gone.push_back(id);
    }
  }
  HRESULT result = S_OK;
  for (int id : gone) {
    const HRESULT hr = Delete(id);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

}  // namespace zem::lld
