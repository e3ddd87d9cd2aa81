// The upgrade of the databases by script files: for each database, read the schema
// version, run every "\Disk\ZEM\Init\<prefix><version>*.sql" (in the order the folder
// lists them), read the version again, and repeat until no script raises it. Then the
// serial-number stamp, the daily backup and, for a database still in the compact format,
// its conversion.
#pragma once

#include <string>

#include "supervisor/DatabaseCare.h"
#include "supervisor/DatabaseOpener.h"

namespace zem::supervisor {

// The number of script files run for the last database, or a negative code (every
// failure is logged and shown; the database is closed first).
int UpdateDatabases(const DatabaseCare& care);

// Runs one script file of the Init folder on the open database: kScriptEnd, or a
// negative code (the database is then closed).
int RunScriptFile(const DatabaseCare& care, OpenSet& set, const std::string& fileName);

}  // namespace zem::supervisor
