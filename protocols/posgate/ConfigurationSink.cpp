/*
 * Filters the events a manager fires through IDispatch and runs the stored reload function under
 * the lock that Detach takes to clear it.
 */
#include "protocols/posgate/ConfigurationSink.h"

namespace zem::posgate {

void CConfigurationSink::Detach() {
  std::lock_guard guard(lock_);
  reload_ = nullptr;
}

HRESULT CConfigurationSink::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT CConfigurationSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT CConfigurationSink::GetIDsOfNames(REFIID, const char* const*, UINT, LCID, DISPID*) {
  return DISP_E_UNKNOWNNAME;
}

HRESULT CConfigurationSink::Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                   UINT*) {
  if (result) result->Clear();
  // Arguments arrive last first: (Id, Status) is rgvarg[1], rgvarg[0].
  if (dispid != kNewConfigurationDispid || !params || params->cArgs != 2) return S_OK;
  if (params->rgvarg[0].ToI4() != 0) return S_OK;
  std::lock_guard guard(lock_);
  // Runs with lock_ held, and lock_ is not recursive: a reload that called Detach on this same
  // sink would block itself.
  if (reload_) reload_();
  return S_OK;
}

}  // namespace zem::posgate
