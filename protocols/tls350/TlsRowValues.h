// Typed reads of a query row's column by name, as the report handlers use them. Without a
// row the value is 0 (numbers), NaN (doubles) or 0.0 (dates); otherwise what the row's
// getter gives.
#pragma once

#include <cstdint>

#include "common/interfaces/DataAccess.h"

namespace zem::protocols {

std::int32_t RowInteger(IROWKX* row, const char* column);
double RowDouble(IROWKX* row, const char* column);
std::int64_t RowBig(IROWKX* row, const char* column);
// The column's automation date; 0.0 ("no date") when it is missing or not a date.
double RowDate(IROWKX* row, const char* column);

}  // namespace zem::protocols
