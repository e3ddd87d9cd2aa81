// Fonts of known boxes for layout tests: every character advances by half the font's
// pixel height (at least 1), a line is the pixel height, and every character but the blank
// is inked as a solid box of its advance less one column, from the line's top to the
// baseline (the whole line). An italic glyph's box overhangs to the right by
// trunc(height * 0.33) more columns, as slanted glyphs do. Weight changes nothing.
#pragma once

#include "platform/graphics/PageSurface.h"

namespace zem::graphics {

class FixedMetricFonts : public FontProvider {
 public:
  explicit FixedMetricFonts(int pixelsPerInch = 96) : pixelsPerInch_(pixelsPerInch) {}
  std::unique_ptr<SurfaceFont> CreateFont(const LogFont& font) override;
  int LogicalPixelsPerInch() const override { return pixelsPerInch_; }

  // The metrics that a font of that LogFont height gets.
  static int LineHeightFor(int logFontHeight);
  static int AdvanceFor(int logFontHeight);
  static int ItalicOverhangFor(int logFontHeight);

 private:
  int pixelsPerInch_;
};

}  // namespace zem::graphics
