// DataAccessSession: one DataAccess operation. Its own DAOKX object with the object's
// cursor (IRSKX) and row (IROWKX), a database opened on it (the system database unless
// told otherwise) and the rows of each statement run through it. An open database is
// closed on every way out.
//
//   DataAccessSession db;
//   HRESULT hr = db.CreateAndOpen();           // or Create and Open, each failure on its own
//   for (hr = db.Query(sql); hr == S_OK; hr = db.Next()) Use(db.Row());
//
// The object is created by its ProgID "DataAccess.DAOKX" (the class CLSID_DAOKX in an
// installation, and what a test's stand-in takes over) for CLSCTX_SERVER: in-process, or
// the process that serves it.
#pragma once

#include <string>

#include "common/SystemDatabase.h"
#include "common/interfaces/DataAccess.h"
#include "platform/com/ComPtr.h"

namespace zem {

class DataAccessSession {
 public:
  DataAccessSession() = default;
  ~DataAccessSession();
  DataAccessSession(DataAccessSession&& other) noexcept;
  DataAccessSession& operator=(DataAccessSession&& other) noexcept;
  DataAccessSession(const DataAccessSession&) = delete;
  DataAccessSession& operator=(const DataAccessSession&) = delete;

  // The object: the activation's failure, or E_POINTER when it gave no object.
  HRESULT CreateObject();
  // Both interfaces by name (GetDataAccessInterface), each tried; the first failure. An
  // interface that was not had stays empty, so the caller can tell which one it was.
  HRESULT TakeInterfaces();
  // CreateObject, then TakeInterfaces: the first failure.
  HRESULT Create();

  // Open and OpenTable of the object (E_POINTER without one): the database file in its
  // console form. A success leaves the database open until Close.
  HRESULT Open(const std::string& file = kSystemDatabasePath);
  HRESULT OpenTable(const std::string& table, const std::string& file = kSystemDatabasePath);
  // IDAOKX::OpenReadOnly: one read-only statement per Execute, no ATTACH, no passwords.
  HRESULT OpenReadOnly(const std::string& file = kSystemDatabasePath);
  // Create, then Open: the first failure.
  HRESULT CreateAndOpen(const std::string& file = kSystemDatabasePath);
  // Closes an open database: Close's result; S_OK when none is open.
  HRESULT Close();
  // Closes and releases the object and its interfaces.
  void Reset();

  // Runs a statement: Execute's result (E_POINTER without an object).
  HRESULT Execute(const std::string& sql);
  // Runs a statement and moves to its first row: S_OK with a row current, S_FALSE when
  // the result has none (or the cursor cannot move), else the failure of the statement.
  HRESULT Query(const std::string& sql);
  // Moves to the next row: MoveNext's result, S_OK while a row is current.
  HRESULT Next();

  IDAOKX* Object() const { return dao_.get(); }
  IRSKX* Cursor() const { return rs_.get(); }
  IROWKX* Row() const { return row_.get(); }
  bool IsOpen() const { return open_; }

 private:
  com::ComPtr<IDAOKX> dao_;
  com::ComPtr<IRSKX> rs_;
  com::ComPtr<IROWKX> row_;
  bool open_ = false;
};

}  // namespace zem
