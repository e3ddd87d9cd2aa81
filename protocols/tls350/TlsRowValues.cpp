/*
 * Reads one named column through the row's getter into a variable preset to the fallback, so a
 * null row returns that fallback untouched.
 */
#include "protocols/tls350/TlsRowValues.h"

#include "common/NaN.h"

namespace zem::protocols {

using zem::com::Bstr;
using zem::com::Variant;

std::int32_t RowInteger(IROWKX* row, const char* column) {
  std::int32_t value = 0;
  if (row) row->get_ValueInteger(Bstr(column), &value);
  return value;
}

double RowDouble(IROWKX* row, const char* column) {
  double value = kNaN;
  if (row) row->get_ValueDouble(Bstr(column), &value);
  return value;
}

std::int64_t RowBig(IROWKX* row, const char* column) {
  std::int64_t value = 0;
  if (row) row->get_ValueBigInteger(Bstr(column), &value);
  return value;
}

double RowDate(IROWKX* row, const char* column) {
  Variant value;
  // The row is tested before the getter and the type before date(), so date() runs just on a
  // VT_DATE variant.
  if (!row || FAILED(row->get_ValueDateTime(Bstr(column), &value)) || value.vt() != VT_DATE) return 0.0;
  return value.date();
}

}  // namespace zem::protocols
