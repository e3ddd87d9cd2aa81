/*
 * Tests the naming helpers with tables of inputs and exact results: the time stamp read from the
 * installed clock, the output path built from a source path, and the lookup of a style sheet link.
 * The first two need no files on disk. The link test writes style sheets under its fixture's root
 * and sets the report language, which its tear-down clears so that no later test inherits it.
 */
#include "reports/ReportFileNames.h"

#include <gtest/gtest.h>

#include "platform/os/Clock.h"
#include "platform/os/Utf8.h"
#include "platform/time/OleDate.h"
#include "reports/ReportFolders.h"
#include "reports/tests/ReportTestSupport.h"

namespace {

using namespace zem::reports;

std::uint64_t FileTimeOf(const zem::time::CalendarTime& t) {
  std::uint64_t fileTime = 0;
  // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a function
  // that gives one back.
  EXPECT_TRUE(zem::time::CalendarToFileTime(t, &fileTime));
  return fileTime;
}

TEST(ReportFileNames, TimeStampIsTheLocalTimeOfTheClock) {
  // The offset is added to the UTC time, and the sum is written as 17 digits down to the
  // milliseconds, padded with zeros. The rows carry across a day: 2 January 23:59:59.007 plus two
  // hours is 20270103015959007, and 1 March 00:00 less one hour falls on 28 February.
  constexpr std::int64_t kOneHour = 3600 * zem::os::kClockUnitsPerSecond;
  struct Case {
    zem::time::CalendarTime utc;
    std::int64_t offset;
    std::u16string stamp;
  } cases[] = {
      {{2026, 12, 14, 8, 30, 5, 42}, kOneHour, u"20261214093005042"},
      {{2027, 1, 2, 23, 59, 59, 7}, 2 * kOneHour, u"20270103015959007"},
      {{2026, 3, 1, 0, 0, 0, 999}, -kOneHour, u"20260228230000999"},
  };
  for (const Case& c : cases) {
    // Declared before the guard that installs it, so that the clock outlives its use in each pass.
    zem::os::ManualClock clock(FileTimeOf(c.utc), c.offset);
    zem::os::ScopedClockSource installed(clock);
    EXPECT_EQ(MakeTimeStamp(), c.stamp);
  }
}

TEST(ReportFileNames, OutputPathsTakeTheSourceBaseAndThePageNumber) {
  const std::u16string data = u"\\Disk\\ZEM\\Tmp\\report\\data\\000000012-20261214093005042-en.xml";
  const std::u16string folder = u"\\Disk\\ZEM\\Tmp\\report";
  struct Case {
    std::u16string source;
    std::u16string extension;
    int page;
    std::u16string path;
  } cases[] = {
      {data, u"mail_html", 0, u"\\Disk\\ZEM\\Tmp\\report\\000000012-20261214093005042-en.mail_html"},
      {data, u"bmp", 1, u"\\Disk\\ZEM\\Tmp\\report\\000000012-20261214093005042-en.bmp"},
      {data, u"bmp", 2, u"\\Disk\\ZEM\\Tmp\\report\\000000012-20261214093005042-en.b02"},
      {data, u"tif", 3, u"\\Disk\\ZEM\\Tmp\\report\\000000012-20261214093005042-en.t03"},
      {data, u"ab", 3, u"\\Disk\\ZEM\\Tmp\\report\\000000012-20261214093005042-en.ab03"},
      {data, u"tif", 123, u"\\Disk\\ZEM\\Tmp\\report\\000000012-20261214093005042-en.t123"},
      {u"\\Disk\\ZEM\\Tmp\\noext", u"fax", 0, u"\\Disk\\ZEM\\Tmp\\report\\noext.fax"},
      {u"\\Disk\\ZEM.old\\Tmp\\noext", u"fax", 0, u"\\Disk\\ZEM\\Tmp\\report\\noext.fax"},  // a '.' in a folder counts not
      {u"plain.name.xml", u"fax", 0, u"\\Disk\\ZEM\\Tmp\\report\\plain.name.fax"},
      {u"/Disk/ZEM/Tmp/x.xml", u"fax", 0, u"\\Disk\\ZEM\\Tmp\\report\\x.fax"},
      {u"\\Disk\\ZEM\\Tmp\\", u"fax", 0, u""},
      {u"", u"fax", 0, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeOutputPath(c.source, folder, c.extension, c.page), c.path)
        << zem::os::Utf16ToUtf8(c.source) << " " << zem::os::Utf16ToUtf8(c.extension) << " " << c.page;
  }
}

class FileUrlTest : public zem::reports::test::ReportRootTest {
 protected:
  void TearDown() override { SetReportLanguage(u""); }
};

TEST_F(FileUrlTest, OnlyLowerCaseFileLinksAreLookedUp) {
  // The same name lies in both folders, so the path found shows that the language folder goes
  // before C.
  Write("Disk/ZEM/Lib/report/C/style.xsl", "<x/>");
  Write("Disk/ZEM/Lib/report/en/style.xsl", "<x/>");
  ASSERT_TRUE(SetReportLanguage(u"en"));
  struct Case {
    std::u16string link;
    std::u16string path;
  } cases[] = {
      {u"file://style.xsl", u"\\Disk\\ZEM\\Lib\\report\\en\\style.xsl"},
      {u"File://style.xsl", u""},
      {u"FILE://style.xsl", u""},
      {u"file:/style.xsl", u""},
      {u"file://missing.xsl", u""},
      {u"style.xsl", u""},
      {u"file://", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(ResolveFileUrl(c.link), c.path) << zem::os::Utf16ToUtf8(c.link);
}

}  // namespace
