/*
 * Reads style sheet numbers in two steps: one helper skips white space and a sign, then a shared
 * digit loop collects the value in the chosen base. The first character that is no digit of the
 * base ends the number, so a unit such as "px" needs no removal. Text without a digit gives no
 * value rather than 0, which lets a caller keep what it had.
 */
#include "reports/CssNumbers.h"

#include <limits>

namespace zem::reports {

namespace {

bool IsScanSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

int DigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  // 99 lies above each base used here, so the `< base` test of the digit loop stops on it.
  return 99;
}

// Digits of the base from `at`; a value beyond 32 bits saturates as strtol's does.
std::optional<std::int32_t> ScanDigits(std::u16string_view text, std::size_t at, int base, bool negative) {
  const std::size_t first = at;
  long long value = 0;
  constexpr long long kLimit = static_cast<long long>(std::numeric_limits<std::int32_t>::max()) + 1;
  for (; at < text.size() && DigitValue(text[at]) < base; ++at) {
    value = value * base + DigitValue(text[at]);
    // Clamping at each step keeps the next multiplication far within long long. "99999999999" ends
    // as 2147483647, and with a '-' as -2147483648.
    if (value > kLimit) value = kLimit;
  }
  if (at == first) return std::nullopt;
  if (negative) return static_cast<std::int32_t>(-value);
  return static_cast<std::int32_t>(value >= kLimit ? kLimit - 1 : value);
}

std::size_t SkipSpaceAndSign(std::u16string_view text, bool& negative) {
  std::size_t at = 0;
  while (at < text.size() && IsScanSpace(text[at])) ++at;
  negative = false;
  if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';
  return at;
}

}  // namespace

std::optional<std::int32_t> ScanCssDecimal(std::u16string_view text) {
  bool negative = false;
  const std::size_t at = SkipSpaceAndSign(text, negative);
  return ScanDigits(text, at, 10, negative);
}

std::optional<std::int32_t> ScanCssInteger(std::u16string_view text) {
  bool negative = false;
  const std::size_t at = SkipSpaceAndSign(text, negative);
  if (at < text.size() && text[at] == u'0') {
    if (at + 1 < text.size() && (text[at + 1] == u'x' || text[at + 1] == u'X')) {
      if (const auto hex = ScanDigits(text, at + 2, 16, negative)) return hex;
      return 0;  // "0x" without hexadecimal digits reads as the 0
    }
    // Scanning restarts at the 0 itself, so a lone "0" still counts as a digit; "010" gives 8.
    return ScanDigits(text, at, 8, negative);
  }
  return ScanDigits(text, at, 10, negative);
}

std::u16string FormatCssInteger(std::int64_t value) {
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

}  // namespace zem::reports
