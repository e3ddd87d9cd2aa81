// The generation pipeline on a temporary root: templates into data XML, data XML through
// the style sheet of each medium into the spool folders, and the style sheet's limits.
#include <gtest/gtest.h>

#include "platform/os/Utf8.h"
#include "reports/ConsoleFile.h"
#include "reports/DataXmlGeneration.h"
#include "reports/ReportFileNames.h"
#include "reports/MediumConversion.h"
#include "reports/PageRenderer.h"
#include "reports/ReportFolders.h"
#include "reports/ReportGeneration.h"
#include "reports/ReportParameters.h"
#include "reports/TransformFile.h"
#include "reports/tests/PipelineTestSupport.h"
#include "reports/tests/ReportTestSupport.h"

namespace zem::reports::test {
namespace {

using com::Variant;
using Names = std::vector<std::string>;

// The template number padded to nine digits, the pinned clock's time and the language, joined by
// hyphens. Spool files and transforms keep this name and change only the folder and the ending.
constexpr char kPipelineDataName[] = "000000012-20261214093005042-en";
// The path as the report code takes it; the tests reach the same file on disk as
// Disk/ZEM/Tmp/report/data/ below root_.
const std::string kPipelineDataPath = std::string("\\Disk\\ZEM\\Tmp\\report\\data\\") + kPipelineDataName + ".xml";

// Runs the stages separately: Generate turns a template into data XML, Convert takes the data XML
// at kPipelineDataPath to a medium. Convert generates nothing, so a test has to write that file
// first.
class PipelineTest : public ReportRootTest {
 protected:
  void SetUp() override {
    ReportRootTest::SetUp();
    root_.MakeDir("Disk/ZEM/Spool/mail");
    root_.MakeDir("Disk/ZEM/Spool/sms");
    root_.MakeDir("Disk/ZEM/Tmp/report/data");
    Write("Disk/ZEM/Lib/report/C/mail.xsl", kMailStyleSheet);
    Write("Disk/ZEM/Lib/report/C/sms.xsl", kSmsStyleSheet);
    Write("Disk/ZEM/Lib/report/C/pages.xsl", kPagesStyleSheet);
  }
  // Generating sets the report language outside the fixture, so it is cleared to keep "en" out of
  // the next test.
  void TearDown() override { SetReportLanguage(u""); }

