// The declarations of the style sheets applied to a Style: font and box properties by
// priority, border properties without one (the last applied wins).
#pragma once

#include <cstdint>
#include <string_view>

#include "reports/CssStyle.h"

namespace zem::reports {

void ApplyFontProperty(Font& font, std::u16string_view name, std::u16string_view value, std::uint16_t priority);
void ApplyBoxProperty(Cell& cell, std::u16string_view name, std::u16string_view value, std::uint16_t priority);
void ApplyBorderProperty(Border& border, std::u16string_view name, std::u16string_view value);

}  // namespace zem::reports
