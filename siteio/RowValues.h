// Column reads of the input and output tables: a value that cannot be read is 0 or empty.
#pragma once

#include <cstdint>
#include <string>

#include "common/interfaces/DataAccess.h"

namespace zem::siteio {

std::int32_t RowInt(IROWKX* row, const char* column);
std::string RowText(IROWKX* row, const char* column);
// The yes/no columns ("inp_visible", "out_autooff", ...): true when the text begins with 'Y'.
bool RowFlag(IROWKX* row, const char* column);

}  // namespace zem::siteio
