// One DataAccess operation of the tank inventory: its own DAOKX object on the system
// database, its IRSKX and IROWKX interfaces, closed and released on every way out.
//
// The guarded calls go through the abandoning ComErrorHook: a failure is logged with the
// tag "TNKU" and ends the operation (ComOperationAbandoned, caught where it began). The
// plain column reads leave the caller's value as it was when DataAccess fails (a column
// that the row lacks, no row), which keeps the caller's default.
#pragma once

#include <cstdint>
#include <string>

#include "common/interfaces/DataAccess.h"
#include "platform/com/ComPtr.h"

namespace zem::tanks {

inline constexpr const char* kSystemDb = "\\Disk\\ZEM\\Db\\system.db";

// A new DataAccess object (CLSCTX 0x17): its HRESULT (E_NOINTERFACE for no object),
// nothing logged.
HRESULT CreateDataAccess(com::ComPtr<IDAOKX>* dao);

class TankDb {
 public:
  TankDb() = default;
  ~TankDb();
  TankDb(const TankDb&) = delete;
  TankDb& operator=(const TankDb&) = delete;

  // CreateDataAccess for this operation.
  HRESULT Create() { return CreateDataAccess(&dao_); }
  // Takes IRSKX and IROWKX (guarded) and opens the system database (guarded).
  void Open();
  // Guarded; the success code of the statement.
  HRESULT Execute(const std::string& sql);
  HRESULT MoveFirst();
  HRESULT MoveNext();
  std::int32_t RecordCount();
  // Guarded; a database already closed is left alone.
  void Close();

  IROWKX* Row() const { return row_.get(); }

 private:
  com::ComPtr<IDAOKX> dao_;
  com::ComPtr<IRSKX> rs_;
  com::ComPtr<IROWKX> row_;
  bool open_ = false;
};

// Guarded column reads of a row: the value, or the operation ends.
std::int32_t GuardedInt(IROWKX* row, const char* column);
double GuardedDouble(IROWKX* row, const char* column);
std::string GuardedString(IROWKX* row, const char* column);

// Plain column reads: false, and value as it was, when the read fails.
bool PlainInt(IROWKX* row, const char* column, std::int32_t* value);
bool PlainDouble(IROWKX* row, const char* column, double* value);
// The read's own result (the caller decides).
HRESULT PlainString(IROWKX* row, const char* column, std::string* value);

// "Y" exactly, as DataAccess gives the text (trailing blanks removed).
inline bool IsYes(const std::string& text) { return text == "Y"; }

// Seconds to minutes: (seconds + 30) / 60 in unsigned 32-bit arithmetic.
inline std::uint32_t SecondsToMinutes(std::int32_t seconds) {
  return (static_cast<std::uint32_t>(seconds) + 30u) / 60u;
}

}  // namespace zem::tanks
