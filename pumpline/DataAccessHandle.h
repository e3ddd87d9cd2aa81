// DataAccessHandle: one DataAccess object with its cursor (IRSKX) and row (IROWKX)
// interfaces for one database operation of the pump line control. Open opens the system
// database; the destructor closes it when it was opened and releases what it holds.
#pragma once

#include <cstdint>
#include <string>

#include "common/interfaces/DataAccess.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Variant.h"

namespace zem::vorn {

inline constexpr const char* kSystemDatabase = "\\Disk\\ZEM\\Db\\system.db";

class DataAccessHandle {
 public:
  // Creates the access object (by its ProgID, in-process or a server) and fetches the
  // cursor and row interfaces.
  DataAccessHandle();
  ~DataAccessHandle();
  DataAccessHandle(const DataAccessHandle&) = delete;
  DataAccessHandle& operator=(const DataAccessHandle&) = delete;

  // False when the access object could not be created.
  bool Valid() const { return dao_ != nullptr; }
  HRESULT Open();
  HRESULT Execute(const std::string& sql);
  HRESULT MoveFirst();
  HRESULT MoveNext();
  HRESULT Integer(const char* column, std::int32_t* value);
  HRESULT Double(const char* column, double* value);
  HRESULT DateTime(const char* column, com::Variant* value);

 private:
  com::ComPtr<IDAOKX> dao_;
  com::ComPtr<IRSKX> rs_;
  com::ComPtr<IROWKX> row_;
  bool open_ = false;
};

}  // namespace zem::vorn
