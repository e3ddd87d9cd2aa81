// The number conversions of the style sheets, as the C scan formats read them: leading
// white space, a sign, then digits, the first other character ending the number.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zem::reports {

// "%d": decimal.
std::optional<std::int32_t> ScanCssDecimal(std::u16string_view text);
// "%i": decimal, hexadecimal after "0x" or "0X", octal after a leading 0.
std::optional<std::int32_t> ScanCssInteger(std::u16string_view text);
// "%i" written back: the decimal digits with a '-' for a negative value.
std::u16string FormatCssInteger(std::int64_t value);

}  // namespace zem::reports
