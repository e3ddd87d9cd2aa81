/*
 * Runs the database calls of one tank operation and decides per call what a failure means. The
 * guarded functions pass each HRESULT through Check, which hands a failure to ComErrorHook
 * together with the interface it came from, so code after a guarded call may rely on its success.
 * The plain reads skip Check and leave the decision to their caller. The object must be created
 * before Open, and Open must come before any use of the cursor or the row.
 */
#include "tanks/TankDb.h"

#include "common/ComErrorHook.h"
#include "common/VariantDate.h"
#include "tanks/TankLogTag.h"

namespace zem::tanks {

using com::Bstr;

namespace {

template <class I>
void Check(HRESULT hr, I* itf) {
  if (FAILED(hr)) ComErrorHook(kTankLogTag, hr, itf, I::kIid);
}
}  // namespace

void TankDb::Open() {
  Check(db_.TakeInterfaces(), db_.Object());
  Check(db_.Open(), db_.Object());
}

HRESULT TankDb::Execute(const std::string& sql) {
  const HRESULT hr = db_.Execute(sql);
  Check(hr, db_.Object());
  return hr;
}

HRESULT TankDb::MoveFirst() {
  const HRESULT hr = db_.Cursor()->MoveFirst();
  Check(hr, db_.Cursor());
  return hr;
}

HRESULT TankDb::MoveNext() {
  const HRESULT hr = db_.Next();
  Check(hr, db_.Cursor());
  return hr;
}

std::int32_t TankDb::RecordCount() {
  std::int32_t count = 0;
  Check(db_.Cursor()->get_RecordCount(&count), db_.Cursor());
  return count;
}

void TankDb::Update() { Check(db_.Cursor()->Update(), db_.Cursor()); }

void TankDb::Close() {
  // Returns before Check, so closing twice is not reported as a failure.
  if (!db_.IsOpen()) return;
  Check(db_.Close(), db_.Object());
}

std::int32_t GuardedInt(IROWKX* row, const char* column) {
  std::int32_t value = 0;
  Check(row->get_ValueInteger(Bstr(column), &value), row);
  return value;
}

double GuardedDouble(IROWKX* row, const char* column) {
  double value = 0.0;
  Check(row->get_ValueDouble(Bstr(column), &value), row);
  return value;
}

std::string GuardedString(IROWKX* row, const char* column) {
  Bstr value;
  Check(row->get_ValueString(Bstr(column), &value), row);
  return value.str();
}

void GuardedPutInt(IROWKX* row, const char* column, std::int32_t value) {
  Check(row->put_ValueInteger(Bstr(column), value), row);
}

void GuardedPutTimePair(IROWKX* row, const std::string& column, const ZEMTIME_CZEMTIME& at) {
  com::Variant date;
  FileTimeToVariantDate(at.user.Value(), &date);
  Check(row->put_ValueDateTime(Bstr(column), date), row);
  Check(row->put_ValueBigInteger(Bstr(column + "_ct"), static_cast<std::int64_t>(at.system.Value())), row);
}

ZEMTIME_CZEMTIME GuardedTimePair(IROWKX* row, const std::string& column) {
  ZEMTIME_CZEMTIME at;
  com::Variant date;
  Check(row->get_ValueDateTime(Bstr(column), &date), row);
  std::uint64_t user = 0;
  // A date that does not convert leaves the user part as constructed; the system part is still
  // read from its own column.
  if (VariantDateToFileTime(date, &user)) at.user = user;
  std::int64_t system = 0;
  Check(row->get_ValueBigInteger(Bstr(column + "_ct"), &system), row);
  // The column is signed; the cast restores the unsigned value that GuardedPutTimePair stored.
  at.system = static_cast<std::uint64_t>(system);
  return at;
}

bool PlainInt(IROWKX* row, const char* column, std::int32_t* value) {
  // The call writes into a copy, so an output changed by a failing read never reaches the caller's
  // default.
  std::int32_t v = *value;
  if (FAILED(row->get_ValueInteger(Bstr(column), &v))) return false;
  *value = v;
  return true;
}

bool PlainDouble(IROWKX* row, const char* column, double* value) {
  double v = *value;
  if (FAILED(row->get_ValueDouble(Bstr(column), &v))) return false;
  *value = v;
  return true;
}

HRESULT PlainString(IROWKX* row, const char* column, std::string* value) {
  Bstr v;
  const HRESULT hr = row->get_ValueString(Bstr(column), &v);
  if (SUCCEEDED(hr)) *value = v.str();
  return hr;
}

}  // namespace zem::tanks
