/*
 * Reads the leak test parameters into memory, one item per tank. Load runs the SELECT and passes
 * rows through CLeakTestRow::ReadRow, which rejects those of another kind; ParamsOf then searches
 * the items by tank. The pointer it returns points into an item, so it must not be kept across a
 * later Load, which may drop that item.
 */
#include "zov/LeakTestParams.h"

#include <new>

#include "zov/RowValues.h"

namespace zem::zov {

std::int32_t CLeakTestRow::ReadRow(IROWKX* row) {
  std::int32_t value = 0;
  Column(ReadInteger(row, "ldp_object", &value));
  if (value != kLeakDetectTankObject) return -1;
  Column(ReadInteger(row, "ldp_type", &value));
  if (value != kLeakDetectStatisticalType) return -1;
  // The SELECT narrows by object and type but not by rate, so this check alone keeps other rates
  // out. The rejections come before tankId and params are touched.
  Column(ReadInteger(row, "ldp_rate", &value));
  if (value != kLeakDetectStatisticalRate) return -1;

  Column(ReadInteger(row, "ldp_objectid", &tankId));
  Column(ReadInteger(row, "ldp_howoften", &value));
  params.howOften = static_cast<std::uint32_t>(value);
  Column(ReadInteger(row, "ldp_noseldom", &value));
  params.noSeldom = static_cast<std::uint32_t>(value);
  Column(ReadInteger(row, "ldp_flags", &params.flags));
  // Flags 3 gives confirm true, flags 1 gives false; the full value stays in params.flags.
  params.confirm = (params.flags & 2) != 0;
  Column(ReadInteger(row, "ldp_time", &value));
  params.time = static_cast<std::uint32_t>(value);
  Column(ReadInteger(row, "ldp_wday", &params.wday));
  return tankId;
}

HRESULT CLeakTestRow::WriteRow(IROWKX*) { return S_FALSE; }

void CLeakTestRow::CopyFrom(CDazRecord& record) {
  const auto& from = static_cast<const CLeakTestRow&>(record);
  auto lock = LockOwner();
  tankId = from.tankId;
  params = from.params;
}

void CLeakTestRow::CopyTo(CDazRecord& record) {
  auto& to = static_cast<CLeakTestRow&>(record);
  auto lock = LockOwner();
  to.tankId = tankId;
  to.params = params;
}

CDazItem* CLeakTestRowClass::CreateItem() { return new (std::nothrow) CLeakTestRow(); }

std::string CLeakTestRowClass::SelectText() {
  return "SELECT * FROM tb_leakdetect WHERE ldp_object = '1' AND ldp_type = '3'";
}

HRESULT CLeakTestTable::Load() {
  CLeakTestRow record;
  CLeakTestRowClass rowClass;
  return LoadAll(record, rowClass);
}

const CLeakTestParams* CLeakTestTable::ParamsOf(std::int32_t tankId) const {
  for (int i = 0; i < GetCount(); ++i) {
    const auto* row = static_cast<const CLeakTestRow*>(At(i));
    if (row->tankId == tankId) return &row->params;
  }
  return nullptr;
}

}  // namespace zem::zov
