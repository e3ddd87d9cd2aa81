// Reading whole results of a DataAccess statement before the next statement on the same
// object replaces them.
#pragma once

#include <string>
#include <vector>

#include "common/DataAccessSession.h"

namespace zem::archive {

// The text of one column in every row of the statement's result ("" for NULL); false when
// the statement failed or the column could not be read.
bool QueryTexts(DataAccessSession& db, const std::string& sql, const char* column, std::vector<std::string>* out);

// Whether the statement's result has at least one row; false also when it failed.
bool QueryFindsRow(DataAccessSession& db, const std::string& sql);

// The column's text in the current row ("" for NULL or a failed read).
std::string TextOf(DataAccessSession& db, const char* column);

}  // namespace zem::archive
