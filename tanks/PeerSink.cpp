/*
 * Receives a peer's events through IDispatch::Invoke alone, offering no type information or names,
 * and passes them to the handler as integers.
 */
#include "tanks/PeerSink.h"

#include "common/ComErrorHook.h"

namespace zem::tanks {

HRESULT CPeerSink::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT CPeerSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return E_NOTIMPL;
}

HRESULT CPeerSink::GetIDsOfNames(REFIID, const char* const*, UINT, LCID, DISPID*) { return DISP_E_UNKNOWNNAME; }

HRESULT CPeerSink::Invoke(DISPID dispid, REFIID riid, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                          UINT*) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  if (result) result->Clear();
  std::vector<std::int32_t> args;
  if (params) {
    args.reserve(params->cArgs);
    // COM stores arguments last first, so the walk runs backwards; testing i before subtracting
    // keeps the unsigned index from wrapping.
    for (UINT i = params->cArgs; i > 0; --i) args.push_back(params->rgvarg[i - 1].ToI4());
  }
  // The handler never lets an abandoned operation reach the peer.
  return RunAbandonable([&] { return handler_(dispid, args); });
}

}  // namespace zem::tanks
