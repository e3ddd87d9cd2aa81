/*
 * Supplies the table's tank items, loads and clears them, and finds one by id.
 */
#include "zov/ZovTankTable.h"

#include <new>

namespace zem::zov {

CDazItem* CZovTankTable::Info::CreateItem() {
  auto* tank = new (std::nothrow) CZovTank();
  // The nothrow new gives null when memory runs out, so this check must come before AddRef.
  if (!tank) return nullptr;
  tank->AddRef();  // the table's reference, let go by Destroy
  tank->BindManager(&owner_, lock_);
  return tank;
}

CZovTankTable::CZovTankTable(CZovTankOwner& owner, std::shared_ptr<ZovManagerLock> lock)
    : info_(owner, std::move(lock)) {}

HRESULT CZovTankTable::Load() {
  ZovTankRecord record;
  return table_.LoadAll(record, info_);
}

void CZovTankTable::Clear() {
  info_.Lock();
  table_.Clear();
  info_.Unlock();
}

CZovTank* CZovTankTable::ById(std::int32_t tankId) const {
  // A negative index means the id is unknown.
  const int at = table_.IndexOfId(tankId);
  return at < 0 ? nullptr : At(at);
}

}  // namespace zem::zov
