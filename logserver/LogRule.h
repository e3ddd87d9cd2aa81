// A parsed rule: "selectors<blank or tab>target [max bytes [max files]]".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zem::logserver {

enum class TargetKind : int { None = 0, Console = 1, File = 2, Remote = 3 };

struct LogRule {
  std::string target;                      // as written, "-" and "@" included
  std::array<std::uint8_t, 32> selectors{};  // bit p of byte f: priority p of facility f
  std::uint32_t maxBytes = 4194304;
  std::uint32_t maxFiles = 32;
  TargetKind kind = TargetKind::None;
};

// Rule flags, from the rule's source.
inline constexpr std::uint32_t kRuleScrambled = 1;
inline constexpr std::uint32_t kRuleCreateFolder = 2;
inline constexpr std::uint32_t kRuleNotHidden = 4;

// Parses one rule; an unknown facility or priority word, or a target that is neither a
// path, "@host" nor "console", gives kind None.
LogRule ParseRule(std::string_view text);

}  // namespace zem::logserver
