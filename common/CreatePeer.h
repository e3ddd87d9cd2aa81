// How a module creates a peer module (the probe network host, the tank inventory, the
// event manager, ...): one way for every module, so a peer is reached the same way by all.
//
//   1. The class: by CLSID, or by ProgID; a ProgID text that starts with "{" is the CLSID
//      itself in registry form.
//   2. The interface's description is made known first (zem::com::CreateInstance), so a
//      peer in another process comes back as a proxy with the typed form of I.
//   3. The class context is always kPeerContext, CLSCTX_SERVER: in-process, else the
//      local server that serves the class. Where a peer is created "in any context"
//      (CLSCTX_ALL), the only context more is the in-process handler, which no class of
//      this system registers; the same server is reached either way.
//   4. The object is created for I and put into its running state (OleRun).
// Any failure leaves *out null and gives its HRESULT: REGDB_E_CLASSNOTREG (or the CLSID
// text's error) for an unknown class, the creation's error, E_NOINTERFACE when the class
// answers success without an object.
#pragma once

#include <string_view>

#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Guid.h"

namespace zem {

inline constexpr DWORD kPeerContext = CLSCTX_SERVER;

template <class I>
HRESULT CreatePeer(REFCLSID clsid, com::ComPtr<I>* out) {
  if (!out) return E_POINTER;
  HRESULT hr = com::CreateInstance(clsid, out, kPeerContext);
  if (SUCCEEDED(hr) && !*out) hr = E_NOINTERFACE;
  if (SUCCEEDED(hr)) hr = OleRun(out->get());
  if (FAILED(hr)) *out = nullptr;
  return hr;
}

template <class I>
HRESULT CreatePeer(const char* progIdOrClsid, com::ComPtr<I>* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!progIdOrClsid) return E_INVALIDARG;
  CLSID clsid;
  const HRESULT found = std::string_view(progIdOrClsid).starts_with("{") ? CLSIDFromString(progIdOrClsid, &clsid)
                                                                          : CLSIDFromProgID(progIdOrClsid, &clsid);
  if (FAILED(found)) return found;
  return CreatePeer(clsid, out);
}

}  // namespace zem
