// Hands one of the engine's objects to a client as an interface pointer.
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/com/HResult.h"

namespace zem::leakstat {

// *out = object as I with a reference of the caller's; E_FAIL and NULL when there is no
// object (a child that could not be made).
template <class I, class T>
HRESULT HandOut(const com::ComPtr<T>& object, I** out) {
  if (!out) return E_POINTER;
  *out = object.get();
  if (!*out) return E_FAIL;
  (*out)->AddRef();
  return S_OK;
}

}  // namespace zem::leakstat
