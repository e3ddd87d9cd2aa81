// The drawing surface of report pages: black on a white one-bit PageBitmap, with fonts
// from a logical font description, text drawn or measured in a rectangle with word
// breaking and alignment, solid pens and two-point lines, rectangle fills and bitmaps at
// their own size. Glyphs come from a FontProvider (FreeType, or fixed metrics for layout
// tests); everything else is drawn here.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/graphics/PageBitmap.h"

namespace zem::graphics {

// The fields of a logical font that the pages use.
struct LogFont {
  int height = 0;  // negative: the character (em) height in pixels; positive: the cell height
  int weight = 0;  // 0 the default weight, 400 normal, 700 bold
  bool italic = false;
  std::u16string face;
};

// One opened font: metrics and glyph drawing.
class SurfaceFont {
 public:
  virtual ~SurfaceFont() = default;
  virtual int LineHeight() const = 0;
  // Pixels from a line's top to its baseline.
  virtual int Ascent() const = 0;
  // The character (em) height in pixels.
  virtual int EmHeight() const = 0;
  virtual int Advance(char32_t c) = 0;
  // Draws the glyph with its origin on the baseline at (x, baseline); pixels outside the
  // clip are left alone.
  virtual void DrawGlyph(PageBitmap& page, int x, int baseline, char32_t c, const PageRect& clip) = 0;
};

class FontProvider {
 public:
  virtual ~FontProvider() = default;
  // Never null: an unknown face falls back to the provider's default face.
  virtual std::unique_ptr<SurfaceFont> CreateFont(const LogFont& font) = 0;
  // The resolution the surface reports when the page settings give none.
  virtual int LogicalPixelsPerInch() const = 0;
};

enum class TextAlign { kLeft = 0, kCenter = 1, kRight = 2 };

// A device-independent bitmap in memory, as its information header describes it: a
// positive height stores the rows bottom row first, each padded to 4 bytes; the colour
// table holds 4 bytes a colour (blue, green, red, 0).
struct BitmapView {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = 0;
  std::span<const std::uint8_t> colourTable;
  std::span<const std::uint8_t> pixels;
};

class PageSurface {
 public:
  PageSurface(PageBitmap& page, FontProvider& fonts) : page_(page), fonts_(fonts) {}

  PageBitmap& Page() { return page_; }
  int LogicalPixelsPerInch() const { return fonts_.LogicalPixelsPerInch(); }

  std::unique_ptr<SurfaceFont> CreateFont(const LogFont& font) { return fonts_.CreateFont(font); }
  // The font that text is drawn with; returns the one selected before (null at first).
  SurfaceFont* SelectFont(SurfaceFont* font);

  // Word-broken text in the rectangle: lines break at blanks and line feeds; a word wider
  // than the rectangle stands on a line of its own. Measuring sets the rectangle's right
  // edge to left + the widest line and its bottom to top + the lines' height, and draws
  // nothing; drawing clips to the rectangle. Without a selected font nothing happens.
  void MeasureText(std::u16string_view text, PageRect& rect);
  void DrawText(std::u16string_view text, const PageRect& rect, TextAlign align);

  // A solid black pen of the width (at least 1) for lines.
  void SelectPen(int width) { penWidth_ = width < 1 ? 1 : width; }
  void DrawLine(int x1, int y1, int x2, int y2);
  void FillRect(const PageRect& rect, bool black) { page_.FillRect(rect, black); }
  // Draws a one-bit bitmap (its colour table decides which pixels are black) at its own
  // size with its top left at (x, y), cut at the page edges; false, with nothing drawn,
  // for a bitmap of any other depth or with fewer pixel bytes than its rows need.
  bool DrawBitmap(int x, int y, const BitmapView& bitmap);

 private:
  PageBitmap& page_;
  FontProvider& fonts_;
  SurfaceFont* font_ = nullptr;
  int penWidth_ = 1;
};

}  // namespace zem::graphics
