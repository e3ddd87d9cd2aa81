/*
 * Loads the two configuration tables into memory and answers lookups from there, without a
 * database read. A load runs a record through a collection that the table info describes: the
 * record reads each row and yields its id, and the item takes over the values. Per-line rows share
 * the line's id and are merged into one item by kind, while limit rows are found by the kind
 * itself. Lookups and the exchange of collections take the same lock, and lookups return copies
 * that stay valid after a reload.
 */
#include "lld/LldTestRows.h"

#include <new>

namespace zem::lld {
namespace {

class LineRowsItem final : public CDazItem {
 public:
  void Destroy() override { delete this; }
  void CopyFrom(CDazRecord& record) override {
    const LldTestConfig& row = static_cast<CLldTestRowRecord&>(record).values;
    // Kinds 5, 6 and 7 go to places 0, 1 and 2; the check keeps another kind from indexing outside
    // the array.
    if (IsTestKind(row.kind)) rows.kinds[static_cast<std::size_t>(KindIndex(row.kind))] = row;
  }
  void CopyTo(CDazRecord&) override {}
  LldLineTestRows rows;
};

class RowsInfo final : public CLldTableInfo {
 public:
  using CLldTableInfo::CLldTableInfo;
  CDazItem* CreateItem() override { return new (std::nothrow) LineRowsItem(); }
  std::string TableName() override { return "tb_leakdetect"; }
  std::string SelectText() override { return "SELECT * FROM tb_leakdetect WHERE ldp_object = '3' AND ldp_type = '8'"; }
  std::string WhereAllText() override { return {}; }
  // Begins with AND because the select text already has its WHERE; the id is expected to follow
  // directly.
  std::string WhereIdText() override { return " AND ldp_objectid = "; }
};

class LimitsInfo final : public CLldTableInfo {
 public:
  using CLldTableInfo::CLldTableInfo;
  CDazItem* CreateItem() override { return new (std::nothrow) CLldValueItem<CLldTestLimitRecord>(); }
  std::string TableName() override { return "tb_leakdetectex"; }
  std::string SelectText() override { return "SELECT * FROM tb_leakdetectex WHERE ldp_type = '8'"; }
  std::string WhereAllText() override { return {}; }
  std::string WhereIdText() override { return " AND ldp_rate = "; }
};

// Loads a fresh collection and takes it in place of the old one when the load worked.
template <class Info, class Record>
HRESULT LoadFresh(const std::shared_ptr<LldLock>& lock, std::unique_ptr<CDazTable>& table) {
  // The database read fills a private collection without the lock, so lookups can go on with the
  // old rows meanwhile.
  auto fresh = std::make_unique<CDazTable>(DazErrorPolicy::kLenient);
  Info info(nullptr);
  Record record;
  const HRESULT hr = fresh->LoadAll(record, info);
  if (FAILED(hr)) return hr;
  std::lock_guard<LldLock> g(*lock);
  // After the swap fresh holds the old collection. It is declared before the guard, so the lock is
  // released before the old rows are destroyed.
  table.swap(fresh);
  return hr;
}

}  // namespace

std::int32_t CLldTestRowRecord::ReadRow(IROWKX* row) {
  const int object = Int(row, "ldp_object");
  const int type = Int(row, "ldp_type");
  Values v;
  v.lineId = Int(row, "ldp_objectid");
  v.kind = Int(row, "ldp_rate");
  v.howOften = Int(row, "ldp_howoften");
  v.noSeldom = Int(row, "ldp_noseldom");
  v.duration = Int(row, "ldp_duration");
  v.retest = Int(row, "ldp_retest");
  v.flags = Int(row, "ldp_flags");
  // The values are stored even for a row that is rejected below, so the returned id decides, not
  // the record's content.
  values = v;
  if (object != 3 || type != 8 || v.lineId < 0) return -1;
  return v.lineId;
}

HRESULT CLldTestRowTable::LoadTestRows() { return LoadFresh<RowsInfo, CLldTestRowRecord>(lock_, table_); }

std::optional<LldTestConfig> CLldTestRowTable::Find(int lineId, int kind) {
  // Must come before KindIndex, whose result is used as an array index unchecked.
  if (!IsTestKind(kind)) return std::nullopt;
  std::lock_guard<LldLock> g(*lock_);
  const int at = table_->IndexOfId(lineId);
  if (at < 0) return std::nullopt;
  // A line that was loaded without this kind yields an empty optional, just like an unknown line.
  return static_cast<LineRowsItem*>(table_->At(at))->rows.kinds[static_cast<std::size_t>(KindIndex(kind))];
}

std::int32_t CLldTestLimitRecord::ReadRow(IROWKX* row) {
  const int type = Int(row, "ldp_type");
  Values v;
  v.kind = Int(row, "ldp_rate");
  v.threshold = Double(row, "ldp_threshold");
  v.delayOnActivity = Int(row, "ldp_delay_onactivity");
  values = v;
  if (type != 8 || v.kind < 0) return -1;
  return v.kind;
}

HRESULT CLldTestLimitTable::LoadTestLimits() { return LoadFresh<LimitsInfo, CLldTestLimitRecord>(lock_, table_); }

std::optional<LldTestLimit> CLldTestLimitTable::Find(int kind) {
  std::lock_guard<LldLock> g(*lock_);
  const int at = table_->IndexOfId(kind);
  if (at < 0) return std::nullopt;
  return static_cast<CLldValueItem<CLldTestLimitRecord>*>(table_->At(at))->values;
}

}  // namespace zem::lld
