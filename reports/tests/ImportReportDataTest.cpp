// Imported report data: the rows and time stamp of the client's parameters in place of the
// template's markers, checked on the written data file.
#include "reports/ImportReportData.h"
#include "reports/tests/ReportTestSupport.h"

namespace zem::reports::test {
namespace {

constexpr const char* kTemplate = "\\Disk\\ZEM\\Tmp\\report\\t.gui";
constexpr const char* kData = "\\Disk\\ZEM\\Tmp\\report\\t";
// The opening tag that a section puts in front of its rows.
const std::string kTable = "<table format='normal'>";

class ImportReportDataTest : public ReportRootTest {
 protected:
  // The data file made from the template text with the parameters.
  std::string Import(const std::string& templateText, const std::string& parameters, HRESULT expected = S_OK) {
    // The template is written anew for each import, while the data file of an earlier import in
    // the same test stays until it is replaced.
    Write("Disk/ZEM/Tmp/report/t.gui", templateText);
    EXPECT_EQ(ImportReportData(kTemplate, kData, parameters), expected);
    return Read("Disk/ZEM/Tmp/report/t");
  }
};

TEST_F(ImportReportDataTest, ParametersBecomeRowsAndTimeStamp) {
  struct Case {
    const char* what;
    std::string parameters;
    // What replaces the data marker. A section opens a table, which the next section or the end
    // closes. Version 1 rows, also the default without a version, need a label. In version 2 the
    // label takes the first of the columns; without it value1 does, and a missing value leaves an
    // empty cell. The version still holds after its report element has closed.
    std::string rows;
  } const cases[] = {
      {"version 1", "<report version='1'><section><data label='A' value='7'/></section><timestamp value='T1'/></report>",
       kTable + "<trow><tcell>A</tcell><tcell>7</tcell></trow></table>"},
      {"version 1 without a label adds nothing", "<report><section><data value='7'/></section></report>",
       kTable + "</table>"},
      {"version 2, three columns", "<report version='2'><section columns='3'><data label='A' value1='x' value2='y'/>"
                                   "</section></report>",
       kTable + "<trow><tcell>A</tcell><tcell>x</tcell><tcell>y</tcell></trow></table>"},
      {"version 2 without a label takes every column", "<r><report version='2'/><section columns='2'>"
                                                       "<data value1='x'/></section></r>",
       kTable + "<trow><tcell>x</tcell><tcell></tcell></trow></table>"},
      {"a second section closes the first", "<report><section/><section/></report>",
       kTable + "</table>" + kTable + "</table>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string data = Import("<doc>##IMPORTDATA##|##IMPORTTIMESTAMP##</doc>", c.parameters);
    // Without a timestamp element the marker is replaced by nothing.
    const std::string stamp = c.parameters.find("T1") != std::string::npos ? "T1" : "";
    EXPECT_EQ(data, "<doc>" + c.rows + "|" + stamp + "</doc>");
  }
}

TEST_F(ImportReportDataTest, MarkersAreFoundByteByByte) {
  // The marker starts at the second '#', so a search must not give up that byte when the first one
  // fails to match. The tail begins like a marker and has to come through unchanged.
  EXPECT_EQ(Import("###IMPORTDATA##.##X#", "<report><section/></report>"), "#" + kTable + "</table>.##X#");
}

TEST_F(ImportReportDataTest, MalformedParametersStillWriteTheFile) {
  // The section is never closed: both markers go, no half-built table is written, and S_FALSE
  // reports it.
  EXPECT_EQ(Import("a##IMPORTDATA##b##IMPORTTIMESTAMP##c", "<report><section>", S_FALSE), "abc");
  // The data file still holds "abc" from the import above, so this also shows that the old content
  // is dropped.
  EXPECT_EQ(ImportReportData("\\Disk\\ZEM\\Tmp\\report\\missing.gui", kData, "<report/>"), S_OK);
  EXPECT_TRUE(Exists("Disk/ZEM/Tmp/report/t"));
  EXPECT_EQ(Read("Disk/ZEM/Tmp/report/t"), "");  // no template: an empty data file
}

TEST_F(ImportReportDataTest, HostileValuesAddNoMarkup) {
  // The parser turns the entities into plain characters, so they have to be escaped again on
  // writing, once: a&amp;b must not become a&amp;amp;b. The time stamp takes the same path.
  const std::string data =
      Import("##IMPORTDATA##|##IMPORTTIMESTAMP##",
             "<report><section><data label='&lt;/tcell&gt;&lt;script&gt;' value='a&amp;b &quot;c&quot; &apos;d&apos;'/>"
             "</section><timestamp value='&lt;x/&gt;'/></report>");
  EXPECT_EQ(data, kTable +
                      "<trow><tcell>&lt;/tcell&gt;&lt;script&gt;</tcell><tcell>a&amp;b &quot;c&quot; "
                      "&apos;d&apos;</tcell></trow></table>|&lt;x/&gt;");
}

TEST_F(ImportReportDataTest, LongValuesAreCut) {
  const std::string value(300, 'v');
  // The data element stands outside a section, so the row comes without table tags. The 300
  // characters are cut to 255.
  const std::string data = Import("##IMPORTDATA##", "<report><data label='L' value='" + value + "'/></report>");
  EXPECT_EQ(data, "<trow><tcell>L</tcell><tcell>" + std::string(255, 'v') + "</tcell></trow>");
}

// A column count is the client's: the rows it asks for are bounded, and an import beyond
// that bound fails without touching the data file.
TEST_F(ImportReportDataTest, ColumnsBeyondTheBoundFailWithoutAFile) {
  Write("Disk/ZEM/Tmp/report/t.gui", "##IMPORTDATA##");
  // One short data element asks for over two thousand million cells.
  EXPECT_EQ(ImportReportData(kTemplate, kData,
                             "<report version='2'><section columns='2147483647'><data label='A'/></section>"
                             "</report>"),
            E_OUTOFMEMORY);
  // Nothing was imported earlier in this test, so a data file could come from this call alone.
  EXPECT_FALSE(Exists("Disk/ZEM/Tmp/report/t"));

  // Many rows of a sound width still fit.
  std::string rows;
  for (int i = 0; i < 1000; ++i) rows += "<data label='L' value1='a' value2='b' value3='c'/>";
  const std::string data = Import("##IMPORTDATA##", "<report version='2'><section columns='4'>" + rows +
                                                        "</section></report>");
  // A row is 77 characters long; with the 23 and 8 of the table tags the file has 77031.
  EXPECT_EQ(data.size(), kTable.size() + 1000 * std::string("<trow><tcell>L</tcell><tcell>a</tcell><tcell>b"
                                                            "</tcell><tcell>c</tcell></trow>").size() +
                             std::string("</table>").size());
}

TEST_F(ImportReportDataTest, PathsThatClimbAreRefused) {
  // The climbing path leads to this existing file, so the refusals below cannot be put down to a
  // missing one.
  Write("Disk/ZEM/Db/keep.txt", "kept");
  Write("Disk/ZEM/Tmp/report/t.gui", "##IMPORTDATA##");
  EXPECT_EQ(ImportReportData(kTemplate, "\\Disk\\ZEM\\Tmp\\report\\..\\..\\Db\\keep.txt", "<report/>"),
            E_INVALIDARG);
  // The same path as the template: reading through it would copy the file's text into the report
  // data.
  EXPECT_EQ(ImportReportData("\\Disk\\ZEM\\Tmp\\report\\..\\..\\Db\\keep.txt", kData, "<report/>"), E_INVALIDARG);
  EXPECT_EQ(Read("Disk/ZEM/Db/keep.txt"), "kept");
  EXPECT_FALSE(Exists("Disk/ZEM/Tmp/report/t"));
}

}  // namespace
}  // namespace zem::reports::test
