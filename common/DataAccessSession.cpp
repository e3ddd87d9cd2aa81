/*
 * Wraps one DataAccess object and tracks whether a database is open on it. Creation comes first,
 * then an open, then statements, whose rows are reached through the cursor and row interfaces. The
 * open flag is set only with an object present and moves along with it, which lets Close use the
 * object without a null check.
 */
#include "common/DataAccessSession.h"

#include <utility>

#include "common/DataAccessInterface.h"
#include "platform/com/Activation.h"
#include "platform/com/Bstr.h"

namespace zem {

using com::Bstr;

DataAccessSession::~DataAccessSession() { Close(); }

// The source gives up its open flag too, so its destructor does not close the database taken over
// here.
DataAccessSession::DataAccessSession(DataAccessSession&& other) noexcept
    : dao_(std::move(other.dao_)),
      rs_(std::move(other.rs_)),
      row_(std::move(other.row_)),
      open_(std::exchange(other.open_, false)) {}

DataAccessSession& DataAccessSession::operator=(DataAccessSession&& other) noexcept {
  if (this == &other) return *this;
  // Closes this session's own database before its pointers are overwritten.
  Reset();
  dao_ = std::move(other.dao_);
  rs_ = std::move(other.rs_);
  row_ = std::move(other.row_);
  open_ = std::exchange(other.open_, false);
  return *this;
}

HRESULT DataAccessSession::CreateObject() {
  const HRESULT hr = com::CreateInstance<IDAOKX>(kProgIdDAOKXIndependent, &dao_, CLSCTX_SERVER);
  if (FAILED(hr)) return hr;
  return dao_ ? S_OK : E_POINTER;
}

HRESULT DataAccessSession::TakeInterfaces() {
  if (!dao_) return E_POINTER;
  const HRESULT cursor = GetDataAccessInterface(dao_.get(), "IRSKX", &rs_);
  // Fetched even when the cursor failed, so one missing interface does not hide the other.
  const HRESULT row = GetDataAccessInterface(dao_.get(), "IROWKX", &row_);
  return FAILED(cursor) ? cursor : row;
}

HRESULT DataAccessSession::Create() {
  const HRESULT hr = CreateObject();
  return FAILED(hr) ? hr : TakeInterfaces();
}

HRESULT DataAccessSession::Open(const std::string& file) {
  if (!dao_) return E_POINTER;
  const HRESULT hr = dao_->Open(Bstr(file), Bstr(""), Bstr(""));
  // A failed open does not clear the flag: a database opened earlier still gets its Close.
  open_ = open_ || SUCCEEDED(hr);
  return hr;
}

HRESULT DataAccessSession::OpenTable(const std::string& table, const std::string& file) {
  if (!dao_) return E_POINTER;
  const HRESULT hr = dao_->OpenTable(Bstr(table), Bstr(file), Bstr(""), Bstr(""));
  open_ = open_ || SUCCEEDED(hr);
  return hr;
}

HRESULT DataAccessSession::OpenReadOnly(const std::string& file) {
  if (!dao_) return E_POINTER;
  const HRESULT hr = dao_->OpenReadOnly(Bstr(file));
  open_ = open_ || SUCCEEDED(hr);
  return hr;
}

HRESULT DataAccessSession::CreateAndOpen(const std::string& file) {
  const HRESULT hr = Create();
  return FAILED(hr) ? hr : Open(file);
}

HRESULT DataAccessSession::Close() {
  if (!open_) return S_OK;
  // Cleared before the call, so a failing Close is not repeated by the destructor.
  open_ = false;
  return dao_->Close();
}

void DataAccessSession::Reset() {
  Close();
  row_ = nullptr;
  rs_ = nullptr;
  dao_ = nullptr;
}

HRESULT DataAccessSession::Execute(const std::string& sql) { return dao_ ? dao_->Execute(Bstr(sql)) : E_POINTER; }

HRESULT DataAccessSession::Query(const std::string& sql) {
  // Checked before Execute, so without a cursor the statement is not run at all.
  if (!rs_) return E_POINTER;
  const HRESULT hr = Execute(sql);
  if (FAILED(hr)) return hr;
  return rs_->MoveFirst() == S_OK ? S_OK : S_FALSE;
}

HRESULT DataAccessSession::Next() { return rs_ ? rs_->MoveNext() : E_POINTER; }

}  // namespace zem
