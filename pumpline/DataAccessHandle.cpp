/*
 * Holds one database access object and passes opening, statements, cursor moves and column reads
 * on to its interfaces. What could not be created or fetched stays a null pointer, which the
 * forwarding methods turn into E_FAIL or E_POINTER. A caller opens first, then executes a
 * statement, moves the cursor and reads columns by name.
 */
#include "pumpline/DataAccessHandle.h"

#include "platform/com/Activation.h"

namespace zem::vorn {
namespace {
// Asks for the interface by name as IDispatch, then converts it; on failure the member keeps its
// null.
template <class T>
void Fetch(IDAOKX* dao, const char* name, com::ComPtr<T>* out) {
  com::ComPtr<IDispatch> d;
  if (SUCCEEDED(dao->GetInterface(com::Bstr(name), d.put())) && d) d.As(out);
}
}  // namespace

DataAccessHandle::DataAccessHandle() {
  // By ProgID: the same class as CLSID_DAOKX in an installation, and what a test's
  // stand-in takes over.
  if (FAILED(com::CreateInstance<IDAOKX>(kProgIdDAOKXIndependent, &dao_, CLSCTX_SERVER)) || !dao_) {
    dao_ = nullptr;
    return;
  }
  Fetch(dao_.get(), "IRSKX", &rs_);
  Fetch(dao_.get(), "IROWKX", &row_);
}

DataAccessHandle::~DataAccessHandle() {
  // Close has to come before the releases below, while the object is still held.
  if (open_ && dao_) dao_->Close();
  row_ = nullptr;
  rs_ = nullptr;
  dao_ = nullptr;
}

HRESULT DataAccessHandle::Open() {
  if (!dao_) return E_FAIL;
  const HRESULT hr = dao_->Open(com::Bstr(kSystemDatabase), com::Bstr(""), com::Bstr(""));
  open_ = SUCCEEDED(hr);
  return hr;
}

HRESULT DataAccessHandle::Execute(const std::string& sql) { return dao_ ? dao_->Execute(com::Bstr(sql)) : E_FAIL; }
HRESULT DataAccessHandle::MoveFirst() { return rs_ ? rs_->MoveFirst() : E_POINTER; }
HRESULT DataAccessHandle::MoveNext() { return rs_ ? rs_->MoveNext() : E_POINTER; }

HRESULT DataAccessHandle::Integer(const char* column, std::int32_t* value) {
  return row_ ? row_->get_ValueInteger(com::Bstr(column), value) : E_POINTER;
}
HRESULT DataAccessHandle::Double(const char* column, double* value) {
  return row_ ? row_->get_ValueDouble(com::Bstr(column), value) : E_POINTER;
}
HRESULT DataAccessHandle::DateTime(const char* column, com::Variant* value) {
  return row_ ? row_->get_ValueDateTime(com::Bstr(column), value) : E_POINTER;
}

}  // namespace zem::vorn
