/*
 * Reads and writes single columns of a row, passing each call's result through Column. A missing
 * row or a failed read yields a fallback value instead of an error, so a row type can fill its
 * fields one after another without checks in between. Failed calls therefore show only in what
 * Column has noted.
 */
#include "lld/LldRecord.h"

#include "common/interfaces/DataAccess.h"
#include "platform/com/Variant.h"

namespace zem::lld {

using com::Bstr;
using com::Variant;

// A result of 0 can be a stored zero, a failed read or a missing row; the caller cannot tell them
// apart.
std::int32_t CLldRecord::Int(IROWKX* row, const char* name) {
  std::int32_t v = 0;
  if (!row || FAILED(Column(row->get_ValueInteger(Bstr(name), &v)))) return 0;
  return v;
}

double CLldRecord::Double(IROWKX* row, const char* name) {
  double v = InvalidDouble();
  if (!row || FAILED(Column(row->get_ValueDouble(Bstr(name), &v)))) return InvalidDouble();
  return v;
}

std::string CLldRecord::Text(IROWKX* row, const char* name) {
  Bstr v;
  if (!row || FAILED(Column(row->get_ValueString(Bstr(name), &v)))) return {};
  return v.str();
}

double CLldRecord::Date(IROWKX* row, const char* name) {
  Variant v;
  if (!row || FAILED(Column(row->get_ValueDateTime(Bstr(name), &v)))) return 0.0;
  return v.vt() == VT_DATE ? v.date() : 0.0;
}

LldStamp CLldRecord::Stamp(IROWKX* row, const std::string& name) {
  LldStamp s;
  s.date = Date(row, name.c_str());
  std::int64_t ct = 0;
  // The two halves are read independently: for rpt_ends, the date comes from rpt_ends and ct from
  // rpt_ends_ct, and one can fail while the other is kept.
  if (row && SUCCEEDED(Column(row->get_ValueBigInteger(Bstr(name + "_ct"), &ct))))
    s.ct = CZemTime(static_cast<std::uint64_t>(ct));
  return s;
}

void CLldRecord::SetInt(IROWKX* row, const char* name, std::int32_t value) {
  if (row) Column(row->put_ValueInteger(Bstr(name), value));
}

void CLldRecord::SetDouble(IROWKX* row, const char* name, double value) {
  if (row) Column(row->put_ValueDouble(Bstr(name), value));
}

void CLldRecord::SetStamp(IROWKX* row, const std::string& name, const LldStamp& value) {
  if (!row) return;
  Column(row->put_ValueDateTime(Bstr(name), value.IsSet() ? Variant::Date(value.date) : Variant()));
  Column(row->put_ValueBigInteger(Bstr(name + "_ct"), static_cast<std::int64_t>(value.ct.Value())));
}

}  // namespace zem::lld
