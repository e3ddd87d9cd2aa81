#include "reports/ReportFonts.h"

#include <cmath>

#include "reports/CssNumbers.h"

namespace zem::reports {

LogFont MakeLogFont(const Font& font, int pixelsPerInch) {
  LogFont logFont;
  const int points = ScanCssInteger(font.size.text).value_or(0);
  logFont.height = -static_cast<int>(std::trunc(points * static_cast<double>(pixelsPerInch) * (1.0 / 72) + 0.5));
  logFont.weight = ScanCssInteger(font.weight.text).value_or(0);
  logFont.italic = ScanCssInteger(font.style.text).value_or(0) != 0;
  logFont.face = font.family.text;
  return logFont;
}

}  // namespace zem::reports
