/*
 * Parses one rule line into a selector byte per facility, a target word and, for files, two
 * limits. Selector blocks are read left to right and each changes the bytes left by the ones
 * before, so their order matters; the target word then decides the kind. An unknown facility or
 * priority word discards the whole rule, earlier blocks included.
 */
#include "logserver/LogRule.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "logserver/LogNames.h"

namespace zem::logserver {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

void SetSelectorBits(std::uint8_t& byte, int priority, bool exclude, bool only) {
  // Tested before "only", so "=none" acts like "none".
  if (priority == kPriorityNone) {
    byte = exclude ? 0xFF : 0;
  } else if (only) {
    if (priority > 7) return;  // "=*" names no single priority: no bit of the byte
    auto bit = static_cast<std::uint8_t>(1u << priority);
    byte = exclude ? static_cast<std::uint8_t>(byte & ~bit) : static_cast<std::uint8_t>(byte | bit);
  } else if (priority == kPriorityAll) {
    byte = exclude ? 0 : 0xFF;
  } else {
    // A plain priority covers itself and everything more urgent: "warn" is 4, so (1 << 5) - 1 =
    // 0x1F, bits 0 to 4. With "!" the same bits are cleared: "*.info;*.!err" leaves 0x7F & ~0x0F =
    // 0x70, that is warn, notice and info.
    auto bits = static_cast<std::uint8_t>((1u << (priority + 1)) - 1);
    byte = exclude ? static_cast<std::uint8_t>(byte & ~bits) : static_cast<std::uint8_t>(byte | bits);
  }
}

// Reads an unsigned decimal number at pos; one that does not fit in 32 bits counts as 0.
bool ReadNumber(std::string_view text, std::size_t& pos, std::uint32_t& value) {
  std::size_t start = pos;
  unsigned long long v = 0;
  bool overflow = false;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    v = v * 10 + static_cast<unsigned>(text[pos] - '0');
    // Once set, the flag stays, so a later wrap of v does not matter.
    if (v > 0xFFFFFFFFull) overflow = true;
    ++pos;
  }
  if (pos == start) return false;
  value = overflow ? 0 : static_cast<std::uint32_t>(v);
  return true;
}

}  // namespace

LogRule ParseRule(std::string_view text) {
  LogRule rule;
  std::size_t pos = 0;
  const std::size_t n = text.size();

  // Selector blocks, separated by ";", ending at the first tab or blank outside a name.
  while (pos < n && !IsBlank(text[pos])) {
    std::size_t blockStart = pos;
    // Blanks do not stop the search for the dot, as a facility list may have them after a comma:
    // "kern, mail.err".
    std::size_t dot = pos;
    while (dot < n && text[dot] != '.' && text[dot] != '\t') ++dot;
    if (dot >= n || text[dot] != '.') return LogRule{};  // a block without a priority
    std::size_t wordStart = dot + 1;
    std::size_t wordEnd = wordStart;
    while (wordEnd < n && !IsBlank(text[wordEnd]) && text[wordEnd] != ',' && text[wordEnd] != ';') ++wordEnd;
    std::string_view word = text.substr(wordStart, wordEnd - wordStart);
    // A comma after the priority word ends the block too: "mail.err,news.crit" is two blocks.
    pos = wordEnd;
    while (pos < n && (text[pos] == ',' || text[pos] == ';')) ++pos;

    bool exclude = false, only = false;
    if (!word.empty() && word[0] == '!') {
      exclude = true;
      word.remove_prefix(1);
    }
    if (!word.empty() && word[0] == '=') {
      only = true;
      word.remove_prefix(1);
    }
    auto priority = PriorityValue(word);
    if (!priority) return LogRule{};

    // Facility list: from the block start up to the first tab, blank, "." or ";".
    std::vector<int> facilities;
    // Second pass over the block, now that its priority is known.
    std::size_t f = blockStart;
    while (f < n && !IsBlank(text[f]) && text[f] != '.' && text[f] != ';') {
      while (f < n && (text[f] == ',' || text[f] == ' ')) ++f;
      std::size_t fe = f;
      while (fe < n && !IsBlank(text[fe]) && text[fe] != ',' && text[fe] != ';' && text[fe] != '.') ++fe;
      std::string_view name = text.substr(f, fe - f);
      if (name.empty()) break;
      if (name == "*") {
        for (int i = 0; i < 32; ++i) facilities.push_back(i);
      } else {
        auto code = FacilityCode(name);
        if (!code) return LogRule{};
        facilities.push_back(*code / 8);
      }
      f = fe;
    }
    for (int facility : facilities) {
      if (facility < 32) SetSelectorBits(rule.selectors[static_cast<std::size_t>(facility)], *priority, exclude, only);
    }
  }

  while (pos < n && IsBlank(text[pos])) ++pos;
  std::size_t targetEnd = pos;
  while (targetEnd < n && !IsBlank(text[targetEnd]) && text[targetEnd] != ',' && text[targetEnd] != ';') ++targetEnd;
  rule.target = std::string(text.substr(pos, targetEnd - pos));
  pos = targetEnd;

  std::string_view bare = rule.target;
  // The dash is skipped only to find the kind; rule.target keeps it.
  if (!bare.empty() && bare[0] == '-') bare.remove_prefix(1);
  if (!bare.empty() && (bare[0] == '/' || bare[0] == '\\')) {
    rule.kind = TargetKind::File;
    while (pos < n && IsBlank(text[pos])) ++pos;
    // Absent numbers leave the defaults in place. The file count is read only after a byte limit,
    // so it cannot be given alone.
    if (ReadNumber(text, pos, rule.maxBytes)) {
      while (pos < n && IsBlank(text[pos])) ++pos;
      ReadNumber(text, pos, rule.maxFiles);
    }
  } else if (!bare.empty() && bare[0] == '@') {
    rule.kind = TargetKind::Remote;
  } else if (bare == "console") {
    rule.kind = TargetKind::Console;
  } else {
    rule.kind = TargetKind::None;
  }
  return rule;
}

}  // namespace zem::logserver
