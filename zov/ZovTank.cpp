// CZovTank: the table element, the record copies, the alarms and IZovTank.
#include "zov/ZovTank.h"

#include "platform/time/OleDate.h"
#include "platform/time/ZemTime.h"

namespace zem::zov {

CZovTank::CZovTank() = default;

// A tank may end without Destroy, so the engine and the alarms are let go here too; after Destroy
// this repeats steps already done. The alarms go in the reverse of the order in which they were
// attached.
CZovTank::~CZovTank() {
  DetachEngine();
  for (auto it = alarms_.rbegin(); it != alarms_.rend(); ++it) it->Detach();
}

void CZovTank::Destroy() {
  {
    // This copy is declared before the guard and so outlives it. Both end with the block, before
    // Release, which may delete the tank and with it lock_.
    std::shared_ptr<ZovManagerLock> lock = lock_;
    std::unique_lock<ZovManagerLock> held = lock ? std::unique_lock<ZovManagerLock>(*lock) : std::unique_lock<ZovManagerLock>();
    owner_ = nullptr;
    DetachEngine();
    DetachAlarms();
  }
  Release();
}

void CZovTank::BindManager(CZovTankOwner* owner, std::shared_ptr<ZovManagerLock> lock) {
  owner_ = owner;
  lock_ = std::move(lock);
}

void CZovTank::SetRecord(const ZovTankRecord& record) {
  // A tank not bound to a manager has no lock; the guard is then empty and the copy runs unlocked.
  std::unique_lock<ZovManagerLock> held = lock_ ? std::unique_lock<ZovManagerLock>(*lock_) : std::unique_lock<ZovManagerLock>();
  values_ = record.values;
  points_ = record.points;
}

void CZovTank::GetRecord(ZovTankRecord& record) {
  std::unique_lock<ZovManagerLock> held = lock_ ? std::unique_lock<ZovManagerLock>(*lock_) : std::unique_lock<ZovManagerLock>();
  record.values = values_;
  record.points = points_;
}

void CZovTank::AttachAlarms(IEventManager* events) {
  for (ZovTankAlarm& alarm : alarms_) {
    // Set before Attach, because the alarm gives this id as its SourceId. The record must
    // therefore be in the tank by now.
    alarm.SetTankId(values_.tankId);
    alarm.Attach(events);
  }
}

void CZovTank::DetachAlarms() {
  for (ZovTankAlarm& alarm : alarms_) alarm.Detach();
}

void CZovTank::DetachEngine() {
  // The pointer is borrowed, so it is forgotten and not released. With the flag cleared, a later
  // ApplyConfiguration can attach an engine again.
  if (engineAttached_) engine_ = nullptr;
  engineAttached_ = false;
}

com::ComPtr<LEAKSTATLib::ITank> CZovTank::EngineTank() {
  com::ComPtr<LEAKSTATLib::ITank> tank;
  // The result is not looked at here; callers test the returned pointer instead, which is null
  // without an engine.
  if (engine_) engine_->get_Tank(values_.tankId, tank.put());
  return tank;
}

void CZovTank::TakeBaseDate() {
  com::ComPtr<LEAKSTATLib::ITank> tank = EngineTank();
  if (!tank) return;
  com::Variant created;
  if (SUCCEEDED(tank->get_CreationDateUser(&created)) && created.ChangeType(VT_DATE) == S_OK)
    schedule_.baseDate = created.date();
}

void CZovTank::ResetEngineTank() {
  if (com::ComPtr<LEAKSTATLib::ITank> tank = EngineTank()) tank->Reset();
}

void CZovTank::CheckOverdue() {
  if (!Tested() || !engineAttached_) return;
  double now = 0.0;
  FileTimeToVariantDate(GetClassZEMTime().user.Value(), &now);
  // The two levels lie on either side of the 0.1 threshold, so each check can raise the alarm or
  // end it.
  alarms_[kOverdue].Process(schedule_.IsDue(now, true) ? 1.0 : 0.0);
}

// ---- IZovTank ----------------------------------------------------------------------------

HRESULT CZovTank::ResetAlgorithm() {
  std::shared_ptr<ZovManagerLock> lock = lock_;
  if (!lock) return S_FALSE;
  std::lock_guard held(*lock);
  // Tested only under the lock, because Destroy clears the owner under the same lock.
  if (!owner_) return S_FALSE;
  return owner_->ResetAlgorithmOf(values_.tankId);
}

HRESULT CZovTank::get_DetectedLCMode(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = lcModeAutoconfigured_;
  return S_OK;
}

HRESULT CZovTank::get_ConfiguredLCMode(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = leakDetectFlags_ & 1;
  return S_OK;
}

// The test objects that carry an engine test to clients are not built yet.
HRESULT CZovTank::get_CurrentZovTest(IDispatch** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  return E_NOTIMPL;
}

HRESULT CZovTank::get_LastZovTest(IDispatch** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  return E_NOTIMPL;
}

HRESULT CZovTank::get_MaintenanceMode(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = maintenanceMode_ ? 1 : 0;
  return S_OK;
}

}  // namespace zem::zov
