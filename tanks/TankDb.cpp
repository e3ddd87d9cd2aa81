#include "tanks/TankDb.h"
#include "tanks/TankLogTag.h"

#include "common/ComErrorHook.h"
#include "common/DataAccessInterface.h"
#include "platform/com/Activation.h"

namespace zem::tanks {

using com::Bstr;
using com::ComPtr;

namespace {
// Every server context: in-process, local and remote server, and the in-process handler.
constexpr DWORD kDataAccessContext = 0x17;

template <class I>
void Check(HRESULT hr, I* itf) {
  if (FAILED(hr)) ComErrorHook(kTankLogTag, hr, itf, I::kIid);
}
}  // namespace

HRESULT CreateDataAccess(ComPtr<IDAOKX>* dao) {
  HRESULT hr = com::CreateInstance<IDAOKX>(kProgIdDAOKXIndependent, dao, kDataAccessContext);
  if (SUCCEEDED(hr) && !*dao) hr = E_NOINTERFACE;
  return hr;
}

TankDb::~TankDb() {
  if (open_ && dao_) dao_->Close();  // an operation that ended early; its failure was logged
}

void TankDb::Open() {
  Check(GetDataAccessInterface(dao_.get(), "IRSKX", &rs_), dao_.get());
  Check(GetDataAccessInterface(dao_.get(), "IROWKX", &row_), dao_.get());
  Check(dao_->Open(Bstr(kSystemDb), Bstr(""), Bstr("")), dao_.get());
  open_ = true;
}

HRESULT TankDb::Execute(const std::string& sql) {
  const HRESULT hr = dao_->Execute(Bstr(sql));
  Check(hr, dao_.get());
  return hr;
}

HRESULT TankDb::MoveFirst() {
  const HRESULT hr = rs_->MoveFirst();
  Check(hr, rs_.get());
  return hr;
}

HRESULT TankDb::MoveNext() {
  const HRESULT hr = rs_->MoveNext();
  Check(hr, rs_.get());
  return hr;
}

std::int32_t TankDb::RecordCount() {
  std::int32_t count = 0;
  Check(rs_->get_RecordCount(&count), rs_.get());
  return count;
}

void TankDb::Close() {
  if (!open_) return;
  open_ = false;
  Check(dao_->Close(), dao_.get());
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

bool PlainInt(IROWKX* row, const char* column, std::int32_t* value) {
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
