/*
 * Checks how ReadPageSetup fills the page width, height and keep-bitmaps flag from two optional
 * files on the test root. The size comes from the text of xml_papersize, the flag from whether
 * xml_nodelete_bmp exists. The caller passes starting values, and a size that is absent,
 * unreadable or out of range leaves them as they are.
 */
#include "reports/PageSetup.h"

#include <gtest/gtest.h>

#include "reports/tests/ReportTestSupport.h"

namespace {

using namespace zem::reports;

class PageSetupTest : public zem::reports::test::ReportRootTest {};

constexpr int kStartWidth = 1728;
constexpr int kStartHeight = 2200;

TEST_F(PageSetupTest, PaperSizeFileSetsWhatItHolds) {
  struct Case {
    std::string content;
    int width;
    int height;
    bool logged;
  } cases[] = {
      {"800 600", 800, 600, false},
      {"80 60", kStartWidth, kStartHeight, false},  // under 7 bytes: not read
      {"  80 60", 80, 60, false},                   // 7 bytes
      {"800\n\t600\r\n", 800, 600, false},
      {"+800 600", 800, 600, false},
      {"paper size", kStartWidth, kStartHeight, false},
      {"800 wide", 800, kStartHeight, false},  // what cannot be scanned keeps its value
      {std::string("800\0 600", 8), 800, kStartHeight, false},  // the text ends at a zero byte
      {"1000" + std::string(251, ' ') + "500", 1000, kStartHeight, false},  // past the first 255 bytes
      {"10000 10000", 10000, 10000, false},
      {"99999 99999", kStartWidth, kStartHeight, true},
      {"800 99999999999999999999", kStartWidth, kStartHeight, true},
      {"0 600      ", kStartWidth, kStartHeight, true},
      {"-800 600   ", kStartWidth, kStartHeight, true},
      {"10001 x    ", kStartWidth, kStartHeight, true},
  };
  // Both numbers are checked before either is stored: "800 99999999999999999999" keeps even the
  // width, while "800 wide" sets it, because a number that cannot be scanned is no error. A width
  // of 0 or 10001 is refused, 10000 is not. The log is cleared so that a message counts only for
  // its own case.
  for (const Case& c : cases) {
    log_->Clear();
    Write("xml_papersize", c.content);
    int width = kStartWidth;
    int height = kStartHeight;
    ReadPageSetup(nullptr, &width, &height);
    EXPECT_EQ(width, c.width) << c.content;
    EXPECT_EQ(height, c.height) << c.content;
    EXPECT_EQ(LoggedStartingWith("report: page size").size(), c.logged ? 1u : 0u) << c.content;
  }
}

TEST_F(PageSetupTest, OnlyWhatIsAskedForIsRead) {
  Write("xml_papersize", "800 600");
  int height = kStartHeight;
  // The height is the second number of the file, whether or not the width is asked for.
  ReadPageSetup(nullptr, nullptr, &height);
  EXPECT_EQ(height, 600);
  int width = kStartWidth;
  ReadPageSetup(nullptr, &width, nullptr);
  EXPECT_EQ(width, 800);
  ReadPageSetup(nullptr, nullptr, nullptr);  // nothing asked, nothing done
}

TEST_F(PageSetupTest, WithoutAPaperSizeFileThePageKeepsItsSize) {
  int width = kStartWidth;
  int height = kStartHeight;
  // Starts true so that the false below must come from the absent marker file.
  bool keep = true;
  ReadPageSetup(&keep, &width, &height);
  EXPECT_FALSE(keep);
  EXPECT_EQ(width, kStartWidth);
  EXPECT_EQ(height, kStartHeight);
}

TEST_F(PageSetupTest, TheKeepBitmapsMarkerCountsByItsPresence) {
  bool keep = false;
  Write("xml_nodelete_bmp", "");
  ReadPageSetup(&keep, nullptr, nullptr);
  EXPECT_TRUE(keep);
  std::filesystem::remove(root_.path() / "xml_nodelete_bmp");
  ReadPageSetup(&keep, nullptr, nullptr);
  EXPECT_FALSE(keep);
}

}  // namespace
