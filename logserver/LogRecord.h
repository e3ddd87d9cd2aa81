// One log record as the server reads it from a queue message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zem::logserver {

inline constexpr int kDefaultPri = 14;  // user.info
inline constexpr std::size_t kTextCapacity = 2048;

struct ParsedRecord {
  int pri = kDefaultPri;
  std::string text;  // escaped: control bytes as ^X, 0x7F..0x9F as \ooo, line feed as blank
};

// Reads the optional "<PRI>" and escapes the rest of one record.
ParsedRecord ParseRecord(std::string_view record);

// Splits a queue message into its records: each ends with NUL, an empty record ends
// the list; a message without the final NULs ends at its last byte.
std::vector<std::string_view> SplitQueueMessage(std::string_view message);

// True when the escaped text starts with a "Mmm dd hh:mm:ss " stamp (only the five
// separator positions are looked at).
bool HasTimeStamp(std::string_view text);

}  // namespace zem::logserver
