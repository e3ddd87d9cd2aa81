// IVORNLine: the getters and the line leak detection's commands (any caller's thread).
#include <set>

#include "common/WriterRule.h"
#include "platform/com/SafeArray.h"
#include "platform/log/Log.h"
#include "pumpline/VornLine.h"

namespace zem::vorn {
namespace {
// COM's VARIANT_TRUE is -1 and VARIANT_FALSE is 0, so callers that compare with True get a match.
std::int32_t Flag(bool on) { return on ? -1 : 0; }
}  // namespace

HRESULT CVORNLine::get_JobMode(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = jobMode_.load();
  return S_OK;
}

HRESULT CVORNLine::get_NozzleOn(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  // The lock keeps the list and its segments in place during the scan. One segment with its nozzle
  // on is enough; an empty list gives 0.
  std::lock_guard lock(listMutex_);
  *pVal = Flag(std::any_of(segments_.begin(), segments_.end(), [](CVORNSegment* s) { return s->Nozzle(); }));
  return S_OK;
}

HRESULT CVORNLine::get_Inhibit(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = Flag(inhibit_.load() != 0);
  return S_OK;
}

HRESULT CVORNLine::put_Inhibit(std::int32_t newVal) {
  if (!AllowWriter("IVORNLine::Inhibit", kVornSettingsKey)) return E_ACCESSDENIED;
  // Any non-zero value is stored as 1, and exchange hands back the old value in the same step, so
  // two callers setting it at once cannot both see a change.
  const int before = inhibit_.exchange(newVal ? 1 : 0);
  logMessage(LOG_PRI_NOTICE, "vornd: line %u inhibit %s", static_cast<unsigned>(id_), newVal ? "request" : "clear");
  // Only a real change is reported, and before listMutex_ is taken, so the owner's handler does
  // not run under the list lock.
  if (before != (newVal ? 1 : 0)) owner_.InhibitChanged(this);
  std::lock_guard lock(listMutex_);
  // A pending segment takes precedence over the current one, as in put_Energize and get_AtMaster.
  // The enable is applied even when Inhibit already had this value.
  CVORNSegment* target = pending_.load();
  if (!target) target = current_.load();
  return CVORNSegment::ApplyEnable(target, newVal ? 1 : 0);
}

HRESULT CVORNLine::get_Energize(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard lock(listMutex_);
  *pVal = Flag(std::any_of(segments_.begin(), segments_.end(), [](CVORNSegment* s) { return s->Energized(); }));
  return S_OK;
}

HRESULT CVORNLine::put_Energize(std::int32_t newVal) {
  if (!AllowWriter("IVORNLine::Energize", kVornSettingsKey)) return E_ACCESSDENIED;
  std::lock_guard lock(listMutex_);
  // A line without a current segment refuses the command, even if one is pending.
  if (!current_.load()) return E_FAIL;
  debugMessage(kZoneLine, "VORNLine[%u]::Energize(%s)", static_cast<unsigned>(id_), newVal ? "on" : "off");
  CVORNSegment* target = pending_.load();
  if (!target) target = current_.load();
  CVORNSegment* master = master_.load();
  // On a line with a master, both on and off are accepted only while the master is the target. A
  // line without a master has no such limit.
  if (master && target != master) return E_FAIL;
  // Only switching on is refused for a tank that is off; switching off still goes through.
  if (newVal && target->Tank()->Off()) return E_ACCESSDENIED;
  // A blocked line's pump runs only for the line leak detection's own test.
  if (newVal && inhibit_.load() && !testRequest_.load()) return E_ACCESSDENIED;
  return target->STPOn(newVal ? 1 : 0);
}

HRESULT CVORNLine::get_TestRequest(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = Flag(testRequest_.load() != 0);
  return S_OK;
}

HRESULT CVORNLine::put_TestRequest(std::int32_t newVal) {
  if (!AllowWriter("IVORNLine::TestRequest", kVornSettingsKey)) return E_ACCESSDENIED;
  const int value = newVal ? 1 : 0;
  // Nothing to do counts as success: the caller gets S_OK also when the line has no master or an
  // external device chooses the segment, and the request stays as it was. The worker is woken only
  // after a change.
  if (value == testRequest_.load() || !master_.load() || jobMode_.load() == kJobExternal) return S_OK;
  testRequest_.exchange(value);
  debugMessage(kZoneLine, "VORNLine[%u]::TestRequest(%s)", static_cast<unsigned>(id_), value ? "on" : "off");
  owner_.SetDataEvent();
  return S_OK;
}

HRESULT CVORNLine::get_TankList(com::Variant* pVal) {
  if (!pVal) return E_POINTER;
  // The set drops duplicates and sorts: segments on tanks 3, 1 and 3 give the list 1, 3. The ids
  // are copied under the lock, and the array is built after it is released.
  std::set<std::int32_t> ids;
  {
    std::lock_guard lock(listMutex_);
    for (CVORNSegment* s : segments_) ids.insert(s->Tank()->Id());
  }
  auto array = com::SafeArray::Vector(VT_VARIANT, static_cast<ULONG>(ids.size()));
  LONG i = 0;
  for (std::int32_t id : ids) array.PutElement({i++}, com::Variant::I4(id));
  *pVal = com::Variant(std::move(array));
  return S_OK;
}

// 0 stands for no current segment.
HRESULT CVORNLine::get_IdleTank(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard lock(listMutex_);
  CVORNSegment* current = current_.load();
  *pVal = current ? current->Tank()->Id() : 0;
  return S_OK;
}

HRESULT CVORNLine::get_AtMaster(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard lock(listMutex_);
  CVORNSegment* target = pending_.load();
  if (!target) target = current_.load();
  // The master must be tested for null before the comparison: without a master and without a
  // target both pointers are null and would compare equal.
  CVORNSegment* master = master_.load();
  *pVal = Flag(master && target == master && !master->Tank()->Off());
  return S_OK;
}

HRESULT CVORNLine::get_LastError(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = static_cast<std::int32_t>(lastError_.load());
  return S_OK;
}

HRESULT CVORNLine::get_Id(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = id_;
  return S_OK;
}

// Needs no lock, because the pointer is only compared with null and the segment behind it is not
// touched.
HRESULT CVORNLine::get_Protected(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = Flag(master_.load() != nullptr);
  return S_OK;
}

HRESULT CVORNLine::get_NumberOfSegments(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard lock(listMutex_);
  *pVal = static_cast<std::int32_t>(segments_.size());
  return S_OK;
}

HRESULT CVORNLine::ConditionalClearError() {
  if (!AllowWriter("IVORNLine::ConditionalClearError", kVornSettingsKey)) return E_ACCESSDENIED;
  // Only the step from 0 to 1 logs and wakes the worker. Further calls while a request is still
  // set change nothing and also return S_OK.
  int expected = 0;
  if (clearErrorRequest_.compare_exchange_strong(expected, 1)) {
    logMessage(LOG_PRI_NOTICE, "vornd: line %u conditional clear error", static_cast<unsigned>(id_));
    owner_.SetDataEvent();
  }
  return S_OK;
}

HRESULT CVORNLine::get_MasterTank(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard lock(listMutex_);
  *pVal = MasterTankId();
  return S_OK;
}

// Gives 1 for an active line, not the -1 of Flag, so a caller should test for non-zero.
HRESULT CVORNLine::get_IsActive(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard lock(listMutex_);
  *pVal = IsActive() ? 1 : 0;
  return S_OK;
}

}  // namespace zem::vorn
