/*
 * Runs the FreeType fonts from style sheet size to drawn pixels. MakeLogFont turns points into a
 * LogFont height, CreateFont turns that into a font with pixel metrics, and a PageSurface measures
 * and draws with the font selected into it. The expected names and metrics are those of DejaVu
 * Sans, so the tests need that family installed.
 */
#include "platform/graphics/FreeTypeFonts.h"

#include <gtest/gtest.h>

#include <string>

#include "reports/ReportFonts.h"

namespace {

using namespace zem::reports;
using namespace zem::graphics;

// A negative height is an em height in pixels; the default of -28 is ten points at 200 dpi.
LogFont Face(std::u16string face, int weight = 0, bool italic = false, int height = -28) {
  LogFont font;
  font.face = std::move(face);
  font.weight = weight;
  font.italic = italic;
  font.height = height;
  return font;
}

// Counts black pixels on one side of the box's edge, inside or outside as asked. The right and
// bottom edges belong to the outside.
int InkPixels(const PageBitmap& page, const PageRect& inside, bool countInside) {
  int count = 0;
  for (int y = 0; y < page.Height(); ++y) {
    for (int x = 0; x < page.Width(); ++x) {
      const bool in = x >= inside.left && x < inside.right && y >= inside.top && y < inside.bottom;
      if (page.IsBlack(x, y) && in == countInside) ++count;
    }
  }
  return count;
}

TEST(FreeTypeFontsTest, TenPointsAt200DpiIsTheLogFontHeight) {
  FreeTypeFonts fonts;
  ASSERT_TRUE(fonts.Ready());
  Font style;
  style.family.text = u"DejaVu Sans";
  style.size.text = u"10";
  const LogFont logFont = MakeLogFont(style, 200);
  // 10 * 200 / 72 is 27.8, rounded to 28.
  EXPECT_EQ(logFont.height, -28);
  const std::unique_ptr<SurfaceFont> font = fonts.CreateFont(logFont);
  // The font reports its em without the sign. The line height expected below is (0.928 + 0.236) *
  // 28, about 32.6.
  EXPECT_EQ(font->EmHeight(), 28);
  // DejaVu Sans: ascender 0.928 em, descender 0.236 em.
  EXPECT_NEAR(font->LineHeight(), 33, 1);
  EXPECT_GT(font->Advance(U'W'), font->Advance(U'i'));
}

// A negative point size gives a positive LogFont height (a cell height): held to the same
// cap as an em height, so that no style sheet can ask for glyphs of gigabytes.
TEST(FreeTypeFontsTest, HugeSizesOfEitherSignAreCapped) {
  FreeTypeFonts fonts;
  ASSERT_TRUE(fonts.Ready());
  Font style;
  style.family.text = u"DejaVu Sans";
  // 36000 points at 200 dpi are 100000 pixels. The last two are the limits of a 32-bit integer,
  // which scaling to pixels would overflow.
  for (const char16_t* size : {u"36000", u"-36000", u"2147483647", u"-2147483648"}) {
    style.size.text = size;
    const LogFont logFont = MakeLogFont(style, 200);
    const std::unique_ptr<SurfaceFont> font = fonts.CreateFont(logFont);
    EXPECT_GT(font->EmHeight(), 0) << logFont.height;
    EXPECT_LE(font->EmHeight(), FreeTypeFonts::kMaxPixelHeight) << logFont.height;
    // A line spans ascender and descender and so may be taller than the em, hence the doubled
    // bound.
    EXPECT_LE(font->LineHeight(), 2 * FreeTypeFonts::kMaxPixelHeight) << logFont.height;
  }
}

TEST(FreeTypeFontsTest, FacesResolveThroughFontconfig) {
  FreeTypeFonts fonts;
  // Weight 0 leaves the choice open and gives the regular style. The unknown face relies on
  // fontconfig's substitute being DejaVu Sans on the test machine.
  struct Case {
    LogFont font;
    std::string family;
    std::string style;
  } cases[] = {
      {Face(u"DejaVu Sans"), "DejaVu Sans", "Book"},
      {Face(u"DejaVu Sans", 700), "DejaVu Sans", "Bold"},
      {Face(u"DejaVu Sans", 0, true), "DejaVu Sans", "Oblique"},
      {Face(u"DejaVu Sans", 700, true), "DejaVu Sans", "Bold Oblique"},
      {Face(u"No Such Face At All"), "DejaVu Sans", "Book"},
  };
  for (const Case& c : cases) {
    const ResolvedFace face = fonts.Resolve(c.font);
    EXPECT_EQ(face.family, c.family) << c.style;
    EXPECT_EQ(face.style, c.style);
    EXPECT_FALSE(face.file.empty());
  }
}

TEST(FreeTypeFontsTest, WordBrokenParagraphStaysInItsBox) {
  FreeTypeFonts fonts;
  PageBitmap page(400, 300);
  PageSurface surface(page, fonts);
  const std::unique_ptr<SurfaceFont> font = surface.CreateFont(Face(u"DejaVu Sans", 0, false, -20));
  surface.SelectFont(font.get());
  const std::u16string text = u"The quick brown fox jumps over the lazy dog, then Wanders away quietly.";
  // The bottom is left at 0 because MeasureText sets it from the broken text; left, top and width
  // are the input.
  PageRect box{40, 30, 240, 0};
  surface.MeasureText(text, box);
  EXPECT_GT(box.bottom - box.top, 2 * font->LineHeight());  // broken into several lines
  EXPECT_LE(box.right, 240);
  surface.DrawText(text, box, TextAlign::kLeft);
  EXPECT_GT(InkPixels(page, box, true), 500);
  EXPECT_EQ(InkPixels(page, box, false), 0);

  // Clipped to a box smaller than the text needs.
  page.Clear();
  // The box is 20 pixels high, while a line at this size needs about 23, so even a single line
  // must be clipped.
  const PageRect small{50, 50, 120, 70};
  surface.DrawText(text, small, TextAlign::kRight);
  EXPECT_GT(InkPixels(page, small, true), 0);
  EXPECT_EQ(InkPixels(page, small, false), 0);
}

}  // namespace
