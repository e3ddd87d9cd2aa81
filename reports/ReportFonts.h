// The LogFont of a style's Font: the height in pixels from the size in points and the
// resolution, -trunc(points * dpi / 72 + 0.5); weight "%i" (0 when not a number); italic
// when the style reads as a number other than 0.
#pragma once

#include "reports/CssStyle.h"
#include "platform/graphics/PageSurface.h"

namespace zem::reports {

graphics::LogFont MakeLogFont(const Font& font, int pixelsPerInch);

}  // namespace zem::reports
