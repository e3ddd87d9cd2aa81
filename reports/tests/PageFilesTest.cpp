/*
 * Follows report pages from drawing to the files handed to the printer and fax spools. A
 * DisplayManager renders its objects in order, writes a working bitmap per page and delivers the
 * pages under names made from the document's name. BoxObject stands in for real content and forces
 * page breaks or failures at will. The fixture's folders let a test compare what was delivered
 * with what was left behind.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "reports/DisplayManager.h"
#include "platform/graphics/FixedMetricFonts.h"
#include "reports/tests/ReportTestSupport.h"

namespace {

using namespace zem::reports;
using namespace zem::graphics;

// Draws a black box at the position and moves down; or cannot be drawn at all.
class BoxObject : public DisplayObject {
 public:
  explicit BoxObject(DisplayManager& manager, int height, RenderResult result = RenderResult::kDone)
      : manager_(manager), height_(height), result_(result) {}
  RenderResult Render(int& x, int& y, int) override {
    // A failing box draws nothing and leaves the position as it was.
    if (result_ != RenderResult::kDone) return result_;
    // A box that would cross the page's end starts a new page at row 1. With height 30 on a page
    // of 40, the first box ends at 31 and the second would end at 61.
    if (y + height_ > manager_.PageHeight()) {
      manager_.NewPage(true);
      y = 1;
    }
    manager_.Surface()->FillRect({x, y, x + 3, y + height_}, true);
    y += height_;
    return RenderResult::kDone;
  }

 private:
  // The manager owns its boxes, so this reference back to it stays valid while a box lives.
  DisplayManager& manager_;
  int height_;
  RenderResult result_;
};

class PageFilesTest : public zem::reports::test::ReportRootTest {
 protected:
  void SetUp() override {
    ReportRootTest::SetUp();
    // The spool folders are made here, before a test delivers pages to them.
    root_.MakeDir("Disk/ZEM/Spool/lpd");
    root_.MakeDir("Disk/ZEM/Spool/fax");
  }
  DisplaySettings Settings(int width, int height) {
    DisplaySettings settings;
    // Delivered files take their base name from this path, without folder and extension.
    settings.documentName = u"\\Disk\\ZEM\\Tmp\\report\\data\\000000012-20261214093005042-en.xml";
    settings.pageWidth = width;
    settings.pageHeight = height;
    return settings;
  }
  // A document of `pages` pages: one box filling most of each page.
  std::optional<std::u16string> Render(DisplayMedium medium, int pages, int* count) {
    DisplayManager manager(Settings(64, 40), medium, fonts_);
    // Two boxes of 30 do not fit into 40 rows, so boxes and pages are equal in number.
    for (int i = 0; i < pages; ++i) manager.AddObject(std::make_unique<BoxObject>(manager, 30));
    return manager.RenderAll(1, 1, count);
  }
  std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_.path() / folder)) {
      if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no set order, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    return names;
  }
  FixedMetricFonts fonts_;
};

// The low bytes of the value, lowest first: Le(78, 4) is 4E 00 00 00.
std::string Le(std::uint32_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  return out;
}

TEST_F(PageFilesTest, BitmapFileOfASmallPage) {
  DisplayManager manager(Settings(33, 2), DisplayMedium::kPrinter, fonts_);
  manager.Surface()->Page().SetBlack(32, 0);  // the last pixel of the top row
  manager.WriteBitmapFile(u"\\page.bmp");
  // The headers and colour table take 14 + 40 + 8 = 62 bytes. A row of 33 pixels needs 5 bytes and
  // is padded to 8, so two rows take 16. Colour 0 is black and 1 white, and pixel 32 is the top
  // bit of the fifth byte, hence 0x7F.
  const std::string expected = std::string("BM") + Le(62 + 16, 4) + Le(0, 4) + Le(62, 4) +  // file header
                               Le(40, 4) + Le(33, 4) + Le(2, 4) + Le(1, 2) + Le(1, 2) + Le(0, 4) + Le(16, 4) +
                               Le(0, 4) + Le(0, 4) + Le(2, 4) + Le(2, 4) +  // information header
                               Le(0, 4) + Le(0xFFFFFF, 4) +                 // colour table
                               std::string(8, '\xFF') +                     // bottom row
                               std::string(4, '\xFF') + '\x7F' + std::string(3, '\xFF');  // top row
  EXPECT_EQ(Read("page.bmp"), expected);
}

TEST_F(PageFilesTest, PageOfTheLargestPrinterArea) {
  DisplayManager manager(Settings(1728, 1728), DisplayMedium::kPrinter, fonts_);
  EXPECT_EQ(manager.Surface()->Page().RowBytes(), 216u);
  manager.WriteBitmapFile(u"\\page.bmp");
  // 216 bytes * 1728 rows + 62 bytes of headers.
  EXPECT_EQ(Read("page.bmp").size(), 373310u);
}

TEST_F(PageFilesTest, PrinterPagesDeliveredUnderTheirNames) {
  int count = 0;
  const auto delivered = Render(DisplayMedium::kPrinter, 3, &count);
  ASSERT_TRUE(delivered);
  // For the printer the returned name is that of the last page; the first page has the extension
  // .prn.
  EXPECT_EQ(*delivered, u"\\Disk\\ZEM\\Spool\\lpd\\000000012-20261214093005042-en.p03");
  EXPECT_EQ(count, 3);
  const std::string base = "000000012-20261214093005042-en";
  EXPECT_EQ(Listing("Disk/ZEM/Spool/lpd"), (std::vector<std::string>{base + ".p02", base + ".p03", base + ".prn"}));
  EXPECT_TRUE(Listing("Disk/ZEM/Tmp/report").empty());  // working bitmaps deleted, nothing held
  // The delivered page is the page bitmap: its box is black.
  const std::string page = Read("Disk/ZEM/Spool/lpd/" + base + ".p02");
  ASSERT_EQ(page.size(), 62u + 8 * 40);
  // Rows are stored from the bottom up, so row 5 of 40 is the 35th in the file. 0x8F has the bits
  // of pixels 1 to 3 clear, which is black.
  EXPECT_EQ(static_cast<unsigned char>(page[62 + 8 * (40 - 1 - 5)]), 0x8F);  // pixels 1..3 of row 5 black
}

TEST_F(PageFilesTest, FaxPagesDeliveredAndBitmapsKeptOnRequest) {
  // The mere presence of this empty file in the root keeps the working bitmaps.
  Write("xml_nodelete_bmp", "");
  int count = 0;
  const auto delivered = Render(DisplayMedium::kFax, 2, &count);
  ASSERT_TRUE(delivered);
  // For a fax the returned name is that of the first page, although a second one was delivered.
  EXPECT_EQ(*delivered, u"\\Disk\\ZEM\\Spool\\fax\\000000012-20261214093005042-en.tif");
  EXPECT_EQ(count, 2);
  const std::string base = "000000012-20261214093005042-en";
  EXPECT_EQ(Listing("Disk/ZEM/Spool/fax"), (std::vector<std::string>{base + ".t02", base + ".tif"}));
  EXPECT_EQ(Listing("Disk/ZEM/Tmp/report"), (std::vector<std::string>{"page1.bmp", "page2.bmp"}));
  // 40 fax lines per page.
  EXPECT_GE(Read("Disk/ZEM/Spool/fax/" + base + ".tif").size(), 40u * 26);
}

TEST_F(PageFilesTest, AFailedRenderLeavesNothingInTheSpool) {
  DisplayManager manager(Settings(64, 40), DisplayMedium::kPrinter, fonts_);
  manager.AddObject(std::make_unique<BoxObject>(manager, 30));
  manager.AddObject(std::make_unique<BoxObject>(manager, 30));  // starts page 2
  // Fails when page 1 is already complete, so finished pages have to be withdrawn as well.
  manager.AddObject(std::make_unique<BoxObject>(manager, 30, RenderResult::kCannotDraw));
  manager.AddObject(std::make_unique<BoxObject>(manager, 30));
  // Starts at a value other than 0 to show that a failed render resets it.
  int count = 7;
  EXPECT_FALSE(manager.RenderAll(1, 1, &count));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(Listing("Disk/ZEM/Spool/lpd").empty());
  EXPECT_TRUE(Listing("Disk/ZEM/Tmp/report").empty());
}

TEST_F(PageFilesTest, PageSizesOutsideTheLimitsAreRefused) {
  for (const auto& [width, height] : {std::pair{0, 100}, {100, -1}, {10001, 100}, {100, 1 << 30}}) {
    // Cleared per case, so that the count below is this manager's own: one message, though both
    // construction and RenderAll meet the bad size.
    log_->Clear();
    DisplayManager manager(Settings(width, height), DisplayMedium::kPrinter, fonts_);
    EXPECT_FALSE(manager.HasSurface());
    int count = 5;
    EXPECT_FALSE(manager.RenderAll(1, 1, &count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(LoggedStartingWith("report: page size").size(), 1u) << width << " x " << height;
  }
  EXPECT_TRUE(Listing("Disk/ZEM/Spool/lpd").empty());
}

TEST_F(PageFilesTest, FaxPagesAreAtMostOneFaxLineWide) {
  DisplayManager fax(Settings(2400, 10), DisplayMedium::kFax, fonts_);
  // A fax line has 1728 pixels, so a wider page is narrowed to that, while the printer keeps the
  // requested 2400.
  EXPECT_EQ(fax.PageWidth(), 1728);
  DisplayManager printer(Settings(2400, 10), DisplayMedium::kPrinter, fonts_);
  EXPECT_EQ(printer.PageWidth(), 2400);
}

}  // namespace
