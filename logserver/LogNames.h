// Name tables of the log server: facility and priority words read in rules, and the
// short names written into lines.
#pragma once

#include <optional>
#include <string_view>

namespace zem::logserver {

inline constexpr int kPriorityNone = 16;  // "none": clears the facility
inline constexpr int kPriorityAll = 255;  // "*": every priority

// Facility code (number times 8) of a rule word, case-sensitive; nullopt when unknown.
std::optional<int> FacilityCode(std::string_view name);
// Priority value of a rule word: 0..7, kPriorityNone or kPriorityAll; nullopt when unknown.
std::optional<int> PriorityValue(std::string_view name);

// Names written into lines by "<%s.%s> ".
const char* FacilityOutputName(int facilityNumber);
const char* PriorityOutputName(int priority);

}  // namespace zem::logserver
