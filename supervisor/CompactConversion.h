// The compact database format: the compaction of a file through the platform's engine
// object, and the one-time conversion of a compact database of schema version 357 into
// SQLite (the template filled table by table, the old file kept as "<path>-sqlce").
// The compact engine and back end do not exist on this platform, so both fail here with
// their codes; the steps around them are complete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "supervisor/DatabaseCare.h"
#include "supervisor/DatabaseOpener.h"

namespace zem::supervisor {

inline constexpr std::uint32_t kConvertDone = 0;
inline constexpr std::uint32_t kConvertAlreadySqlite = 0x7001;
inline constexpr std::uint32_t kConvertTemplateCopy = 0x80047001;
inline constexpr std::uint32_t kConvertFinalCopy = 0x80047002;
inline constexpr std::uint32_t kConvertOpen = 0x80047003;
inline constexpr std::uint32_t kConvertExclusive = 0x80047004;
inline constexpr std::uint32_t kConvertVersionRead = 0x80047005;
inline constexpr std::uint32_t kConvertVersion = 0x80047006;
inline constexpr std::uint32_t kConvertOutOfMemory = 0x8007000E;

// 1 when the destination was written, 0 otherwise (the source is never changed). An
// empty password is a password; none is given as nullptr.
int CompactDatabaseFile(const DatabaseCare& care, const std::string& source, const std::string& destination,
                        const std::string* password);
inline int CompactDatabaseFile(const DatabaseCare& care, const std::string& source, const std::string& destination,
                               const std::string& password) {
  return CompactDatabaseFile(care, source, destination, &password);
}

// A conversion result code; logs its END line with the row counters.
std::uint32_t ConvertCompactToLite(const DatabaseCare& care, const std::string& path);

// Checks the old file and copies the template to "<path>-sqlite" (newPath): 0,
// kConvertAlreadySqlite, kConvertExclusive or kConvertTemplateCopy.
std::uint32_t PreparePaths(const std::string& path, std::string& newPath);

// The finishing step: the old file becomes "<path>-sqlce" and the new file is copied over
// path, then deleted. kConvertDone, or kConvertFinalCopy with the old file back at path.
std::uint32_t FinishConversion(const std::string& path, const std::string& newPath);

// The tables of the new database in copy order: each table after the table its creating
// statement first refers to (REFERENCES), each once, sqlite_sequence left out.
std::vector<std::string> ListTablesInCopyOrder(OpenSet& newSet);

// Copies every row of one table from the old database into the new one (whose rows of
// that table go first): NULL columns, unnamed ones and the compact stamp column "d" are
// left out, and each row gets the stamp ts = base + its index. Counts the rows and the
// rows that failed.
void CopyTable(const std::string& table, OpenSet& oldSet, OpenSet& newSet);

// The process-wide counters of the last conversion.
struct ConversionCounters {
  std::int32_t rows = 0;
  std::int32_t failed = 0;
};
ConversionCounters LastConversionCounters();
void ResetConversionCounters();

}  // namespace zem::supervisor
