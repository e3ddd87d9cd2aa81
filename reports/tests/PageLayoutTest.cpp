/*
 * Lays out text and images on small pages and checks, pixel by pixel, where they land and when a
 * new page begins. A layout test builds a DisplayManager on fixed-metric fonts, adds objects in
 * drawing order, calls RenderAll with a start position and measures the black pixels with Ink.
 * Page() shows the page drawn last, so the two-page test examines the second one. The final test
 * needs no page and checks how font texts become a LogFont.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reports/DisplayManager.h"
#include "platform/graphics/FixedMetricFonts.h"
#include "reports/ImageObject.h"
#include "reports/ReportFonts.h"
#include "reports/TextObject.h"
#include "reports/tests/PageTestSupport.h"
#include "reports/tests/ReportTestSupport.h"

namespace {

using namespace zem::reports;
using namespace zem::graphics;

// 10 points at 72 dpi: fixed-metric lines of 10 pixels, characters 5 wide.
constexpr int kLine = 10;
constexpr int kAdvance = 5;

Font TenPoint(int align = 0, bool italic = false) {
  Font font;
  font.size.text = u"10";
  font.textAlign = align;
  if (italic) font.style.text = u"1";
  return font;
}

class PageLayoutTest : public zem::reports::test::ReportRootTest {
 protected:
  void SetUp() override {
    ReportRootTest::SetUp();
    root_.MakeDir("Disk/ZEM/Spool/lpd");
  }
  // At 72 dpi a point is one pixel, so the font sizes in the tests can be read as pixels.
  std::unique_ptr<DisplayManager> Manager(int width, int height) {
    DisplaySettings settings;
    settings.documentName = u"\\Disk\\ZEM\\Tmp\\report\\data\\doc.xml";
    settings.pageWidth = width;
    settings.pageHeight = height;
    settings.dotsPerInch = 72;
    return std::make_unique<DisplayManager>(settings, DisplayMedium::kPrinter, fonts_);
  }
  void AddText(DisplayManager& manager, std::u16string text, const Font& font, Margin margin = {}) {
    manager.AddObject(std::make_unique<CTextObject>(std::move(text), manager.Surface(), font, margin));
  }
  // The black pixels' bounding box of the page, or an empty box.
  static PageRect Ink(const PageBitmap& page) {
    // Starts inside out, so the first black pixel sets all four sides; right and bottom lie one
    // past the last black pixel. A single pixel at (8, 1) gives 8, 1, 9, 2, and a blank page keeps
    // right at -1.
    PageRect ink{page.Width(), page.Height(), -1, -1};
    for (int y = 0; y < page.Height(); ++y) {
      for (int x = 0; x < page.Width(); ++x) {
        if (!page.IsBlack(x, y)) continue;
        ink.left = std::min(ink.left, x);
        ink.top = std::min(ink.top, y);
        ink.right = std::max(ink.right, x + 1);
        ink.bottom = std::max(ink.bottom, y + 1);
      }
    }
    return ink;
  }
  FixedMetricFonts fonts_;
};

TEST_F(PageLayoutTest, WordBrokenTextAndAParagraphMovedToTheNextPage) {
  // Two words with their blank take 15 * 5 = 75 pixels and three would need 115, more than the 95
  // left. Each long text thus takes two lines of 10, and the height of 45 holds two such texts but
  // not the line that would end at 51.
  auto manager = Manager(100, 45);
  // 7 characters a word, 35 pixels: two words a line in 100 pixels less the start at 5.
  AddText(*manager, u"aaaaaaa bbbbbbb ccccccc", TenPoint());  // two lines: y 1 -> 21
  AddText(*manager, u"ddddddd eeeeeee fffffff", TenPoint());  // would end at 41
  AddText(*manager, u"ggg", TenPoint());                      // would end at 51: next page
  int pages = 0;
  ASSERT_TRUE(manager->RenderAll(5, 1, &pages));
  EXPECT_EQ(pages, 2);
  // The last page holds only the moved paragraph, at the top (1) and x = 1.
  const PageRect moved = Ink(manager->Surface()->Page());
  EXPECT_EQ(moved.left, 1);
  EXPECT_EQ(moved.top, 1);
  // The last pixel column of a 5-wide character cell stays white, hence the - 1 here and in the
  // other right edges.
  EXPECT_EQ(moved.right, 1 + 3 * kAdvance - 1);
  EXPECT_EQ(moved.bottom, 1 + kLine);
}

TEST_F(PageLayoutTest, FirstPageHoldsTheLinesAsBroken) {
  auto manager = Manager(100, 45);
  Font font = TenPoint();
  Margin margin;
  margin.left = 3;
  AddText(*manager, u"aaaaaaa bbbbbbb ccccccc", font, margin);
  ASSERT_TRUE(manager->RenderAll(5, 1, nullptr));
  const PageBitmap& page = manager->Surface()->Page();
  const PageRect ink = Ink(page);
  EXPECT_EQ(ink.left, 5 + 3);  // the left margin moves the text
  EXPECT_EQ(ink.top, 1);
  EXPECT_EQ(ink.bottom, 1 + 2 * kLine);
  EXPECT_EQ(ink.right, 8 + 15 * kAdvance - 1);  // "aaaaaaa bbbbbbb" on the first line
  EXPECT_TRUE(page.IsBlack(8, 1 + kLine));      // "ccccccc" starts the second line
  EXPECT_FALSE(page.IsBlack(8 + 7 * kAdvance, 1 + kLine));
}

TEST_F(PageLayoutTest, Alignments) {
  struct Case {
    int align;
    int left;
  } cases[] = {
      {0, 1},                          // from x
      {1, 1 + (99 - 3 * kAdvance) / 2},  // centred in 1..100
      {2, 100 - 3 * kAdvance},           // flush with the page's right edge
  };
  // Centring gives 1 + 84 / 2 = 43 and right alignment 100 - 15 = 85. Each case takes a new
  // manager so that no earlier text adds to the measured box.
  for (const Case& c : cases) {
    auto manager = Manager(100, 45);
    AddText(*manager, u"abc", TenPoint(c.align));
    ASSERT_TRUE(manager->RenderAll(1, 1, nullptr));
    const PageRect ink = Ink(manager->Surface()->Page());
    EXPECT_EQ(ink.left, c.left) << c.align;
    EXPECT_EQ(ink.right, c.left + 3 * kAdvance - 1) << c.align;
  }
}

TEST_F(PageLayoutTest, ItalicTextKeepsItsOverhang) {
  auto manager = Manager(100, 45);
  AddText(*manager, u"abc", TenPoint(0, true));
  ASSERT_TRUE(manager->RenderAll(1, 1, nullptr));
  // The last glyph's overhang passes the measured width by 3 (10 * 0.33) and is drawn.
  EXPECT_EQ(Ink(manager->Surface()->Page()).right, 1 + 3 * kAdvance - 1 + 3);
}

TEST_F(PageLayoutTest, ImagesAtTheirSizeCutAtThePageEdge) {
  // Only the two left columns of the 16 rows are black: drawn from (3, 4), the ink covers columns
  // 3 and 4 and is cut after six rows.
  Write("img.bmp", zem::reports::test::OneBitBitmapFile(std::vector<std::string>(16, "##......")));
  Write("grey.bmp", zem::reports::test::OneBitBitmapFile({"########"}, 8));
  auto manager = Manager(20, 10);
  manager->AddObject(std::make_unique<CImgObject>(u"\\grey.bmp", manager->Surface()));  // refused: moves nothing
  manager->AddObject(std::make_unique<CImgObject>(u"\\missing.bmp", manager->Surface()));
  manager->AddObject(std::make_unique<CImgObject>(u"\\img.bmp", manager->Surface()));
  manager->AddObject(std::make_unique<CImgObject>(u"\\img.bmp", manager->Surface()));  // below the page
  int pages = 0;
  ASSERT_TRUE(manager->RenderAll(3, 4, &pages));
  EXPECT_EQ(pages, 1);  // images never start a page
  const PageRect ink = Ink(manager->Surface()->Page());
  EXPECT_EQ(ink.left, 3);
  EXPECT_EQ(ink.right, 5);
  EXPECT_EQ(ink.top, 4);
  EXPECT_EQ(ink.bottom, 10);
}

TEST_F(PageLayoutTest, RenderAllStopsAtAnObjectThatCannotBeDrawn) {
  // The count lives outside the object because the manager owns the objects. Render moves x
  // through its reference by 50, which lets the test see that RenderAll restores x for the next
  // object.
  struct Counting : DisplayObject {
    Counting(int* calls, RenderResult result) : calls(calls), result(result) {}
    RenderResult Render(int& x, int& y, int) override {
      ++*calls;
      EXPECT_EQ(x, 2);  // every object starts at x0
      x += 50;
      y += 1;
      return result;
    }
    int* calls;
    RenderResult result;
  };
  auto manager = Manager(100, 45);
  int calls = 0;
  manager->AddObject(std::make_unique<Counting>(&calls, RenderResult::kNothingFitted));
  manager->AddObject(std::make_unique<Counting>(&calls, RenderResult::kContinue));
  manager->AddObject(std::make_unique<Counting>(&calls, RenderResult::kCannotDraw));
  manager->AddObject(std::make_unique<Counting>(&calls, RenderResult::kDone));
  int pages = 9;
  EXPECT_FALSE(manager->RenderAll(2, 1, &pages));
  // kNothingFitted and kContinue let the loop go on, and the first object is not tried again;
  // kCannotDraw ends it before the fourth. On this failure the page count of 9 is overwritten with
  // 0.
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(pages, 0);
}

TEST(ReportFontsTest, HeightsFromPointsAndResolution) {
  struct Case {
    std::u16string size;
    int dpi;
    int height;
  } cases[] = {{u"10", 96, -13}, {u"10", 203, -28}, {u"10", 200, -28}, {u"10pt", 96, -13}, {u"big", 96, 0},
                 {u"2147483647", 200, -100000}};
  // The height is minus points * dpi / 72, rounded to the nearest: 10 * 200 / 72 = 27.8 and 10 *
  // 203 / 72 = 28.2 both become -28. Leading digits are enough, a text without them gives 0, and a
  // huge size stops at -100000.
  for (const Case& c : cases) {
    Font font;
    font.size.text = c.size;
    EXPECT_EQ(MakeLogFont(font, c.dpi).height, c.height) << c.dpi;
  }
  Font plain;
  EXPECT_EQ(MakeLogFont(plain, 96).weight, 0);
  EXPECT_FALSE(MakeLogFont(plain, 96).italic);
  Font styled;
  styled.weight.text = u"700";
  styled.style.text = u"1";
  styled.family.text = u"DejaVu Serif";
  const LogFont logFont = MakeLogFont(styled, 96);
  EXPECT_EQ(logFont.weight, 700);
  EXPECT_TRUE(logFont.italic);
  EXPECT_EQ(logFont.face, u"DejaVu Serif");
}

}  // namespace
