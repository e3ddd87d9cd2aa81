/*
 * Draws text, lines and bitmaps into the page's pixels, with the selected font supplying glyphs
 * and widths. Measuring and drawing both break text through BreakLines with the font's Advance, so
 * they agree on the lines for the same width. A font must be selected before text has an effect,
 * while lines use a pen that starts one pixel wide.
 */
#include "platform/graphics/PageSurface.h"

#include <algorithm>
#include <cstdlib>

#include "platform/graphics/TextLines.h"

namespace zem::graphics {

// The surface keeps only the pointer and never deletes it, so the font must outlive its selection;
// null deselects.
SurfaceFont* PageSurface::SelectFont(SurfaceFont* font) {
  SurfaceFont* old = font_;
  font_ = font;
  return old;
}

void PageSurface::MeasureText(std::u16string_view text, PageRect& rect) {
  if (font_ == nullptr) return;
  // The old right edge sets the breaking width before it is overwritten. Empty text still yields
  // one line, so the rectangle becomes 0 wide and one line high.
  const std::vector<TextLine> lines =
      BreakLines(CodePointsOf(text), rect.right - rect.left, [this](char32_t c) { return font_->Advance(c); });
  int widest = 0;
  for (const TextLine& line : lines) widest = std::max(widest, line.width);
  rect.right = rect.left + widest;
  rect.bottom = rect.top + static_cast<int>(lines.size()) * font_->LineHeight();
}

void PageSurface::DrawText(std::u16string_view text, const PageRect& rect, TextAlign align) {
  if (font_ == nullptr) return;
  const PageRect clip{std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, page_.Width()),
                      std::min(rect.bottom, page_.Height())};
  // Breaks at the full rectangle's width, not the clip's, so a page edge cuts glyphs without
  // moving words to other lines.
  const std::vector<TextLine> lines =
      BreakLines(CodePointsOf(text), rect.right - rect.left, [this](char32_t c) { return font_->Advance(c); });
  int top = rect.top;
  for (const TextLine& line : lines) {
    if (top >= clip.bottom) break;
    int x = rect.left;
    if (align == TextAlign::kCenter) x = rect.left + (rect.right - rect.left - line.width) / 2;
    if (align == TextAlign::kRight) x = rect.right - line.width;
    const int baseline = top + font_->Ascent();
    for (char32_t c : line.text) {
      font_->DrawGlyph(page_, x, baseline, c, clip);
      x += font_->Advance(c);
    }
    top += font_->LineHeight();
  }
}

void PageSurface::DrawLine(int x1, int y1, int x2, int y2) {
  // Bresenham, each point a square of the pen's width centred on the line.
  const int half = (penWidth_ - 1) / 2;
  const int dx = std::abs(x2 - x1);
  const int dy = -std::abs(y2 - y1);
  const int sx = x1 < x2 ? 1 : -1;
  const int sy = y1 < y2 ? 1 : -1;
  int error = dx + dy;
  for (int x = x1, y = y1;;) {
    // Width 3 covers x - 1 to x + 1, width 2 covers x and x + 1. Filling before the end test draws
    // both end points, or one square when they coincide.
    page_.FillRect({x - half, y - half, x - half + penWidth_, y - half + penWidth_}, true);
    if (x == x2 && y == y2) break;
    const int doubled = 2 * error;
    if (doubled >= dy) {
      error += dy;
      x += sx;
    }
    if (doubled <= dx) {
      error += dx;
      y += sy;
    }
  }
}

bool PageSurface::DrawBitmap(int x, int y, const BitmapView& info) {
  if (info.bitCount != 1 || info.compression != 0 || info.width <= 0 || info.height == 0) return false;
  const std::size_t rowBytes = (static_cast<std::size_t>(info.width) + 31) / 32 * 4;
  const long long rows = std::llabs(static_cast<long long>(info.height));
  // Dividing, instead of multiplying rows by rowBytes, keeps a huge height from overflowing the
  // test.
  if (info.pixels.size() / rowBytes < static_cast<std::size_t>(rows)) return false;
  // A pixel is black when its colour table entry is darker than mid-grey.
  bool indexBlack[2] = {true, false};
  for (std::size_t i = 0; i < 2 && 4 * i + 3 < info.colourTable.size(); ++i) {
    const std::uint8_t* entry = info.colourTable.data() + 4 * i;
    indexBlack[i] = entry[0] + entry[1] + entry[2] < 3 * 128;
  }
  const std::uint8_t* pixels = info.pixels.data();
  const int width = std::min(info.width, page_.Width() - x);
  const long long height = std::min<long long>(rows, page_.Height() - static_cast<long long>(y));
  for (long long row = std::max(0LL, -static_cast<long long>(y)); row < height; ++row) {
    const long long stored = info.height > 0 ? rows - 1 - row : row;
    const std::uint8_t* source = pixels + static_cast<std::size_t>(stored) * rowBytes;
    for (int col = std::max(0, -x); col < width; ++col) {
      const int index = (source[col / 8] >> (7 - col % 8)) & 1;
      // Light pixels are skipped, not painted white, so what the page already holds shows through.
      if (indexBlack[index]) page_.SetBlack(x + col, y + static_cast<int>(row));
    }
  }
  return true;
}

}  // namespace zem::graphics
