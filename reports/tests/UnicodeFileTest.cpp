/*
 * Checks how report pages are written as UTF-16 text and how their XML declaration is later
 * removed in place. WriteUnicodeFile puts the byte order mark FF FE before the units, and
 * StripXmlDeclaration relies on that mark to recognise a file it may change. The tests compare raw
 * bytes, so a lost mark or a swapped byte shows up. Stripping answers 0 when it changed the file
 * and 1 when it left things alone.
 */
#include "reports/UnicodeFile.h"

#include <gtest/gtest.h>

#include "reports/tests/ReportTestSupport.h"

namespace {

using namespace zem::reports;
using zem::reports::test::BytesOf;

class UnicodeFileTest : public zem::reports::test::ReportRootTest {
 protected:
  // Both constants name the same file: kPath as the code under test receives it, kFile relative to
  // the test's root for Read and Write.
  static constexpr char16_t kPath[] = u"\\Disk\\ZEM\\Tmp\\report\\page.html";
  static constexpr char kFile[] = "Disk/ZEM/Tmp/report/page.html";
  void SetUp() override {
    ReportRootTest::SetUp();
    root_.MakeDir("Disk/ZEM/Tmp/report");
  }
};

TEST_F(UnicodeFileTest, WrittenFileIsTheMarkAndTheUnitsAndItsDeclarationStrips) {
  // The last character before the blank lies outside the 16-bit range, so it takes two units, or
  // four bytes, in the file.
  const std::u16string body = u"\r\n<p>\u00e9\u20ac\U0001F600 &amp; ?&gt;</p>";
  ASSERT_EQ(WriteUnicodeFile(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body, kPath), 0);
  EXPECT_EQ(Read(kFile), "\xFF\xFE" + BytesOf(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>" + body));

  ASSERT_EQ(StripXmlDeclaration(kPath), 0);
  EXPECT_EQ(Read(kFile), "\xFF\xFE" + BytesOf(body));  // only the first "?>" ends the declaration
}

TEST_F(UnicodeFileTest, FilesWithoutMarkOrDeclarationStayAsTheyAre) {
  struct Case {
    const char* what;
    std::string content;
  } cases[] = {
      {"UTF-8", "<?xml version=\"1.0\"?><p/>"},
      {"big-endian mark", "\xFE\xFF" + std::string("\0<\0?\0>", 6)},
      {"no declaration", "\xFF\xFE" + BytesOf(u"<p>?</p>")},
      {"half a unit", "\xFF\xFE" + BytesOf(u"<?x?>") + "x"},
      {"empty", ""},
  };
  // The half unit case has a valid mark and declaration but an odd byte count, 2 + 10 + 1 = 13,
  // and is still left untouched.
  for (const Case& c : cases) {
    Write(kFile, c.content);
    EXPECT_EQ(StripXmlDeclaration(kPath), 1) << c.what;
    EXPECT_EQ(Read(kFile), c.content) << c.what;
  }
  EXPECT_EQ(StripXmlDeclaration(u"\\Disk\\ZEM\\Tmp\\report\\absent.html"), 1);
  EXPECT_FALSE(Exists("Disk/ZEM/Tmp/report/absent.html"));
}

TEST_F(UnicodeFileTest, ADeclarationAloneLeavesTheMark) {
  Write(kFile, "\xFF\xFE" + BytesOf(u"<?xml?>"));
  EXPECT_EQ(StripXmlDeclaration(kPath), 0);
  EXPECT_EQ(Read(kFile), "\xFF\xFE");
}

TEST_F(UnicodeFileTest, UnwritablePathsFail) {
  EXPECT_EQ(WriteUnicodeFile(u"x", u"\\Disk\\ZEM\\NoFolder\\page.html"), -1);
  EXPECT_EQ(WriteUnicodeFile(u"x", u"\\Disk\\ZEM\\Tmp\\report\\..\\page.html"), -1);
  EXPECT_EQ(WriteUnicodeFile(u"x", u""), -1);
  // Empty text is not an error: the file is created and holds just the two bytes of the mark.
  EXPECT_EQ(WriteUnicodeFile(u"", kPath), 0);
  EXPECT_EQ(Read(kFile), "\xFF\xFE");
}

}  // namespace
