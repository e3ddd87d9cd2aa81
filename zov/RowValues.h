// Typed reads and writes of one column of the current DataAccess row, as the manager's
// rows and queries use them. A read that fails leaves the "no value" of its type (0, NaN,
// 0.0, an empty text) and returns the getter's failure, so a caller may pass it on to
// CDazRecord::Column or ignore it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/HResult.h"

struct IROWKX;

namespace zem::zov {

HRESULT ReadInteger(IROWKX* row, const std::string& column, std::int32_t* value);
// NULL reads NaN.
HRESULT ReadDouble(IROWKX* row, const std::string& column, double* value);
HRESULT ReadBigInteger(IROWKX* row, const std::string& column, std::int64_t* value);
// The DATE of a date column; 0.0 for NULL (or any value that is not a DATE).
HRESULT ReadDate(IROWKX* row, const std::string& column, double* value);
HRESULT ReadText(IROWKX* row, const std::string& column, std::string* value);

HRESULT WriteInteger(IROWKX* row, const std::string& column, std::int32_t value);
// NaN stores NULL.
HRESULT WriteDouble(IROWKX* row, const std::string& column, double value);
HRESULT WriteBigInteger(IROWKX* row, const std::string& column, std::int64_t value);
HRESULT WriteDate(IROWKX* row, const std::string& column, double date);
HRESULT WriteNullDate(IROWKX* row, const std::string& column);

}  // namespace zem::zov
