/*
 * Answers both COM status reads from one process-wide pointer, which SetPowerSupplyStatus has to
 * fill first; a null out pointer gives E_POINTER even before that.
 */
#include "supervisor/PowerSupplyObject.h"

#include <atomic>

namespace zem::supervisor {
namespace {

std::atomic<const SupervisorStatus*> powerSupplyStatus{nullptr};

HRESULT ReadStatusValue(const StatusValue SupervisorStatus::*value, std::int32_t* out) {
  if (out == nullptr) return E_POINTER;
  const SupervisorStatus* status = powerSupplyStatus.load();
  if (status == nullptr) return E_FAIL;
  *out = static_cast<std::int32_t>((status->*value).Read());
  return S_OK;
}

}  // namespace

// Only the pointer is kept, so the status must outlive every read that may have loaded it.
void SetPowerSupplyStatus(const SupervisorStatus* status) { powerSupplyStatus.store(status); }

HRESULT CPowerSupply::get_UpsStatus(std::int32_t* pVal) { return ReadStatusValue(&SupervisorStatus::upsStatus, pVal); }

HRESULT CPowerSupply::get_PowerStatus(std::int32_t* pVal) {
  return ReadStatusValue(&SupervisorStatus::externalPower, pVal);
}

}  // namespace zem::supervisor
