// The rules of a read-only connection (IDAOKX::OpenReadOnly): every text is exactly one
// statement that SQLite reports as read-only, and the authorizer refuses ATTACH and any
// read of the column isp_passwd (the stored service passwords).
#pragma once

#include <string>
#include <string_view>

struct sqlite3;

namespace zem::dao {

// Installs the authorizer on the connection: SQLITE_OK, else SQLite's error code.
int InstallReadOnlyAuthorizer(sqlite3* db);

// True when the text compiles to exactly one statement (blanks, comments and ';' around
// it aside) and SQLite reports that statement as read-only; otherwise false with *why.
bool IsOneReadOnlyStatement(sqlite3* db, std::string_view text, std::string* why);

}  // namespace zem::dao
