/*
 * Tests how report files are found below one library folder: templates and images by language, OEM
 * and C folder, plain existence, and relative references. The fixture writes the same names into
 * several folders, so the returned path alone tells which folder won. The language is state shared
 * by the lookups: the fixture sets it to en before each test and clears it afterwards.
 */
#include "reports/ReportFolders.h"

#include <gtest/gtest.h>

#include "platform/os/Utf8.h"
#include "reports/tests/ReportTestSupport.h"

namespace {

using namespace zem::reports;

class ReportFoldersTest : public zem::reports::test::ReportRootTest {
 protected:
  void SetUp() override {
    ReportRootTest::SetUp();
    ASSERT_TRUE(SetReportLanguage(u"en"));
    // Each name covers one step of the search: both.xml is in en and C, oem.xml and logo.bmp are
    // in OEM and C, flag.bmp is in en and C, and only_c.xml is in C alone. The contents merely
    // name the folder; the tests compare paths.
    Write("Disk/ZEM/Lib/report/C/only_c.xml", "c");
    Write("Disk/ZEM/Lib/report/C/both.xml", "c");
    Write("Disk/ZEM/Lib/report/en/both.xml", "en");
    Write("Disk/ZEM/Lib/report/OEM/oem.xml", "oem");
    Write("Disk/ZEM/Lib/report/C/oem.xml", "c");
    Write("Disk/ZEM/Lib/report/en/sub/inner.xml", "en");
    Write("Disk/ZEM/Lib/report/C/logo.bmp", "c");
    Write("Disk/ZEM/Lib/report/OEM/logo.bmp", "oem");
    Write("Disk/ZEM/Lib/report/en/flag.bmp", "en");
    Write("Disk/ZEM/Lib/report/C/flag.bmp", "c");
  }
  void TearDown() override { SetReportLanguage(u""); }
};

TEST_F(ReportFoldersTest, TemplatesAreFoundInTheLanguageThenTheOemThenTheCFolder) {
  struct Case {
    std::u16string name;
    int result;
    std::u16string path;
  } cases[] = {
      {u"only_c.xml", 0, u"\\Disk\\ZEM\\Lib\\report\\C\\only_c.xml"},
      {u"both.xml", 0, u"\\Disk\\ZEM\\Lib\\report\\en\\both.xml"},
      {u"oem.xml", 0, u"\\Disk\\ZEM\\Lib\\report\\OEM\\oem.xml"},
      {u"sub\\inner.xml", 0, u"\\Disk\\ZEM\\Lib\\report\\en\\sub\\inner.xml"},
      {u"sub/inner.xml", 0, u"\\Disk\\ZEM\\Lib\\report\\en\\sub/inner.xml"},
      {u"missing.xml", -1, u""},
      {u"", -1, u""},
      {u"sub", -1, u""},                      // a folder is not a template
      {u"..\\C\\only_c.xml", -1, u""},        // climbing is refused, even to a file that exists
      {u"sub\\..\\both.xml", -1, u""},
  };
  for (const Case& c : cases) {
    // Filled beforehand to show that a failed lookup empties the path instead of leaving the old
    // value.
    std::u16string path = u"stale";
    EXPECT_EQ(FindTemplateFile(c.name, &path), c.result) << zem::os::Utf16ToUtf8(c.name);
    EXPECT_EQ(path, c.path) << zem::os::Utf16ToUtf8(c.name);
  }
  // The file exists, so the -1 comes from the null output pointer alone.
  EXPECT_EQ(FindTemplateFile(u"both.xml", nullptr), -1);
}

TEST_F(ReportFoldersTest, TheCurrentLanguageChoosesTheFirstFolder) {
  std::u16string path;
  ASSERT_TRUE(SetReportLanguage(u"de"));
  // There is no de folder and no both.xml in OEM, so the search ends in C, although en has the
  // file.
  ASSERT_EQ(FindTemplateFile(u"both.xml", &path), 0);
  EXPECT_EQ(path, u"\\Disk\\ZEM\\Lib\\report\\C\\both.xml");

  // A language longer than its field is refused and the one before stays.
  EXPECT_FALSE(SetReportLanguage(std::u16string(kMaxLanguageLength + 1, u'x')));
  EXPECT_EQ(ReportLanguage(), u"de");
  // The limit itself is accepted, so kMaxLanguageLength counts usable characters.
  EXPECT_TRUE(SetReportLanguage(std::u16string(kMaxLanguageLength, u'x')));
  EXPECT_EQ(ReportLanguage().size(), kMaxLanguageLength);
}

TEST_F(ReportFoldersTest, FileExistsOnlyForFilesThatCanBeRead) {
  EXPECT_TRUE(FileExists(u"\\Disk\\ZEM\\Lib\\report\\C\\only_c.xml"));
  EXPECT_TRUE(FileExists(u"/Disk/ZEM/Lib/report/C/only_c.xml"));
  EXPECT_FALSE(FileExists(u"\\Disk\\ZEM\\Lib\\report\\C"));
  EXPECT_FALSE(FileExists(u"\\Disk\\ZEM\\Lib\\report\\C\\none.xml"));
  EXPECT_FALSE(FileExists(u""));
  // Refused for its climbing: the path leads to only_c.xml, which the first check finds.
  EXPECT_FALSE(FileExists(u"\\Disk\\ZEM\\Lib\\report\\en\\..\\C\\only_c.xml"));
}

// The base has five parts, Disk to en. Four climbs leave \Disk, five leave the root and a sixth
// gives an empty result. A base ending in page.html loses that part first. The kept part of the
// base retains its own separators, while what is joined to it starts with '/'.
TEST_F(ReportFoldersTest, RelativeReferencesClimbFromTheBase) {
  struct Case {
    std::u16string base;
    std::u16string reference;
    std::u16string resolved;
  } cases[] = {
      {u"\\Disk\\ZEM\\Lib\\report\\en", u"../OEM/logo.bmp", u"\\Disk\\ZEM\\Lib\\report/OEM/logo.bmp"},
      {u"\\Disk\\ZEM\\Lib\\report\\en\\", u"logo.bmp", u"\\Disk\\ZEM\\Lib\\report\\en/logo.bmp"},
      {u"\\Disk\\ZEM\\Lib\\report\\en\\page.html", u"img/a.bmp", u"\\Disk\\ZEM\\Lib\\report\\en/img/a.bmp"},
      {u"/Disk/ZEM/Lib/report/en", u"..\\..\\a.bmp", u"/Disk/ZEM/Lib/a.bmp"},
      {u"\\Disk\\ZEM/Lib\\report\\en", u"../a.bmp", u"\\Disk\\ZEM/Lib\\report/a.bmp"},  // both separators count
      {u"\\Disk\\ZEM\\Lib\\report\\en", u"../../../../x.bmp", u"\\Disk/x.bmp"},
      {u"\\Disk\\ZEM\\Lib\\report\\en", u"../../../../../x.bmp", u"/x.bmp"},       // the root of the files
      {u"\\Disk\\ZEM\\Lib\\report\\en", u"../../../../../../x.bmp", u""},          // above it: refused
      {u"\\Disk\\ZEM\\Lib\\report\\en", u"", u"\\Disk\\ZEM\\Lib\\report\\en/"},
      {u"", u"logo.bmp", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolveRelativePath(c.base, c.reference), c.resolved)
        << zem::os::Utf16ToUtf8(c.base) << " + " << zem::os::Utf16ToUtf8(c.reference);
  }
}

TEST_F(ReportFoldersTest, ImagesFallBackToTheCFolderEvenWhenMissing) {
  struct Case {
    std::u16string reference;
    std::u16string path;
  } cases[] = {
      {u"flag.bmp", u"\\Disk\\ZEM\\Lib\\report\\en/flag.bmp"},
      {u"logo.bmp", u"\\Disk\\ZEM\\Lib\\report\\OEM/logo.bmp"},
      {u"missing.bmp", u"\\Disk\\ZEM\\Lib\\report\\C/missing.bmp"},
      {u"../C/logo.bmp", u"\\Disk\\ZEM\\Lib\\report/C/logo.bmp"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindImageFile(c.reference), c.path) << zem::os::Utf16ToUtf8(c.reference);
  }
}

}  // namespace
