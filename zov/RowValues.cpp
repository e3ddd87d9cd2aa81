/*
 * Each function wraps one typed getter or setter of the row and turns the column name into a Bstr
 * for that call. A read sets its output to the type's "no value" before it looks at the row, so
 * the output is defined even when a null row gives E_POINTER. A write hands back the setter's
 * result, or E_POINTER for a null row. Nothing is kept between calls.
 */
#include "zov/RowValues.h"

#include "common/NaN.h"
#include "common/interfaces/DataAccess.h"
#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"

namespace zem::zov {

using com::Bstr;
using com::Variant;

HRESULT ReadInteger(IROWKX* row, const std::string& column, std::int32_t* value) {
  *value = 0;
  if (!row) return E_POINTER;
  const HRESULT hr = row->get_ValueInteger(Bstr(column), value);
  // Set again because a failing getter was given the caller's own variable and may have written to
  // it.
  if (FAILED(hr)) *value = 0;
  return hr;
}

HRESULT ReadDouble(IROWKX* row, const std::string& column, double* value) {
  *value = kNaN;
  if (!row) return E_POINTER;
  const HRESULT hr = row->get_ValueDouble(Bstr(column), value);
  if (FAILED(hr)) *value = kNaN;
  return hr;
}

HRESULT ReadBigInteger(IROWKX* row, const std::string& column, std::int64_t* value) {
  *value = 0;
  if (!row) return E_POINTER;
  const HRESULT hr = row->get_ValueBigInteger(Bstr(column), value);
  if (FAILED(hr)) *value = 0;
  return hr;
}

HRESULT ReadDate(IROWKX* row, const std::string& column, double* value) {
  *value = 0.0;
  if (!row) return E_POINTER;
  Variant v;
  const HRESULT hr = row->get_ValueDateTime(Bstr(column), &v);
  // A successful read of another variant type keeps 0.0 and still returns success, so callers must
  // test the value, not only the result.
  if (SUCCEEDED(hr) && v.vt() == VT_DATE) *value = v.date();
  return hr;
}

HRESULT ReadText(IROWKX* row, const std::string& column, std::string* value) {
  value->clear();
  if (!row) return E_POINTER;
  Bstr v;
  const HRESULT hr = row->get_ValueString(Bstr(column), &v);
  if (SUCCEEDED(hr)) *value = v.str();
  return hr;
}

HRESULT WriteInteger(IROWKX* row, const std::string& column, std::int32_t value) {
  return row ? row->put_ValueInteger(Bstr(column), value) : E_POINTER;
}

HRESULT WriteDouble(IROWKX* row, const std::string& column, double value) {
  return row ? row->put_ValueDouble(Bstr(column), value) : E_POINTER;
}

HRESULT WriteBigInteger(IROWKX* row, const std::string& column, std::int64_t value) {
  return row ? row->put_ValueBigInteger(Bstr(column), value) : E_POINTER;
}

HRESULT WriteDate(IROWKX* row, const std::string& column, double date) {
  return row ? row->put_ValueDateTime(Bstr(column), Variant::Date(date)) : E_POINTER;
}

HRESULT WriteNullDate(IROWKX* row, const std::string& column) {
  // An empty Variant stands for no date; 0.0 would be a valid DATE.
  return row ? row->put_ValueDateTime(Bstr(column), Variant()) : E_POINTER;
}

}  // namespace zem::zov
