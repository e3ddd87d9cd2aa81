// CTankManager's ITankManager members beyond the module commands: the counts, the tank
// getters (new client copies), the settings, the inventory requests and the members of
// later parts of the tank inventory (E_NOTIMPL).
#include <cmath>
#include <limits>

#include "platform/log/Log.h"
#include "tanks/TankManager.h"

namespace zem::tanks {

namespace {

// Answers client calls on the tank manager: counts, copies of tanks and groups, configuration
// values, inventory requests and period-end requests. Calls that read the lists or the settings
// hold the tank-list lock, which the worker's passes also take. The tank and group getters work
// only in the started state and hand out new copies, so a client doesn't get the live object.
// Period-end calls must pass a writer check before the request is handed on, and the book-stock
// calls return E_NOTIMPL.
template <class T, class V>
HRESULT Out(T* p, V value) {
  if (!p) return E_POINTER;
  *p = static_cast<T>(value);
  return S_OK;
}

// A double setting as a whole number: truncated toward zero, 0 without a value (or
// below 0), the largest value above it.
std::uint32_t WholeTolerance(double v) {
  // The NaN test and both bounds come before the cast, because converting a double outside the
  // target range is undefined. For example, 2.9 gives 2, while 0.4 and -3.0 give 0.
  if (std::isnan(v) || v <= 0.0) return 0;
  if (v >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(v);
}

}  // namespace

// S_FALSE is also a success code, so a caller has to compare the result with S_OK; SUCCEEDED would
// accept both answers.
HRESULT CTankManager::InterfaceSupportsErrorInfo(REFIID riid) {
  return riid == ITankManager::kIid ? S_OK : S_FALSE;
}

// ---- counts ------------------------------------------------------------------------------

HRESULT CTankManager::NumberOfTanks(std::int32_t* pVal) {
  // Outside the started state the count is 0 with S_OK, whereas the getters answer E_ACCESSDENIED.
  // A client that loops up to the count then makes no getter calls.
  if (!pVal) return E_POINTER;
  TankListLock lock(*this);
  *pVal = state_.load() == kStateStarted ? static_cast<std::int32_t>(tanks_.size()) : 0;
  return S_OK;
}

HRESULT CTankManager::NumberOfTankGroups(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  TankListLock lock(*this);
  *pVal = state_.load() == kStateStarted ? static_cast<std::int32_t>(groups_.size()) : 0;
  return S_OK;
}

// ---- tank getters ------------------------------------------------------------------------

HRESULT CTankManager::TankCopy(std::size_t index, ITank** pp) {
  // The caller must hold the tank-list lock and pass an index below tanks_.size(); neither is
  // checked here. The nothrow form lets a failed allocation of the object come back as E_FAIL
  // instead of an exception.
  com::ComPtr<CTank> copy(new (std::nothrow) CTank());
  if (!copy) return E_FAIL;
  copy->CopyPublished(*tanks_[index]);
  if (!copy->IsClientCopy()) return E_FAIL;  // the live tank has no publication
  // QueryInterface adds the reference that the client must release; the local pointer drops its
  // own on return.
  return copy->QueryInterface(ITank::kIid, reinterpret_cast<void**>(pp));
}

// Shared search behind the lookups by id and by address. It goes up from index 0, so the lowest
// match wins if two tanks share a value. A match whose copy fails doesn't end the search, and a
// later match can still be returned. Without a successful copy the result is E_FAIL and a null
// pointer.
template <class Match>
HRESULT CTankManager::FindTankCopy(Match&& match, ITank** pp) {
  if (!pp) return E_POINTER;
  *pp = nullptr;
  TankListLock lock(*this);
  if (state_.load() != kStateStarted) return E_ACCESSDENIED;
  for (std::size_t i = 0; i < tanks_.size(); ++i)
    if (match(*tanks_[i]) && SUCCEEDED(TankCopy(i, pp))) return S_OK;
  *pp = nullptr;
  return E_FAIL;
}

HRESULT CTankManager::get_TankVB(std::int32_t Idx, ITank** pp) {
  if (!pp) return E_POINTER;
  *pp = nullptr;
  TankListLock lock(*this);
  if (state_.load() != kStateStarted) return E_ACCESSDENIED;
  // With three tanks, 2 is accepted while 3 and -1 give E_FAIL. The sign is tested first because
  // the cast would turn -1 into a huge value.
  if (Idx < 0 || static_cast<std::size_t>(Idx) >= tanks_.size()) return E_FAIL;
  const HRESULT hr = TankCopy(static_cast<std::size_t>(Idx), pp);
  if (FAILED(hr)) *pp = nullptr;
  return hr;
}

HRESULT CTankManager::get_TankByIdVB(std::int32_t Id, ITank** pp) {
  return FindTankCopy([Id](const CTank& t) { return t.Id() == Id; }, pp);
}

HRESULT CTankManager::get_TankByAddressVB(std::uint32_t Address, ITank** pp) {
  return FindTankCopy([Address](const CTank& t) { return t.ProbeAddress() == Address; }, pp);
}

// The forms with an interface id call the VB forms through the interface; riid is unused.
HRESULT CTankManager::get_Tank(std::int32_t Idx, const GUID*, ITank** pp) {
  return static_cast<ITankManager*>(this)->get_TankVB(Idx, pp);
}
HRESULT CTankManager::get_TankById(std::int32_t Id, const GUID*, ITank** pp) {
  return static_cast<ITankManager*>(this)->get_TankByIdVB(Id, pp);
}
HRESULT CTankManager::get_TankByAddress(std::uint32_t Address, const GUID*, ITank** pp) {
  return static_cast<ITankManager*>(this)->get_TankByAddressVB(Address, pp);
}

// ---- group getters ------------------------------------------------------------------------

HRESULT CTankManager::GroupCopy(std::size_t index, IDispatch** pp) {
  // Has the same preconditions as TankCopy: lock held and index in range. Groups have no
  // publication test, so a copy is refused here just for a failed allocation or QueryInterface.
  com::ComPtr<CTankGroup> copy(new (std::nothrow) CTankGroup());
  if (!copy) return E_FAIL;
  copy->CopyGroup(*groups_[index]);
  return copy->QueryInterface(ITankGroup::kIid, reinterpret_cast<void**>(pp));
}

HRESULT CTankManager::get_GroupVB(std::int32_t Idx, IDispatch** pp) {
  if (!pp) return E_POINTER;
  *pp = nullptr;
  TankListLock lock(*this);
  if (state_.load() != kStateStarted) return E_ACCESSDENIED;
  if (Idx < 0 || static_cast<std::size_t>(Idx) >= groups_.size()) return E_FAIL;
  const HRESULT hr = GroupCopy(static_cast<std::size_t>(Idx), pp);
  if (FAILED(hr)) *pp = nullptr;
  return hr;
}

HRESULT CTankManager::get_GroupByIdVB(std::int32_t Id, IDispatch** pp) {
  if (!pp) return E_POINTER;
  *pp = nullptr;
  TankListLock lock(*this);
  if (state_.load() != kStateStarted) return E_ACCESSDENIED;
  // As in the tank search, a group whose copy fails is passed over and the loop goes on.
  for (std::size_t i = 0; i < groups_.size(); ++i)
    if (groups_[i]->Id() == Id && SUCCEEDED(GroupCopy(i, pp))) return S_OK;
  *pp = nullptr;
  return E_FAIL;
}
HRESULT CTankManager::get_Group(std::int32_t Idx, const GUID*, IDispatch** pp) {
  return static_cast<ITankManager*>(this)->get_GroupVB(Idx, pp);
}
HRESULT CTankManager::get_GroupById(std::int32_t Id, const GUID*, IDispatch** pp) {
  return static_cast<ITankManager*>(this)->get_GroupByIdVB(Id, pp);
}

// ---- settings (C) ------------------------------------------------------------------------

#define ZEM_SETTING(expr)      \
  if (!pVal) return E_POINTER; \
  TankListLock lock(*this);    \
  return Out(pVal, (expr))

// The macro supplies the whole body, including the return, so nothing can follow it in a getter.
// It has no state check, so settings can be read before the manager is started. The value is
// copied out before the lock is released.
HRESULT CTankManager::get_ConfTankMinTemperature(double* pVal) { ZEM_SETTING(settings_.minTemperature); }
HRESULT CTankManager::get_ConfTankMaxTemperature(double* pVal) { ZEM_SETTING(settings_.maxTemperature); }
HRESULT CTankManager::get_ConfTankMaxTemperatureDifference(double* pVal) {
  ZEM_SETTING(settings_.maxTemperatureDifference);
}
HRESULT CTankManager::get_ConfTankReferenceTemperature(std::int32_t* pVal) {
  ZEM_SETTING(settings_.referenceTemperature);
}
HRESULT CTankManager::get_ConfTankBadReadingLimit(std::int16_t* pVal) {
  ZEM_SETTING(static_cast<std::uint16_t>(settings_.badReadingLimit));  // widened without sign
}
HRESULT CTankManager::get_ConfTankHistoryToUse(std::int16_t* pVal) { ZEM_SETTING(settings_.historyToUse); }
HRESULT CTankManager::get_ConfTankActivityRate(double* pVal) { ZEM_SETTING(settings_.activityRate); }
HRESULT CTankManager::get_ConfTankDebounceOn(std::int16_t* pVal) { ZEM_SETTING(settings_.debounceOn); }
HRESULT CTankManager::get_ConfTankDebounceOnWeight(std::int16_t* pVal) { ZEM_SETTING(settings_.debounceOnWeight); }
HRESULT CTankManager::get_ConfTankDebounceOff(std::int16_t* pVal) { ZEM_SETTING(settings_.debounceOff); }
HRESULT CTankManager::get_ConfTankDebounceOffWeight(std::int16_t* pVal) { ZEM_SETTING(settings_.debounceOffWeight); }
HRESULT CTankManager::get_ConfTankLeakRate(double* pVal) { ZEM_SETTING(settings_.tankLeakTest.threshold); }
HRESULT CTankManager::get_ConfTankLeakTestDeliveryDelay(std::uint32_t* pVal) {
  ZEM_SETTING(settings_.tankLeakTest.deliveryDelay);
}
HRESULT CTankManager::get_ConfTankLeakTestActivityDelay(std::uint32_t* pVal) {
  ZEM_SETTING(settings_.tankLeakTest.activityDelay);
}
HRESULT CTankManager::get_ConfTankLeakTestPowerFailureDelay(std::uint32_t* pVal) {
  ZEM_SETTING(settings_.tankLeakTest.powerFailureDelay);
}
HRESULT CTankManager::get_ConfTankLeakTestProbeFailureDelay(std::uint32_t* pVal) {
  ZEM_SETTING(settings_.tankLeakTest.probeFailureDelay);
}
HRESULT CTankManager::get_ConfVolumetricTankLeakRate(double* pVal) {
  ZEM_SETTING(settings_.volumetricLeakTest.threshold);
}
HRESULT CTankManager::get_ConfVolumetricTankLeakTestDeliveryDelay(std::uint32_t* pVal) {
  ZEM_SETTING(settings_.volumetricLeakTest.deliveryDelay);
}
HRESULT CTankManager::get_ConfVolumetricTankLeakTestActivityDelay(std::uint32_t* pVal) {
  ZEM_SETTING(settings_.volumetricLeakTest.activityDelay);
}
HRESULT CTankManager::get_ConfVolumetricTankLeakTestPowerFailureDelay(std::uint32_t* pVal) {
  ZEM_SETTING(settings_.volumetricLeakTest.powerFailureDelay);
}
HRESULT CTankManager::get_ConfVolumetricTankLeakTestProbeFailureDelay(std::uint32_t* pVal) {
  ZEM_SETTING(settings_.volumetricLeakTest.probeFailureDelay);
}
HRESULT CTankManager::get_ConfMeasuredDensityTolerance(std::uint32_t* pVal) {
  // The setting is a double but the interface returns a whole number, so a fraction is lost: 0.9
  // reads as 0.
  ZEM_SETTING(WholeTolerance(settings_.measuredDensityTolerance));
}
HRESULT CTankManager::get_ConfEndOfDayTime(std::int16_t* pVal) { ZEM_SETTING(settings_.endOfDay); }
#undef ZEM_SETTING

// No table fills the static leak test's clear-alarm setting.
HRESULT CTankManager::get_ConfStaticLeakTestClearAlarm(std::int32_t* pVal) { return Out(pVal, 0); }

// ---- inventory ---------------------------------------------------------------------------

HRESULT CTankManager::SaveTanksInventory() {
  TankListLock lock(*this);
  // Storing is left to the worker, whose second cycle calls StoreInventoryIfRequested for each
  // tank. S_OK therefore means that the requests were made, not that an inventory was written.
  for (const auto& tank : tanks_) tank->RequestInventory();
  return S_OK;
}

HRESULT CTankManager::SaveTanksInventoryWait(std::uint32_t* pVal) {
  if (!pVal) return E_POINTER;
  TankListLock lock(*this);
  // Requests and storing share one lock, so the worker's cycle can't run between them. The return
  // value is S_OK even if storing fails; the caller must read *pVal, which is 0 on success and
  // E_FAIL otherwise.
  for (const auto& tank : tanks_) tank->RequestInventory();
  *pVal = StoreInventories() == 0 ? 0u : static_cast<std::uint32_t>(E_FAIL);
  return S_OK;
}

// ---- period ends (TankPeriodEnds.cpp) ----------------------------------------------------

HRESULT CTankManager::EndOfPeriodRequest(std::int32_t Type) {
  // Nothing is requested for a refused writer. This form has no user or period name to give, so it
  // passes -1 and an empty name to the service that EndOfPeriodRequestName also uses.
  if (!AllowWriter("ITankManager::EndOfPeriodRequest")) return E_ACCESSDENIED;
  return EndOfPeriodRequestService(Type, -1, com::Bstr());
}

HRESULT CTankManager::EndOfPeriodRequestName(std::int32_t Type, std::int32_t UserId, const com::Bstr& PeriodName) {
  // The user id goes into the text handed to the writer check. The string is a named local so that
  // its c_str() pointer stays valid during that call.
  const std::string member = "ITankManager::EndOfPeriodRequestName UserId " + std::to_string(UserId);
  if (!AllowWriter(member.c_str())) return E_ACCESSDENIED;
  return EndOfPeriodRequestService(Type, UserId, PeriodName);
}

// ---- book stock: built with its own part of the tank inventory ----------------------------

HRESULT CTankManager::SetBookstock(std::int32_t, double, double, double, double, com::Variant*, com::Variant*,
                                   com::Variant*) {
  // The arguments are ignored and the variants stay unwritten, here and in the two members below,
  // so a caller must not read results after E_NOTIMPL.
  return E_NOTIMPL;
}
HRESULT CTankManager::GetBookstock(std::int32_t, com::Variant*, com::Variant*, com::Variant*, com::Variant*,
                                   com::Variant*) {
  return E_NOTIMPL;
}
HRESULT CTankManager::SetBookstockDB(std::int32_t, double, double, double, double, com::Variant*, com::Variant*,
                                     com::Variant*) {
  return E_NOTIMPL;
}

}  // namespace zem::tanks