  std::vector<std::string> Files(const std::string& relative) const {
    std::vector<std::string> names;
    // A missing folder gives an empty list instead of an exception. Subfolders are left out, so
    // Tmp/report counts as empty although it holds data, and the names are sorted because
    // directory order is unspecified.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(root_.path() / relative, ec))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The single empty variant means no report parameters, and macros travel in the printer area.
  // The result is the path of the data XML, or empty on failure.
  std::string Generate(std::int32_t number, const std::string& macros = "", const std::string& language = "en") {
    PrinterArea area;
    area.macros = macros;
    UserPreferences preferences;
    preferences.language = zem::os::Utf8ToUtf16(language);
    return GenerateDataXml(area, number, preferences, {Variant()});
  }
  // The area is made anew for each call because ConvertForMedium can write the page size into it.
  // The default width of 1728 is wide enough for the fax style.
  std::string Convert(int medium, int* pages, int width = 1728) {
    PrinterArea area;
    area.width = width;
    return ConvertForMedium(area, kPipelineDataPath, medium, pages);
  }

  // Must stay before clockSource_, which refers to it: members are built in this order and
  // destroyed in reverse.
  zem::os::ManualClock clock_{PinnedUtc(), kPinnedOffset};
  zem::os::ScopedClockSource clockSource_{clock_};
};

TEST(ReportParameters, RequestsGiveTheNumberedParameters) {
  const std::string longWord(kMaxParameterWordChars, 'w');
  struct Case {
    const char* what;
    std::vector<Variant> arguments;
    bool collected;
    std::vector<Variant> parameters;
  } cases[] = {
      {"number and quoted words", {Variant::I4(7), Variant("a 'b c' d")}, true,
       {Variant::I4(7), Variant("a"), Variant("b c"), Variant("d")}},
      {"an empty variant takes no number", {Variant(), Variant::I4(5), Variant("x")}, true,
       {Variant::I4(5), Variant("x")}},
      {"one empty variant", {Variant()}, true, {}},
      {"blanks around and between", {Variant("  a   b  ")}, true, {Variant("a"), Variant("b")}},
      {"two quotation marks", {Variant("''")}, true, {}},
      {"a last value that is no text", {Variant::I4(1), Variant::I4(2)}, true, {Variant::I4(1)}},
      {"a word of 255 characters", {Variant(longWord)}, true, {Variant(longWord)}},
      {"a word of 256 characters", {Variant(longWord + "w")}, false, {}},
  };
  // Only the last argument is split into words, with quotation marks keeping "b c" together, and
  // it is dropped if it is no text. Earlier values pass as they are, except that empty variants
  // are skipped. The seeded entry shows that success replaces the output and failure leaves it
  // alone.
  for (const Case& c : cases) {
    std::vector<Variant> parameters{Variant("untouched")};
    EXPECT_EQ(CollectReportParameters(c.arguments, &parameters), c.collected) << c.what;
    const std::vector<Variant> expected = c.collected ? c.parameters : std::vector<Variant>{Variant("untouched")};
    EXPECT_EQ(parameters, expected) << c.what;
  }
  std::string words;
  for (int i = 0; i < 60; ++i) words += "w ";
  std::vector<Variant> parameters;
  // 4 numbers and 60 words make 64 parameters, which is accepted; one more number makes 65, and
  // the refused call leaves the 64 from before.
  EXPECT_TRUE(CollectReportParameters({Variant::I4(1), Variant::I4(2), Variant::I4(3), Variant::I4(4), Variant(words)},
                                      &parameters));
  EXPECT_EQ(parameters.size(), 64u);
  EXPECT_FALSE(CollectReportParameters({Variant::I4(0), Variant::I4(1), Variant::I4(2), Variant::I4(3),
                                        Variant::I4(4), Variant(words)},
                                       &parameters));
  EXPECT_EQ(parameters.size(), 64u);
}

TEST(ReportParameters, TemplateNumbersNameTheirFiles) {
  EXPECT_EQ(TemplateFileName(12), "000000012.xml");
  EXPECT_EQ(TemplateFileName(1234567890), "1234567890.xml");
}

TEST_F(PipelineTest, ATemplateBecomesADataXmlNamedByTemplateTimeAndLanguage) {
  Write("Disk/ZEM/Lib/report/C/000000012.xml",
        "<?xml version='1.0' encoding='UTF-8'?>\n<report kind='a' id='7'>\n  <!-- left out -->\n"
        "  <head><style media='mail'><link type='xsl' href='file://mail.xsl'/></style></head>\n"
        "  <body n='1'>T\xC3\xA4xt</body>\n</report>\n");
  // Generating normalises the template: the declaration, the comment, blank text between elements
  // and the root's attributes go, and single quotes become double, but attributes below the root
  // stay. The language "en" still finds the template in the C folder.
  const std::string path = Generate(12);
  EXPECT_EQ(path, kPipelineDataPath);
  EXPECT_EQ(Read(std::string("Disk/ZEM/Tmp/report/data/") + kPipelineDataName + ".xml"),
            "<report><head><style media=\"mail\"><link type=\"xsl\" href=\"file://mail.xsl\"/></style></head>"
            "<body n=\"1\">T\xC3\xA4xt</body></report>");
  EXPECT_EQ(ReportLanguage(), u"en");

  Write("Disk/ZEM/Lib/report/C/1234567890.xml", "<r/>");
  EXPECT_EQ(Generate(1234567890, "", "de"), "\\Disk\\ZEM\\Tmp\\report\\data\\1234567890-20261214093005042-de.xml");
  EXPECT_EQ(Read("Disk/ZEM/Tmp/report/data/1234567890-20261214093005042-de.xml"), "<r/>");
}

TEST_F(PipelineTest, AFailedGenerationWritesNothingAndLeavesNoMacroCopy) {
  Write("Disk/ZEM/Lib/report/C/000000013.xml", "<report><open></report>");
  Write("Disk/ZEM/Lib/report/C/000000014.xml", "<report>##MACRO##</report>");
  struct Case {
    std::int32_t number;
    std::string macros;
    bool generated;
  } cases[] = {{11, "", false}, {11, "M=1", false}, {13, "", false}, {13, "M=1", false}, {14, "M=1", true}};
  // Number 11 has no template, 13 is not well-formed and 14 holds the macro place. 14 comes last
  // because its data XML stays, and the earlier cases expect an empty data folder.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    const std::string path = Generate(c.number, c.macros);
    EXPECT_EQ(!path.empty(), c.generated);
    EXPECT_EQ(Files("Disk/ZEM/Tmp/report"), Names{});  // the macro copy is gone in every case
    EXPECT_EQ(Files("Disk/ZEM/Tmp/report/data").size(), c.generated ? 1u : 0u);
  }
  EXPECT_EQ(LoggedStartingWith("report: macro text not applied").size(), 2u);
  EXPECT_EQ(Generate(14, "", std::string(32, 'l')), "");  // a language longer than a folder name
}

TEST(MediumConversionNames, TheLanguageComesFromTheThirdPartOfTheName) {
  struct Case {
    std::u16string path;
    std::u16string language;
  } cases[] = {
      {u"\\Disk\\ZEM\\Spool\\mail\\000000012-20261214093005042-de.xml", u"de"},
      {u"/Disk/ZEM/Spool/mail/000000012-20261214093005042-fr", u"C"},
      {u"\\x\\000000012-20261214093005042-it-x", u"it"},
      {u"\\x\\000000012-20261214093005042.xml", u"C"},
      {u"\\x\\000000012.xml", u"C"},
      {u"000000012-20261214093005042-en.xml", u"C"},
      {u"\\x\\a-b-" + std::u16string(31, u'l') + u".xml", std::u16string(31, u'l')},
      {u"\\x\\a-b-" + std::u16string(32, u'l') + u".xml", u"C"},
  };
  // The third part counts only in a name after a backslash and ends at the next hyphen or dot, so
  // "-it-x" gives "it". A missing part or one longer than 31 characters falls back to "C".
  for (const Case& c : cases) EXPECT_EQ(LanguageOfDataXml(c.path), c.language) << zem::os::Utf16ToUtf8(c.path);
}

TEST_F(PipelineTest, MailAndSmsGoIntoTheirSpoolFoldersOnce) {
  Write(std::string("Disk/ZEM/Tmp/report/data/") + kPipelineDataName + ".xml", LinkedReport("Level 7"));
  int pages = 0;
  // Medium 3 is mail and 4 is SMS. The spool file is little-endian UTF-16 after its byte order
  // mark, and a mail counts as one page.
  EXPECT_EQ(Convert(3, &pages), std::string("\\Disk\\ZEM\\Spool\\mail\\") + kPipelineDataName + ".txt");
  EXPECT_EQ(pages, 1);
  EXPECT_EQ(Read(std::string("Disk/ZEM/Spool/mail/") + kPipelineDataName + ".txt"),
            "\xFF\xFE" + BytesOf(u"\n<mail>Level 7</mail>\n"));
  EXPECT_EQ(Files("Disk/ZEM/Tmp/report"), Names{});

  // The destination is taken: no result, the mail stays as it was, the transform is removed.
  Write(std::string("Disk/ZEM/Tmp/report/data/") + kPipelineDataName + ".xml", LinkedReport("Level 8"));
  pages = 0;
  EXPECT_EQ(Convert(3, &pages), "");
  EXPECT_EQ(pages, 0);
  EXPECT_EQ(Read(std::string("Disk/ZEM/Spool/mail/") + kPipelineDataName + ".txt"),
            "\xFF\xFE" + BytesOf(u"\n<mail>Level 7</mail>\n"));
  EXPECT_EQ(Files("Disk/ZEM/Tmp/report"), Names{});
  EXPECT_EQ(LoggedStartingWith("report: \\Disk\\ZEM\\Tmp\\report\\data\\" + std::string(kPipelineDataName) +
                               ".xml not delivered").size(),
            1u);

  // The refused mail left the data XML in place, so the SMS carries "Level 8".
  EXPECT_EQ(Convert(4, &pages), std::string("\\Disk\\ZEM\\Spool\\sms\\") + kPipelineDataName + ".sms");
  EXPECT_EQ(Read(std::string("Disk/ZEM/Spool/sms/") + kPipelineDataName + ".sms"), "\xFF\xFE" + BytesOf(u"SMS Level 8"));
  pages = 5;
  EXPECT_EQ(Convert(5, &pages), "");
  EXPECT_EQ(pages, 5);
}

// Records what ConvertForMedium hands to the renderer and returns a path and a page count that the
// test can recognise in the result.
class RecordingRenderer final : public PageRenderer {
 public:
  std::u16string RenderHtmlFile(const UserPreferences& preferences, const PrinterArea& area,
                                const std::u16string& htmlPath, const std::u16string& dataPath, int* pages,
                                int outputKind) override {
    html = htmlPath;
    language = preferences.language;
    width = area.width;
    kind = outputKind;
    // The file is read during the call, because ConvertForMedium deletes the transform once the
    // renderer returns.
    const auto file = MapReportPath(htmlPath);
    content = file ? zem::test::ReadFile(*file) : "";
    *pages = 2;
    return dataPath + u".pages";
  }
  std::u16string html, language;
  std::string content;
  int width = 0, kind = 0;
};

TEST_F(PipelineTest, PagesTakeTheStyleOfTheirWidthAndTheRenderersResult) {
  Write(std::string("Disk/ZEM/Tmp/report/data/") + kPipelineDataName + ".xml", LinkedReport("P"));
  RecordingRenderer renderer;
  // The pipeline keeps this pointer to a local object, so it must be set back to null before the
  // test ends. The checks in between are EXPECTs, which do not leave the function early.
  SetPageRenderer(&renderer);
  struct Case {
    int medium, width;
    std::u16string style;
    int kind;
  } cases[] = {{1, 599, u"pa6", kFaxPages}, {2, 600, u"fax", kPrinterPages}};
  // Below a width of 600 the style is pa6, from 600 on it is fax. The later call with medium 2 and
  // width 500 also gets pa6, so the width decides and not the medium.
  for (const Case& c : cases) {
    int pages = 0;
    EXPECT_EQ(Convert(c.medium, &pages, c.width), kPipelineDataPath + ".pages");
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(renderer.html, u"\\Disk\\ZEM\\Tmp\\report\\" + zem::os::Utf8ToUtf16(kPipelineDataName) + u"." + c.style + u"_html");
    EXPECT_EQ(renderer.kind, c.kind);
    EXPECT_EQ(renderer.width, c.width);
    EXPECT_EQ(renderer.language, u"en");
    EXPECT_EQ(renderer.content, "\xFF\xFE" + BytesOf(u"<html><body>P</body></html>\n"));
    EXPECT_EQ(Files("Disk/ZEM/Tmp/report"), Names{});  // the transform is deleted after rendering
  }
  // The page setup file overrides the area's size.
  Write("xml_papersize", "500 900");
  int pages = 0;
  PrinterArea area;
  EXPECT_EQ(ConvertForMedium(area, kPipelineDataPath, 2, &pages), kPipelineDataPath + ".pages");
  EXPECT_EQ(area.width, 500);
  EXPECT_EQ(area.height, 900);
  EXPECT_NE(renderer.html.find(u".pa6_html"), std::u16string::npos);
  SetPageRenderer(nullptr);
  EXPECT_EQ(Convert(2, &pages), "");  // no renderer yet
}

TEST_F(PipelineTest, OnlyOneFileLinkPerMediumIsTransformed) {
  struct Case {
    const char* what;
    std::string head;
  } cases[] = {
      {"no link", "<style media='mail'/>"},
      {"two links",
       "<style media='mail'><link type='xsl' href='file://mail.xsl'/><link type='xsl' href='file://mail.xsl'/></style>"},
      {"a link that is not a file link", "<style media='mail'><link type='xsl' href='http://host/mail.xsl'/></style>"},
      {"a link to no file", "<style media='mail'><link type='xsl' href='file://none.xsl'/></style>"},
  };
  for (const Case& c : cases) {
    Write("Disk/ZEM/Tmp/report/data/d-1-en.xml", "<report><head>" + c.head + "</head><body>b</body></report>");
    EXPECT_EQ(TransformFile(u"\\Disk\\ZEM\\Tmp\\report\\data\\d-1-en.xml", u"mail"), u"") << c.what;
    int pages = 0;
    PrinterArea area;
    EXPECT_EQ(ConvertForMedium(area, "\\Disk\\ZEM\\Tmp\\report\\data\\d-1-en.xml", 3, &pages), "") << c.what;
  }
  EXPECT_EQ(Files("Disk/ZEM/Spool/mail"), Names{});
}

TEST_F(PipelineTest, AStyleSheetWritesNoFileAndReadsOnlyTheReportFolders) {
  Write("secret.xml", "<s>outside</s>");
  Write("Disk/ZEM/Lib/report/C/inside.xml", "<s>inside</s>");
  const std::string outside = (root_.path() / "secret.xml").string();
  const std::string written = (root_.path() / "written.txt").string();
  struct Case {
    const char* what;
    std::string body;
    std::u16string expected;
  } cases[] = {
      {"a document of the report folders", "<xsl:value-of select=\"document('inside.xml')/s\"/>", u"inside"},
      {"a document outside them", "<xsl:value-of select=\"document('" + outside + "')/s\"/>", u""},
      {"a document by a file URL outside them", "<xsl:value-of select=\"document('file://" + outside + "')/s\"/>", u""},
      {"a file written", "<xsl:document href='" + written + "' method='text'>w</xsl:document>", u""},
  };
  for (const Case& c : cases) {
    // mail.xsl is rewritten with the body of the case. Version 1.1 is declared because
    // xsl:document does not exist in XSLT 1.0.
    Write("Disk/ZEM/Lib/report/C/mail.xsl",
          "<xsl:stylesheet version='1.1' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
          "<xsl:output method='text'/><xsl:template match='/'>" + c.body + "</xsl:template></xsl:stylesheet>");
    Write(std::string("Disk/ZEM/Tmp/report/data/") + kPipelineDataName + ".xml", LinkedReport("b"));
    // TransformFile is called directly so that its .mail_html output stays for reading;
    // ConvertForMedium would remove it.
    const std::u16string out = TransformFile(zem::os::Utf8ToUtf16(kPipelineDataPath), u"mail");
    // A refused access may end the whole transform or yield empty text, and both pass. The first
    // case expects "inside", so an empty result fails there.
    if (c.expected.empty() && out.empty()) continue;  // refused as a whole
    ASSERT_FALSE(out.empty()) << c.what;
    EXPECT_EQ(Read(std::string("Disk/ZEM/Tmp/report/") + kPipelineDataName + ".mail_html"), "\xFF\xFE" + BytesOf(c.expected))
        << c.what;
  }
  // Checked on disk after the loop, because the xsl:document case passes on an empty result alone.
  EXPECT_FALSE(std::filesystem::exists(written));
}

}  // namespace
}  // namespace zem::reports::test
