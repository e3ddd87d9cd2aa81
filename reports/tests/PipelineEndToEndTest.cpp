// A queued request of the report module through the whole pipeline: the worker's job
// makes the data XML and spools it for its mail and SMS recipients, and ParseReport turns
// each spooled copy into the text of its spool folder, checked byte for byte.
#include <algorithm>

#include "reports/ReportRecipients.h"
#include "reports/ReportWorker.h"
#include "reports/tests/PipelineTestSupport.h"
#include "reports/tests/ReportUnitTestSupport.h"

namespace zem::reports::test {
namespace {

constexpr int kEndToEndAction = 9;

class PipelineEndToEndTest : public ReportUnitTest {
 protected:
  zem::os::ManualClock clock_{PinnedUtc(), kPinnedOffset};
  zem::os::ScopedClockSource clockSource_{clock_};
};

TEST_F(PipelineEndToEndTest, ARequestBecomesAMailAndAnSms) {
  Write("Disk/ZEM/Lib/report/C/000000012.xml", "<?xml version='1.0'?>\n" + LinkedReport("Tank 1: 7 l"));
  Write("Disk/ZEM/Lib/report/C/mail.xsl", kMailStyleSheet);
  Write("Disk/ZEM/Lib/report/C/sms.xsl", kSmsStyleSheet);
  AddRecipient(1, kMailRecipient, "ops@site.example", kEndToEndAction);
  AddRecipient(2, kSmsGatewayRecipient, "+4912345", kEndToEndAction);
  const com::ComPtr<IReport> report = IdleReport();
  ReportWorker::ProcessJob(Object(report), ReportJob{"", 12, kEndToEndAction, 0, 4, "x"});

  const std::string name = "000000012-20261214093005042-C.xml";
  ASSERT_EQ(Spool("mail"), (std::vector<std::string>{"000000012-20261214093005042-C.txt.info", name}));
  std::string saved = LinkedReport("Tank 1: 7 l");
  std::replace(saved.begin(), saved.end(), '\'', '"');
  EXPECT_EQ(Read("Disk/ZEM/Spool/mail/" + name), saved);  // UTF-8, no declaration
  ASSERT_EQ(Spool("sms").size(), 2u);
  EXPECT_EQ(DataFiles(), std::vector<std::string>{});

  com::ComPtr<IParser> parser;
  ASSERT_EQ(report.As(&parser), S_OK);
  com::Bstr out;
  ASSERT_EQ(parser->ParseReport(2, com::Bstr("\\Disk\\ZEM\\Spool\\mail\\" + name), &out), S_OK);
  EXPECT_EQ(out, "\\Disk\\ZEM\\Spool\\mail\\000000012-20261214093005042-C.txt");
  EXPECT_EQ(Read("Disk/ZEM/Spool/mail/000000012-20261214093005042-C.txt"),
            "\xFF\xFE" + BytesOf(u"\n<mail>Tank 1: 7 l</mail>\n"));
  ASSERT_EQ(parser->ParseReport(1, com::Bstr("\\Disk\\ZEM\\Spool\\sms\\" + name), &out), S_OK);
  EXPECT_EQ(out, "\\Disk\\ZEM\\Spool\\sms\\000000012-20261214093005042-C.sms");
  EXPECT_EQ(Read("Disk/ZEM/Spool/sms/000000012-20261214093005042-C.sms"), "\xFF\xFE" + BytesOf(u"SMS Tank 1: 7 l"));
  EXPECT_EQ(Files("Disk/ZEM/Tmp/report"), std::vector<std::string>{});
}

}  // namespace
}  // namespace zem::reports::test
