// The worker's jobs against a real system.db and the registry store, run on the test's
// thread (ReportWorker::ProcessJob on an object whose worker is stopped): console
// printing, recipients by kind, the alarm arguments, companions, copies and maintenance
// mode, checked on the spool folders byte for byte.
#include "platform/os/Clock.h"
#include "platform/time/OleDate.h"
#include "reports/MaintenanceMode.h"
#include "reports/ReportWorker.h"
#include "reports/tests/ReportUnitTestSupport.h"

namespace zem::reports::test {
namespace {

using Names = std::vector<std::string>;
constexpr int kAction = 7;

// Each test queues nothing: Run processes a job on the test's own thread and returns when it is
// done, so the spool folders can be checked without waiting.
class ReportWorkerTest : public ReportUnitTest {
 protected:
  void SetUp() override {
    ReportUnitTest::SetUp();
    // Comes after the base SetUp, because the Report needs the database, the registered DataAccess
    // and the test's generator and printer.
    report_ = IdleReport();
  }
  void Run(const ReportJob& job) { ReportWorker::ProcessJob(Object(report_), job); }
  static ReportJob Job(std::int32_t reportTemplate, std::int32_t media, std::int32_t alarm = 0,
                       const std::string& user = "") {
    // Media 0 prints on the console printer; another number is the action whose recipients get the
    // report. The fixed 4 and "x" are the job's own two arguments, which reappear at the end of
    // the argument list.
    return ReportJob{user, reportTemplate, media, alarm, 4, "x"};
  }
  // The file name of the n-th generation.
  std::string Generated(std::size_t n) {
    const auto g = generator_.Generations();
    // A generation that did not happen gives "?", so the comparison fails with a readable value
    // instead of an access past the end.
    if (n >= g.size()) return "?";
    return FileNameOf(g[n].path).value_or("?");
  }
  // Drops the last extension only. The info file of a medium has the same base with another
  // ending.
  static std::string Base(const std::string& name) { return name.substr(0, name.rfind('.')); }
  std::string SpoolFile(const std::string& folder, const std::string& name) {
    return Read("Disk/ZEM/Spool/" + folder + "/" + name);
  }

