// The cursor (IRSKX) or row (IROWKX) interface of a DataAccess object, fetched by the name
// its GetInterface takes.
#pragma once

#include "common/interfaces/DataAccess.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"

namespace zem {

// E_NOINTERFACE when the object hands out no such interface, else the result of the fetch.
template <class I>
HRESULT GetDataAccessInterface(IDAOKX* dao, const char* name, com::ComPtr<I>* out) {
  I::Describe();  // so that a proxy of another process can be asked for I
  com::ComPtr<IDispatch> d;
  const HRESULT hr = dao->GetInterface(com::Bstr(name), d.put());
  if (FAILED(hr)) return hr;
  if (!d) return E_NOINTERFACE;
  return d.As(out);
}

}  // namespace zem
