// The tables whose rows the archive keeps for two years, with what the keeper needs of
// each: the key that finds a row in the archive (with its parent key for the child
// tables), how many rows the live table keeps, the condition that protects live rows from
// the prune and the trim, and the column that dates a row for the prune.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zem::archive {

struct ArchivedTable {
  const char* table;
  const char* key;
  const char* parentKey;   // nullptr: the key alone finds a row
  std::uint32_t rowLimit;  // rows the live table keeps; 0: no limit
  const char* liveCondition;  // appended to the live prune and trim ("" for none)
  const char* timeColumn;  // nullptr: never pruned by age
};

// The twelve entries in pass order.
std::span<const ArchivedTable> ArchivedTables();

// The entry of that table name (exact, case-sensitive), or nullptr.
const ArchivedTable* FindArchivedTable(std::string_view table);

}  // namespace zem::archive
