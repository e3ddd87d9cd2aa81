/*
 * Gives each font metrics worked out from the LogFont height alone, so that layout can be tested
 * with numbers known beforehand. CreateFont hands the height and italic flag to a font that stores
 * three results once and draws each glyph but the blank as a filled box, clipped to the given
 * rectangle.
 */
#include "platform/graphics/FixedMetricFonts.h"

#include <algorithm>
#include <cstdlib>

namespace zem::graphics {

namespace {

class FixedMetricFont : public SurfaceFont {
 public:
  FixedMetricFont(int logFontHeight, bool italic)
      : lineHeight_(FixedMetricFonts::LineHeightFor(logFontHeight)),
        advance_(FixedMetricFonts::AdvanceFor(logFontHeight)),
        overhang_(italic ? FixedMetricFonts::ItalicOverhangFor(logFontHeight) : 0) {}
  int LineHeight() const override { return lineHeight_; }
  int Ascent() const override { return lineHeight_; }
  int EmHeight() const override { return lineHeight_; }
  int Advance(char32_t) override { return advance_; }
  void DrawGlyph(PageBitmap& page, int x, int baseline, char32_t c, const PageRect& clip) override {
    if (c == U' ') return;
    // The inner max keeps one column of ink when the advance is 1, as it is for heights up to 3.
    const PageRect box{std::max(x, clip.left), std::max(baseline - lineHeight_, clip.top),
                       std::min(x + std::max(advance_ - 1, 1) + overhang_, clip.right), std::min(baseline, clip.bottom)};
    page.FillRect(box, true);
  }

 private:
  int lineHeight_;
  int advance_;
  int overhang_;
};

}  // namespace

int FixedMetricFonts::LineHeightFor(int logFontHeight) { return std::max(std::abs(logFontHeight), 1); }
int FixedMetricFonts::AdvanceFor(int logFontHeight) { return std::max(std::abs(logFontHeight) / 2, 1); }
// Integer division truncates: a height of -20 gives 20 * 33 / 100 = 6 columns.
int FixedMetricFonts::ItalicOverhangFor(int logFontHeight) { return std::abs(logFontHeight) * 33 / 100; }

std::unique_ptr<SurfaceFont> FixedMetricFonts::CreateFont(const LogFont& font) {
  return std::make_unique<FixedMetricFont>(font.height, font.italic);
}

}  // namespace zem::graphics
