// One DataAccess operation of the tank inventory (a DataAccessSession on the system
// database) with its calls guarded.
//
// The guarded calls go through the abandoning ComErrorHook: a failure is logged with the
// tag "TNKU" and ends the operation (ComOperationAbandoned, caught where it began). The
// plain column reads leave the caller's value as it was when DataAccess fails (a column
// that the row lacks, no row), which keeps the caller's default.
#pragma once

#include <cstdint>
#include <string>

#include "common/DataAccessSession.h"
#include "common/interfaces/DataAccess.h"
#include "platform/time/ZemTime.h"

namespace zem::tanks {

class TankDb {
 public:
  TankDb() = default;
  TankDb(const TankDb&) = delete;
  TankDb& operator=(const TankDb&) = delete;

  // The DataAccess object for this operation: its HRESULT, nothing logged.
  HRESULT Create() { return db_.CreateObject(); }
  // Takes IRSKX and IROWKX (guarded) and opens the system database (guarded).
  void Open();
  // Guarded; the success code of the statement.
  HRESULT Execute(const std::string& sql);
  HRESULT MoveFirst();
  HRESULT MoveNext();
  std::int32_t RecordCount();
  // Guarded: writes the current row.
  void Update();
  // Guarded; a database already closed is left alone. The session closes a database that
  // an operation ending early left open (its failure was logged).
  void Close();

  IROWKX* Row() const { return db_.Row(); }

 private:
  DataAccessSession db_;
};

// Guarded column reads of a row: the value, or the operation ends.
std::int32_t GuardedInt(IROWKX* row, const char* column);
double GuardedDouble(IROWKX* row, const char* column);
std::string GuardedString(IROWKX* row, const char* column);

// Guarded column writes of the current row; a time pair goes into the DATE column (its
// user part) and the column's "_ct" partner (its system part).
void GuardedPutInt(IROWKX* row, const char* column, std::int32_t value);
void GuardedPutTimePair(IROWKX* row, const std::string& column, const ZEMTIME_CZEMTIME& at);
// Guarded read of a time pair from the DATE column and its "_ct" partner.
ZEMTIME_CZEMTIME GuardedTimePair(IROWKX* row, const std::string& column);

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
