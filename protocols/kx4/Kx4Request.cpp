/*
 * Cuts numbers out of a request at fixed offsets and checks them against tank limits. The number
 * parsers report no errors: a field without digits reads as 0, and the range and index parsers
 * refuse it because their numbers start at 1. A refusal is an empty optional.
 */
#include "protocols/kx4/Kx4Request.h"

namespace zem::protocols::kx4 {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::size_t SkipBlanks(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && IsBlank(field[i])) ++i;
  return i;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string_view RequestField(std::string_view text, std::size_t offset, std::size_t width) {
  // substr throws for an offset past the end, so a short request is caught here; a width that
  // reaches too far is cut by substr itself.
  if (offset >= text.size()) return {};
  return text.substr(offset, width);
}

std::int64_t ParseDecimal(std::string_view field) {
  std::int64_t value = 0;
  bool negative = false;
  for (std::size_t i = SkipBlanks(field); i < field.size(); ++i) {
    const char c = field[i];
    // Signs are taken between digits too, so "1-2" reads as -12.
    if (c == '+') continue;
    if (c == '-') {
      negative = true;
      continue;
    }
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

std::uint32_t ParseHex(std::string_view field) {
  std::uint32_t value = 0;
  for (std::size_t i = SkipBlanks(field); i < field.size(); ++i) {
    const int digit = HexDigit(field[i]);
    if (digit < 0) break;
    // Unsigned arithmetic wraps, so of more than eight digits the last eight remain: "123456789"
    // gives 0x23456789.
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

std::optional<TankRange> ParseRange(std::string_view arguments, int max) {
  TankRange range;
  const std::int64_t first = ParseDecimal(RequestField(arguments, 0, 2));
  if (first < 1 || first > max) return std::nullopt;
  // "03" gives 3..3 and "0306" gives 3..6.
  range.first = range.last = static_cast<int>(first);
  if (arguments.size() > 2) {
    const std::int64_t last = ParseDecimal(RequestField(arguments, 2, 2));
    if (last > max || last < first) return std::nullopt;
    range.last = static_cast<int>(last);
  }
  return range;
}

std::optional<TankIndex> ParseTankIndex(std::string_view arguments) {
  TankIndex at;
  const std::int64_t tank = ParseDecimal(RequestField(arguments, 0, 2));
  if (tank < 1 || tank > kKx4MaxTank) return std::nullopt;
  at.tank = static_cast<int>(tank);
  // The length decides, not the parsed number, so "0500" is refused while "05" takes index 1.
  if (arguments.size() > 2) {
    const std::int64_t index = ParseDecimal(RequestField(arguments, 2, 2));
    if (index < 1) return std::nullopt;
    at.index = static_cast<int>(index);
  }
  return at;
}

}  // namespace zem::protocols::kx4
