// The fixed-width fields of a kx4 request. A field is the request's text at its offset
// for its width, cut at the request's end (RequestField), so a short request reads as if
// its missing characters ended the number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zem::protocols::kx4 {

// The width characters at offset, or fewer when the text ends before them.
std::string_view RequestField(std::string_view text, std::size_t offset, std::size_t width);

// Leading white space skipped; then '+' (ignored), '-' (negative) and digits up to the
// first other character.
std::int64_t ParseDecimal(std::string_view field);
// Leading white space skipped; then hexadecimal digits (either case) up to the first
// other character.
std::uint32_t ParseHex(std::string_view field);

struct TankRange {
  int first = 0;
  int last = 0;
  int Count() const { return last - first + 1; }
};
// The first number (2 digits) and, when characters follow, the last (2 digits). Invalid:
// a first below 1 or above max, a last above max or below the first.
std::optional<TankRange> ParseRange(std::string_view arguments, int max);

struct TankIndex {
  int tank = 0;
  int index = 1;
};
inline constexpr int kKx4MaxTank = 32;
// A tank 1..32 (2 digits) and, when characters follow, an index of 1 or more (2 digits;
// 1 without them).
std::optional<TankIndex> ParseTankIndex(std::string_view arguments);

}  // namespace zem::protocols::kx4
