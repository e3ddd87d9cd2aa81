/*
 * Stores an automation array as one flat vector of Variants. The constructor sizes the vector from
 * the bounds and fills it with the element type's zero. GetElement and PutElement both rely on
 * Offset to check an index list and turn it into a position, and PutElement converts what it
 * stores so that elements keep the array's type.
 */
#include "platform/com/SafeArray.h"

namespace zem::com {

namespace {
// A type that the integer 0 cannot be changed to gets the default Variant, so construction does
// not fail on it.
Variant ZeroOf(VARTYPE vt) {
  Variant v;
  if (vt == VT_VARIANT || vt == VT_EMPTY) return v;
  if (vt == VT_BSTR) return Variant(Bstr(""));
  if (vt == VT_DISPATCH) return Variant(static_cast<IDispatch*>(nullptr));
  if (vt == VT_UNKNOWN) return Variant(static_cast<IUnknown*>(nullptr));
  if (vt == VT_ERROR) return Variant::Error(S_OK);
  Variant zero = Variant::I4(0);
  if (FAILED(zero.ChangeType(vt))) return v;
  return zero;
}
}  // namespace

SafeArray::SafeArray(VARTYPE vt, std::initializer_list<SAFEARRAYBOUND> bounds)
    : SafeArray(vt, std::span<const SAFEARRAYBOUND>(bounds.begin(), bounds.size())) {}

SafeArray::SafeArray(VARTYPE vt, std::span<const SAFEARRAYBOUND> bounds)
    : vt_(vt), bounds_(bounds.begin(), bounds.end()) {
  // No dimensions give no elements rather than one, and a count of 0 in any dimension empties the
  // whole array.
  std::size_t total = bounds_.empty() ? 0 : 1;
  for (const auto& b : bounds_) total *= b.cElements;
  data_.assign(total, ZeroOf(vt));
}

SafeArray SafeArray::Vector(VARTYPE vt, ULONG count, LONG lbound) { return SafeArray(vt, {SAFEARRAYBOUND{count, lbound}}); }

HRESULT SafeArray::GetLBound(UINT nDim, LONG* lbound) const {
  if (!lbound) return E_INVALIDARG;
  if (nDim < 1 || nDim > bounds_.size()) return DISP_E_BADINDEX;
  *lbound = bounds_[nDim - 1].lLbound;
  return S_OK;
}

HRESULT SafeArray::GetUBound(UINT nDim, LONG* ubound) const {
  if (!ubound) return E_INVALIDARG;
  if (nDim < 1 || nDim > bounds_.size()) return DISP_E_BADINDEX;
  // Summed in 64 bits because the count is unsigned; an empty dimension with lower bound 0 reports
  // -1.
  const auto& b = bounds_[nDim - 1];
  *ubound = static_cast<LONG>(static_cast<long long>(b.lLbound) + b.cElements - 1);
  return S_OK;
}

ULONG SafeArray::Count(UINT nDim) const {
  if (nDim < 1 || nDim > bounds_.size()) return 0;
  return bounds_[nDim - 1].cElements;
}

// With counts 2 and 3 and lower bounds 1 and 0, indices {2, 1} become 1 and 1, hence 1 * 3 + 1 =
// 4. *offset is written only on success.
bool SafeArray::Offset(std::span<const LONG> indices, std::size_t* offset) const {
  if (indices.size() != bounds_.size() || bounds_.empty()) return false;
  std::size_t off = 0;
  for (std::size_t d = 0; d < bounds_.size(); ++d) {
    const long long rel = static_cast<long long>(indices[d]) - bounds_[d].lLbound;
    if (rel < 0 || rel >= static_cast<long long>(bounds_[d].cElements)) return false;
    off = off * bounds_[d].cElements + static_cast<std::size_t>(rel);
  }
  *offset = off;
  return true;
}

HRESULT SafeArray::GetElement(std::span<const LONG> indices, Variant* out) const {
  if (!out) return E_INVALIDARG;
  std::size_t off = 0;
  if (!Offset(indices, &off)) return DISP_E_BADINDEX;
  *out = data_[off];
  return S_OK;
}

HRESULT SafeArray::PutElement(std::span<const LONG> indices, const Variant& value) {
  std::size_t off = 0;
  if (!Offset(indices, &off)) return DISP_E_BADINDEX;
  if (vt_ == VT_VARIANT) {
    data_[off] = value.Deref();
    return S_OK;
  }
  // Converting into a temporary leaves the old element in place when the conversion fails.
  Variant converted;
  const HRESULT hr = value.ConvertTo(vt_, &converted);
  if (FAILED(hr)) return hr;
  data_[off] = std::move(converted);
  return S_OK;
}

// Lower bounds count too: equal values numbered from 0 and from 1 differ.
bool operator==(const SafeArray& a, const SafeArray& b) {
  if (a.vt_ != b.vt_ || a.bounds_.size() != b.bounds_.size()) return false;
  for (std::size_t i = 0; i < a.bounds_.size(); ++i)
    if (a.bounds_[i].cElements != b.bounds_[i].cElements || a.bounds_[i].lLbound != b.bounds_[i].lLbound) return false;
  return a.data_ == b.data_;
}

}  // namespace zem::com
