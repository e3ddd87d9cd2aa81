// The engine's dates at its interface: DATE doubles inside, VT_DATE variants outside.
#pragma once

#include "platform/com/HResult.h"
#include "platform/com/Variant.h"

namespace zem::leakstat {

// A variant's date value; 0 when it has none.
inline double DateOf(const com::Variant& v) {
  com::Variant d(v);
  return SUCCEEDED(d.ChangeType(VT_DATE)) ? d.date() : 0.0;
}

inline HRESULT GiveDate(double date, com::Variant* out) {
  if (!out) return E_POINTER;
  *out = com::Variant::Date(date);
  return S_OK;
}

// *out = value for a plain getter.
template <class T>
HRESULT GiveValue(const T& value, T* out) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

}  // namespace zem::leakstat
