// CSLDManager: the data members of ISLDManager. They never throw; the data members answer
// E_ACCESSDENIED while offline mode is active.
#include "common/WriterRule.h"
#include "zov/SLDManager.h"

namespace zem::zov {

HRESULT CSLDManager::ResetAlgorithm(std::int32_t TankId) {
  return ResetTankAlgorithm(TankId, "ISLDManager::ResetAlgorithm");
}

HRESULT CSLDManager::ResetAlgorithmOf(std::int32_t tankId) {
  return ResetTankAlgorithm(tankId, "IZovTank::ResetAlgorithm");
}

// Erases what the engine learned of the tank: the caller is logged, and the module's
// Writers setting may limit who may.
HRESULT CSLDManager::ResetTankAlgorithm(std::int32_t tankId, const char* member) {
  // The writer rule comes first, so a refused caller learns neither the mode nor whether the tank
  // exists.
  if (!AllowWriter(member, kZovSettingsKey)) return E_ACCESSDENIED;
  if (offline_.Active()) return E_ACCESSDENIED;
  {
    std::lock_guard lock(*lock_);
    // The lock ends with this check. The tank may be gone by the time the worker takes the record,
    // so ProcessRecord looks it up again and drops the record if it is.
    if (!tanks_.ById(tankId)) return E_INVALIDARG;
  }
  // The engine is not touched here; S_OK means the request was valid, not that the reset has been
  // done.
  QueueSample(SampleRecord{SampleKind::kEngineReset, tankId});
  return S_OK;
}

HRESULT CSLDManager::NumberOfTanks(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = 0;
  if (offline_.Active()) return E_ACCESSDENIED;
  std::lock_guard lock(*lock_);
  *pVal = tanks_.Count();
  return S_OK;
}

HRESULT CSLDManager::get_ById(std::int32_t Id, IZovTank** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  if (offline_.Active()) return E_ACCESSDENIED;
  // Held until QueryInterface has given the caller a reference of its own, so a reload cannot
  // remove the tank in between.
  std::lock_guard lock(*lock_);
  CZovTank* tank = tanks_.ById(Id);
  if (!tank) return E_INVALIDARG;
  return tank->QueryInterface(IZovTank::kIid, reinterpret_cast<void**>(pVal));
}

HRESULT CSLDManager::get_Tank(std::int32_t Index, IZovTank** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  if (offline_.Active()) return E_ACCESSDENIED;
  std::lock_guard lock(*lock_);
  // The casts fold both bounds into one comparison: with 3 tanks, 0 to 2 pass, 3 fails, and -1
  // becomes 4294967295 and fails too.
  if (static_cast<std::uint32_t>(Index) >= static_cast<std::uint32_t>(tanks_.Count())) return DISP_E_BADINDEX;
  return tanks_.At(Index)->QueryInterface(IZovTank::kIid, reinterpret_cast<void**>(pVal));
}

HRESULT CSLDManager::OfflineMode(std::int32_t* pVal) {
  // Answers in offline mode as well, since reporting that mode is its purpose.
  if (!pVal) return E_POINTER;
  *pVal = offline_.Active() ? 1 : 0;
  return S_OK;
}

HRESULT CSLDManager::ClearOfflineReports() {
  if (offline_.Active()) return E_ACCESSDENIED;
  // The same merge the worker runs when a hand-over is due; with no reports waiting it changes
  // nothing.
  MergeOfflineReports();
  return S_OK;
}

// Offline mode is not looked at.
HRESULT CSLDManager::get_GroupById(std::int32_t Id, IDispatch** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  // Refused before the search, so tanks whose GroupId is 0 are never matched as a group.
  if (Id == 0) return E_FAIL;
  std::lock_guard lock(*lock_);
  for (int i = 0; i < tanks_.Count(); ++i) {
    if (tanks_.At(i)->GroupId() != Id) continue;
    com::ComPtr<IDispatch> group = MakeTankGroup(Id);
    if (group) return group->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(pVal));
  }
  return E_FAIL;
}

com::ComPtr<IDispatch> CSLDManager::MakeTankGroup(std::int32_t) { return nullptr; }

// No lock: the engine serialises its own objects.
HRESULT CSLDManager::AlgorithmState(std::int32_t TankId, std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  com::ComPtr<LEAKSTATLib::IAlgorithm> engine = Engine();
  if (TankId == 0 || !engine) return E_FAIL;
  // Read into an unsigned local because the engine's type differs from the caller's; the bits are
  // passed on by the cast.
  std::uint32_t state = 0;
  const HRESULT hr = engine->get_State(TankId, &state);
  if (FAILED(hr)) {
    *pVal = 0;
    return hr;
  }
  *pVal = static_cast<std::int32_t>(state);
  return S_OK;
}

// An engine that cannot give its threshold: its failure, and 0.
HRESULT CSLDManager::IsLCMode(double Volume, std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  if (offline_.Active()) return E_ACCESSDENIED;
  com::ComPtr<LEAKSTATLib::IAlgorithm> engine = Engine();
  if (!engine) return E_FAIL;
  double threshold = 0.0;
  // The threshold itself counts as large: if it is 10000, a Volume of 10000 gives 1 and 9999 gives
  // 0. A NaN Volume gives 0, as its comparison is false.
  const HRESULT hr = engine->get_StatisticsLargeCapacityThreshold(&threshold);
  if (FAILED(hr)) {
    *pVal = 0;
    return hr;
  }
  *pVal = Volume >= threshold ? 1 : 0;
  return S_OK;
}

}  // namespace zem::zov
