// SafeArray: an automation array of one or more dimensions, each with its own lower
// bound and element count. Elements are all of one VARTYPE (VT_VARIANT, VT_BSTR, VT_I4,
// VT_R8 and the other scalar types); a value put in is converted to that type.
//
// Dimensions are numbered from 1 (the leftmost) as in the platform's bound queries; an
// index list gives one index per dimension in that order: a[i][j] is Get({i, j}).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "platform/com/Variant.h"

struct SAFEARRAYBOUND {
  ULONG cElements = 0;
  LONG lLbound = 0;
};

namespace zem::com {

class SafeArray {
 public:
  // An array of element type vt with the given dimensions (bounds[0] = dimension 1).
  // Elements start as the type's zero (VT_EMPTY for VT_VARIANT, empty text for VT_BSTR).
  SafeArray(VARTYPE vt, std::initializer_list<SAFEARRAYBOUND> bounds);
  SafeArray(VARTYPE vt, std::span<const SAFEARRAYBOUND> bounds);
  // One dimension of count elements from lbound.
  static SafeArray Vector(VARTYPE vt, ULONG count, LONG lbound = 0);

  VARTYPE ElementType() const noexcept { return vt_; }
  UINT Dims() const noexcept { return static_cast<UINT>(bounds_.size()); }
  std::size_t TotalElements() const noexcept { return data_.size(); }
  // nDim from 1; DISP_E_BADINDEX for a dimension the array does not have.
  HRESULT GetLBound(UINT nDim, LONG* lbound) const;
  HRESULT GetUBound(UINT nDim, LONG* ubound) const;
  ULONG Count(UINT nDim) const;  // 0 for a dimension the array does not have

  // DISP_E_BADINDEX when an index is outside its bounds or the count of indices differs
  // from Dims(); PutElement gives DISP_E_TYPEMISMATCH/DISP_E_OVERFLOW when the value does
  // not convert to the element type.
  HRESULT GetElement(std::span<const LONG> indices, Variant* out) const;
  HRESULT PutElement(std::span<const LONG> indices, const Variant& value);
  HRESULT GetElement(std::initializer_list<LONG> indices, Variant* out) const {
    return GetElement(std::span<const LONG>(indices.begin(), indices.size()), out);
  }
  HRESULT PutElement(std::initializer_list<LONG> indices, const Variant& value) {
    return PutElement(std::span<const LONG>(indices.begin(), indices.size()), value);
  }
  // Direct access to element n of the storage order (dimension 1 varies slowest).
  const Variant& At(std::size_t n) const { return data_.at(n); }

  friend bool operator==(const SafeArray& a, const SafeArray& b);

 private:
  bool Offset(std::span<const LONG> indices, std::size_t* offset) const;

  VARTYPE vt_;
  std::vector<SAFEARRAYBOUND> bounds_;
  std::vector<Variant> data_;
};

}  // namespace zem::com