  // Time stands still unless a test advances it. clock_ is declared before clockSource_, which
  // refers to it, so it is also destroyed after it.
  zem::os::ManualClock clock_;
  zem::os::ScopedClockSource clockSource_{clock_};
  com::ComPtr<IReport> report_;
};

// The printer's name LP1 is written in lower case with one copy, "-lp1;1". The document ends up in
// lpd beside its info file and is gone from the data folder.
TEST_F(ReportWorkerTest, ConsoleJobPrintsOnTheNamedPrinterOnly) {
  Run(Job(12, 0));
  const std::string name = Generated(0);
  EXPECT_EQ(Spool("lpd"), (Names{Base(name) + ".prn.info", name}));
  EXPECT_EQ(SpoolFile("lpd", Base(name) + ".prn.info"), "-lp1;1\n");
  EXPECT_EQ(SpoolFile("lpd", name), TemplateContent(12));
  EXPECT_EQ(DataFiles(), Names{});
  for (const char* other : {"mail", "fax", "sms", "httpd"}) EXPECT_EQ(Spool(other), Names{}) << other;
}

// Without a console printer the report is still generated, but the document is not spooled and
// stays in the data folder, unlike the case of an action without recipients.
TEST_F(ReportWorkerTest, ConsoleJobWithoutPrinterLeavesTheDocument) {
  printer_.name.clear();
  Run(Job(12, 0));
  EXPECT_EQ(Spool("lpd"), Names{});
  EXPECT_EQ(DataFiles(), Names{Generated(0)});
}

// The only recipient belongs to action 8, so action 7 has none. The report is generated all the
// same, without its companion, and the file is then removed.
TEST_F(ReportWorkerTest, ActionWithoutRecipientsIsGeneratedOnceAndDeleted) {
  AddRecipient(1, 1, "other@site.example", kAction + 1);
  Run(Job(10208004, kAction));
  EXPECT_EQ(generator_.Templates(), (std::vector<std::int32_t>{10208004}));
  EXPECT_EQ(DataFiles(), Names{});
  for (const char* folder : {"mail", "fax", "sms", "lpd"}) EXPECT_EQ(Spool(folder), Names{}) << folder;
}

TEST_F(ReportWorkerTest, AlarmJobPassesTheNineAlarmArguments) {
  AddRecipient(1, 1, "ops@site.example", kAction);
  // The row has an acknowledgement time and no end. The arguments must show that as 2 for
  // acknowledged and 0 for the end date.
  db_->Exec("INSERT INTO tb_alarm (alm_id, alm_signal, alm_objectid, alm_occurs, alm_ends, alm_checkedout, alm_link) "
            "VALUES (5, 48, 3, '2026-12-14 09:30:05', NULL, '2026-12-14 10:00:00', 9)");
  double occurs = 0;
  ASSERT_TRUE(zem::time::OleDateFromFields(2026, 12, 14, 9, 30, 5, &occurs));
  Run(Job(10208004, kAction, 5));
  // The job still runs for a missing alarm: the alarm arguments become 0, the id included instead
  // of 99, and acknowledged becomes 1.
  Run(Job(10208004, kAction, 99));  // no such row

  const auto g = generator_.Generations();
  ASSERT_EQ(g.size(), 2u);  // an alarm report has no companion
  struct Expected {
    std::int32_t signal, object;
    double occurs, ends;
    std::int16_t acknowledged;
    std::int32_t link, id;
  } const expected[] = {{48, 3, occurs, 0, 2, 9, 5}, {0, 0, 0, 0, 1, 0, 0}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const auto& a = g[i].arguments;
    ASSERT_EQ(a.size(), 9u);
    // Types are checked apart from the values, as a report may depend on them: acknowledged is a
    // 16-bit integer, the other numbers are 32-bit.
    const VARTYPE types[] = {VT_I4, VT_I4, VT_DATE, VT_DATE, VT_I2, VT_I4, VT_I4, VT_I4, VT_BSTR};
    for (std::size_t k = 0; k < 9; ++k) EXPECT_EQ(a[k].vt(), types[k]) << k;
    EXPECT_EQ(a[0].i4(), expected[i].signal);
    EXPECT_EQ(a[1].i4(), expected[i].object);
    EXPECT_DOUBLE_EQ(a[2].date(), expected[i].occurs);
    EXPECT_DOUBLE_EQ(a[3].date(), expected[i].ends);
    EXPECT_EQ(a[4].i2(), expected[i].acknowledged);
    EXPECT_EQ(a[5].i4(), expected[i].link);
    EXPECT_EQ(a[6].i4(), expected[i].id);
    // The last two arguments come from the job, not from the alarm row, so they are the same for
    // both jobs.
    EXPECT_EQ(a[7].i4(), 4);
    EXPECT_EQ(a[8].bstr(), "x");
  }
}

// Without an alarm only the job's own two values are passed, so a template sees them at index 0
// and 1 instead of 7 and 8.
TEST_F(ReportWorkerTest, PlainJobPassesItsTwoArguments) {
  AddRecipient(1, 1, "ops@site.example", kAction);
  Run(Job(12, kAction));
  const auto g = generator_.Generations();
  ASSERT_EQ(g.size(), 1u);
  ASSERT_EQ(g[0].arguments.size(), 2u);
  EXPECT_EQ(g[0].arguments[0].vt(), VT_I4);
  EXPECT_EQ(g[0].arguments[0].i4(), 4);
  EXPECT_EQ(g[0].arguments[1].bstr(), "x");
}

// A contact titled Technician gets template 10208005, the companion, and the others get 10208004.
// Each document has its own info file naming only its own recipients.
TEST_F(ReportWorkerTest, TechniciansReceiveTheCompanion) {
  AddRecipient(1, 1, "Tech@Site.example", kAction, "Technician");
  AddRecipient(2, 1, "Boss@Site.example", kAction);
  Run(Job(10208004, kAction));
  EXPECT_EQ(generator_.Templates(), (std::vector<std::int32_t>{10208004, 10208005}));
  const std::string main = Generated(0), companion = Generated(1);
  // The listing is sorted: the lower template number comes first, and within a pair ".txt.info"
  // precedes the document.
  EXPECT_EQ(Spool("mail"), (Names{Base(main) + ".txt.info", main, Base(companion) + ".txt.info", companion}));
  EXPECT_EQ(SpoolFile("mail", Base(main) + ".txt.info"), "-boss@site.example\n");
  EXPECT_EQ(SpoolFile("mail", Base(companion) + ".txt.info"), "-tech@site.example\n");
  EXPECT_EQ(SpoolFile("mail", main), TemplateContent(10208004));
  EXPECT_EQ(SpoolFile("mail", companion), TemplateContent(10208005));
  EXPECT_EQ(DataFiles(), Names{});
}

// The main report is generated first even though nobody receives it. It must not reach any spool
// folder and must be gone from the data folder afterwards.
TEST_F(ReportWorkerTest, OnlyTechniciansGetNoMainDocument) {
  AddRecipient(1, 1, "tech@site.example", kAction, "Technician");
  AddRecipient(2, 3, "0049 555 1", kAction, "Technician");
  Run(Job(10208006, kAction));
  const std::string companion = Generated(1);
  ASSERT_EQ(generator_.Templates(), (std::vector<std::int32_t>{10208006, 10208007}));
  EXPECT_EQ(Spool("mail"), (Names{Base(companion) + ".txt.info", companion}));
  // One companion file serves both media: it is copied to each folder under the same name, with an
  // info file whose ending depends on the medium.
  EXPECT_EQ(Spool("fax"), (Names{Base(companion) + ".tif.info", companion}));
  EXPECT_EQ(SpoolFile("fax", Base(companion) + ".tif.info"), "-0049 555 1\n");
  EXPECT_EQ(DataFiles(), Names{});
}

// The title is compared with its case, so "technician" is an ordinary recipient. Both addresses
// share one info file, one line each.
TEST_F(ReportWorkerTest, TitleInLowerCaseReceivesTheMainReport) {
  AddRecipient(1, 1, "tech@site.example", kAction, "technician");
  AddRecipient(2, 1, "boss@site.example", kAction);
  Run(Job(10208004, kAction));
  const std::string main = Generated(0);
  EXPECT_EQ(Spool("mail"), (Names{Base(main) + ".txt.info", main}));
  EXPECT_EQ(SpoolFile("mail", Base(main) + ".txt.info"), "-tech@site.example\n-boss@site.example\n");
}

// Template 12 has no companion, so technicians are not left out but listed with the others for the
// main report.
TEST_F(ReportWorkerTest, WithoutCompanionTemplateTechniciansGetTheMainReport) {
  AddRecipient(1, 1, "tech@site.example", kAction, "Technician");
  AddRecipient(2, 1, "boss@site.example", kAction);
  Run(Job(12, kAction));
  const std::string main = Generated(0);
  EXPECT_EQ(generator_.Templates(), (std::vector<std::int32_t>{12}));
  EXPECT_EQ(SpoolFile("mail", Base(main) + ".txt.info"), "-tech@site.example\n-boss@site.example\n");
}

// Types 2 and 5 both go to the sms folder, and each line ends with its type. Type 2 is written
// first although the entry of type 5 has the lower id.
TEST_F(ReportWorkerTest, BothSmsKindsShareOneInfoFile) {
  AddRecipient(1, 5, "+49 170 5", kAction);
  AddRecipient(2, 2, "555@GW.example", kAction);
  AddRecipient(3, 4, "kept", kAction);   // kept, never spooled
  AddRecipient(4, 9, "dropped", kAction);  // outside 0..5
  Run(Job(12, kAction));
  const std::string main = Generated(0);
  EXPECT_EQ(Spool("sms"), (Names{Base(main) + ".sms.info", main}));
  EXPECT_EQ(SpoolFile("sms", Base(main) + ".sms.info"), "-555@gw.example;2\n-+49 170 5;5\n");
}

// The last field of the user's preference is the number of copies, so 3 turns the line into
// "-lp1;3". Jobs without a user print one copy.
TEST_F(ReportWorkerTest, PrinterLinesCarryTheUsersCopies) {
  AddUser(3, "op", "1|0|1|0|3");
  AddRecipient(1, 0, "LP1", kAction);
  Run(Job(12, kAction, 0, "op"));
  const std::string main = Generated(0);
  EXPECT_EQ(Spool("lpd"), (Names{Base(main) + ".prn.info", main}));
  EXPECT_EQ(SpoolFile("lpd", Base(main) + ".prn.info"), "-lp1;3\n");
}

// The same four recipients are used twice. With an alarm only the printer gets the report while
// the mode is on; without an alarm mail, fax and sms are served again.
TEST_F(ReportWorkerTest, MaintenanceModeKeepsOnlyThePrinterForAlarmReports) {
  AddRecipient(1, 1, "ops@site.example", kAction);
  AddRecipient(2, 3, "0049 1", kAction);
  AddRecipient(3, 2, "555@gw", kAction);
  AddRecipient(4, 0, "LP2", kAction);
  // The job below refers to this row. The alarm number in the job is what makes it an alarm
  // report, as the template is the same in both runs.
  db_->Exec("INSERT INTO tb_alarm (alm_id, alm_signal) VALUES (5, 48)");
  WriteMaintenanceMode(1);
  Run(Job(12, kAction, 5));
  const std::string alarmReport = Generated(0);
  EXPECT_EQ(Spool("lpd"), (Names{Base(alarmReport) + ".prn.info", alarmReport}));
  for (const char* folder : {"mail", "fax", "sms"}) EXPECT_EQ(Spool(folder), Names{}) << folder;

  clock_.AdvanceMs(1000);  // a new time stamp
  Run(Job(12, kAction));   // a report without alarm ignores the mode
  const std::string plain = Generated(1);
  EXPECT_EQ(Spool("mail"), (Names{Base(plain) + ".txt.info", plain}));
  EXPECT_EQ(Spool("fax"), (Names{Base(plain) + ".tif.info", plain}));
  EXPECT_EQ(Spool("sms"), (Names{Base(plain) + ".sms.info", plain}));
  // Covers both jobs: a document kept from some media by the mode leaves nothing behind in the
  // data folder either.
  EXPECT_EQ(DataFiles(), Names{});
}

}  // namespace
}  // namespace zem::reports::test
