// The SQL functions and the collation that every DataAccess connection carries.
//
//   SUBSTRING(text, start, length)  characters [start, start+length) of the text, 1-based;
//                                   the part of that window inside the text (a start
//                                   below 1 shortens it, as the SQL dialect it mimics does)
//   PATINDEX(pattern, text)         1-based position of the pattern with every '%' removed,
//                                   exact comparison; 0 when absent or either is NULL
//   LEN(text)                       characters including trailing blanks; NULL for NULL
//   NOCASE                          case-insensitive order ignoring trailing blanks
//
// Positions and lengths count UTF-16 code units, as the console always has. The same
// definitions must be used by every connection that writes a database, otherwise an
// index declared COLLATE NOCASE would be kept under two different orders.
#pragma once

#include <string_view>

struct sqlite3;

namespace zem::dao {

// Registers the three functions and the collation on the connection; SQLite result code.
int RegisterSqlExtensions(sqlite3* db);

// The collation's comparison: -1, 0 or 1.
int CompareNoCase(std::string_view a, std::string_view b) noexcept;

}  // namespace zem::dao
