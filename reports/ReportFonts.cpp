#include "reports/ReportFonts.h"

#include <algorithm>
#include <cmath>

#include "reports/CssNumbers.h"

namespace zem::reports {

namespace {

constexpr int kMaxFontPixels = 100000;

}  // namespace

graphics::LogFont MakeLogFont(const Font& font, int pixelsPerInch) {
  graphics::LogFont logFont;
  const int points = ScanCssInteger(font.size.text).value_or(0);
  // A text can ask for any size: the height is held within what a page could show.
  const double pixels = std::trunc(points * static_cast<double>(pixelsPerInch) * (1.0 / 72) + 0.5);
  logFont.height = -static_cast<int>(std::clamp(pixels, -static_cast<double>(kMaxFontPixels), static_cast<double>(kMaxFontPixels)));
  logFont.weight = ScanCssInteger(font.weight.text).value_or(0);
  logFont.italic = ScanCssInteger(font.style.text).value_or(0) != 0;
  logFont.face = font.family.text;
  return logFont;
}

}  // namespace zem::reports
