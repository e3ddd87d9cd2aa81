// The members of Report on their callers' threads: RequestXML, Print and its refusal of
// files outside the report folder, RequestReportAsXML, SessionExpired, MaintenanceMode,
// the parser's areas and modes, and the queue with its worker and stop.
#include <sys/stat.h>
#include <unistd.h>

#include <future>

#include "platform/os/Clock.h"
#include "reports/tests/ReportUnitTestSupport.h"

namespace zem::reports::test {
namespace {

using Names = std::vector<std::string>;
// The UTF-8 byte order mark.
const std::string kMark = "\xEF\xBB\xBF";

class ReportObjectTest : public ReportUnitTest {
 protected:
  // File name of the n-th generation. With too few generations it gives "?", so the test fails on
  // a comparison instead of reading past the end.
  std::string Generated(std::size_t n) {
    const auto g = generator_.Generations();
    return n < g.size() ? FileNameOf(g[n].path).value_or("?") : "?";
  }
};

TEST_F(ReportObjectTest, RequestXmlMarksImportsAndPrints) {
  // Template 13 already starts with the mark and template 14 does not, yet both must be printed
  // with exactly one. The data element becomes a table row of label and value, and the timestamp
  // element's value replaces its placeholder.
  Write("Disk/ZEM/Lib/report/C/000000013.xml", kMark + "<r>##IMPORTDATA##</r>");
  Write("Disk/ZEM/Lib/report/C/000000014.xml", "<r>##IMPORTTIMESTAMP##</r>");
  const com::ComPtr<IReport> report = IdleReport();
  const struct {
    int reportTemplate;
    std::string printed;
  } cases[] = {{13, kMark + "<r><trow><tcell>A</tcell><tcell>7</tcell></trow></r>"}, {14, kMark + "<r>T</r>"}};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].reportTemplate);
    com::Bstr out;
    EXPECT_EQ(report->RequestXML(com::Bstr(""), cases[i].reportTemplate, com::Bstr("s1"), 0,
                                 com::Bstr("<report><data label='A' value='7'/><timestamp value='T'/></report>"),
                                 &out),
              S_OK);
    // The output carries the result code as decimal text, 0 for S_OK.
    EXPECT_EQ(out, "0");
    const std::string name = Generated(i);
    EXPECT_EQ(Read("Disk/ZEM/Spool/lpd/" + name), cases[i].printed);  // one mark, never two
    // The companion file replaces the last extension of the printed file with .prn.info and holds
    // the print options.
    EXPECT_EQ(Read("Disk/ZEM/Spool/lpd/" + name.substr(0, name.rfind('.')) + ".prn.info"), "-lp1;1\n");
  }
  EXPECT_EQ(Files("Disk/ZEM/Tmp/report"), Names{});  // no template or data file left
  EXPECT_EQ(DataFiles(), Names{});
  // The import leaves nothing in the arguments: the generator gets a single empty one.
  EXPECT_EQ(generator_.Generations()[0].arguments.size(), 1u);
  EXPECT_EQ(generator_.Generations()[0].arguments[0].vt(), VT_EMPTY);
}

TEST_F(ReportObjectTest, RequestXmlWithoutDocumentGivesTheFailureText) {
  const com::ComPtr<IReport> report = IdleReport();
  com::Bstr out;
  EXPECT_EQ(report->RequestXML(com::Bstr(""), 99, com::Bstr(""), 0, com::Bstr("<report/>"), &out), E_FAIL);
  // E_FAIL as signed decimal text: 0x80004005 is 2147500037, less 4294967296 gives -2147467259.
  EXPECT_EQ(out, "-2147467259");
}

// Print answers S_OK even when it refuses, so the proof lies in the log, the empty spool and the
// unchanged database file.
TEST_F(ReportObjectTest, PrintRefusesFilesOutsideTheReportFolder) {
  const com::ComPtr<IReport> report = IdleReport();
  const std::string database = zem::test::ReadFile(db_->path());
  // The link's name lies inside the report folder and its target outside, so a check of the path's
  // text alone would let it pass.
  ASSERT_EQ(::symlink(db_->path().c_str(), (root_.MakeDir("Disk/ZEM/Tmp/report") / "link.db").c_str()), 0);
  // Four ways out of the folder: a plain outside path, climbing with "..", the link, and a sibling
  // folder whose name merely begins with "report".
  for (const char* path : {"\\Disk\\ZEM\\Db\\system.db", "\\Disk\\ZEM\\Tmp\\report\\..\\..\\Db\\system.db",
                           "\\Disk\\ZEM\\Tmp\\report\\link.db", "\\Disk\\ZEM\\Tmp\\reportx\\a.xml"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(report->Print(com::Bstr(""), com::Bstr(path), 0), S_OK);
  }
  EXPECT_EQ(Spool("lpd"), Names{});
  EXPECT_EQ(zem::test::ReadFile(db_->path()), database);
  EXPECT_EQ(LoggedStartingWith("report: Print refused for").size(), 4u);

  Write("Disk/ZEM/Tmp/report/data/doc.xml", "d");
  // A folder of the report's temporary folder is no document: it stays, with its files.
  EXPECT_EQ(report->Print(com::Bstr(""), com::Bstr("\\Disk\\ZEM\\Tmp\\report\\data"), 0), S_OK);
  EXPECT_FALSE(Exists("Disk/ZEM/Spool/lpd/data"));
  EXPECT_EQ(Spool("lpd"), Names{});
  EXPECT_EQ(DataFiles(), Names{"doc.xml"});
  // The log is counted from the start of the test: four refusals above and this one.
  EXPECT_EQ(LoggedStartingWith("report: Print refused for").size(), 5u);

  // A real file below the folder is accepted, which shows that the refusals do not come from a
  // Print that refuses everything.
  EXPECT_EQ(report->Print(com::Bstr(""), com::Bstr("\\Disk\\ZEM\\Tmp\\report\\data\\doc.xml"), 0), S_OK);
  EXPECT_EQ(Spool("lpd"), (Names{"doc.prn.info", "doc.xml"}));
}

TEST_F(ReportObjectTest, SessionExpiredDeletesOnlyTheSessionsFiles) {
  const com::ComPtr<IReport> report = IdleReport();
  Write("Disk/ZEM/Spool/httpd/abc1.xml", "");
  Write("Disk/ZEM/Spool/httpd/abc1.txt", "");
  Write("Disk/ZEM/Spool/httpd/zz.xml", "");
  Write("Disk/ZEM/Tmp/report/data/abc1-2.bmp", "");
  Write("Disk/ZEM/Tmp/report/data/abc1-3.gif", "");
  Write("Disk/ZEM/Tmp/report/data/abc1-4.xml", "");
  // A folder whose name fits the session and the extension. It must survive, as only files are
  // deleted.
  root_.MakeDir("Disk/ZEM/Tmp/report/data/abc1d.xml");
  // None of these may delete anything: an empty id or a wildcard would match the files of other
  // sessions, and dots or separators would lead out of the folder.
  for (const char* id : {"", "*", "abc*", "..", "abc1/../zz"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(report->SessionExpired(com::Bstr(id)), S_OK);
  }
  EXPECT_EQ(Spool("httpd"), (Names{"abc1.txt", "abc1.xml", "zz.xml"}));
  // The three files; DataFiles leaves out the folder abc1d.xml.
  EXPECT_EQ(DataFiles().size(), 3u);
  EXPECT_EQ(report->SessionExpired(com::Bstr("abc1")), S_OK);
  // In the web spool only the session's .xml goes and its .txt stays, while in the data folder
  // .bmp, .gif and .xml all go.
  EXPECT_EQ(Spool("httpd"), (Names{"abc1.txt", "zz.xml"}));
  EXPECT_EQ(DataFiles(), Names{});
  EXPECT_TRUE(Exists("Disk/ZEM/Tmp/report/data/abc1d.xml"));
}

TEST_F(ReportObjectTest, MaintenanceModeIsTheRegistryValue) {
  const com::ComPtr<IReport> report = IdleReport();
  std::int32_t mode = -1;
  EXPECT_EQ(report->get_MaintenanceMode(&mode), S_OK);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(report->put_MaintenanceMode(1), S_OK);
  EXPECT_EQ(report->get_MaintenanceMode(&mode), S_OK);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(report->put_MaintenanceMode(0), S_OK);
  EXPECT_EQ(report->get_MaintenanceMode(nullptr), E_POINTER);
  EXPECT_EQ(LoggedStartingWith("Report:MaintenanceMode set to"),
            (Names{"Report:MaintenanceMode set to ON", "Report:MaintenanceMode set to OFF"}));
  // Two entries for the two changes so far: the reads, with and without a pointer, leave none.
  EXPECT_EQ(LoggedStartingWith("IReport::MaintenanceMode called by process " + std::to_string(::getpid())).size(),
            2u);

  // A Writers list without this program refuses the change.
  zem::os::RegKey settings;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, kReportSettingsKey, settings), ERROR_SUCCESS);
  ASSERT_EQ(settings.SetMultiString("Writers", {"reportsvc"}), ERROR_SUCCESS);
  EXPECT_EQ(report->put_MaintenanceMode(1), E_ACCESSDENIED);
  EXPECT_EQ(report->get_MaintenanceMode(&mode), S_OK);
  // The refused call must leave the stored value alone, not just return an error.
  EXPECT_EQ(mode, 0);
}

TEST_F(ReportObjectTest, RequestReportAsXmlGeneratesWithTheMacrosOnItsOwnThread) {
  const com::ComPtr<IReport> report = IdleReport();
  std::thread::id generating;
  // The hook runs on the generating thread. Reading the id afterwards is sound because the call
  // returns the document only once generation is over.
  generator_.beforeGeneration = [&](std::int32_t) { generating = std::this_thread::get_id(); };
  com::Bstr out;
  EXPECT_EQ(report->RequestReportAsXML(com::Bstr(""), 12, 0, 0, 3, com::Bstr("t"), com::Bstr("M1"), &out), S_OK);
  EXPECT_EQ(out.str(), TemplateContent(12));
  // An id never set would differ as well, so the count of one generation below is needed to show
  // that the work was done.
  EXPECT_NE(generating, std::this_thread::get_id());
  ASSERT_EQ(generator_.Generations().size(), 1u);
  EXPECT_EQ(generator_.Generations()[0].macros, "M1");
  // The macros belong to this one call and must not stay in the shared area, where a later job
  // would pick them up.
  EXPECT_EQ(Object(report).Area(kGenerationArea).macros, "");
  EXPECT_EQ(DataFiles(), Names{});

  EXPECT_EQ(report->RequestReportAsXML(com::Bstr(""), 99, 0, 0, 3, com::Bstr("t"), com::Bstr("M2"), &out), E_FAIL);
  // The output still held the first document, so a failure has to clear it.
  EXPECT_TRUE(out.empty());
}

TEST_F(ReportObjectTest, ParserAreasAndDevices) {
  const com::ComPtr<IReport> report = IdleReport();
  com::ComPtr<IParser> parser;
  ASSERT_EQ(report.As(&parser), S_OK);
  const CReport& object = Object(report);
  // Each area starts as a square of 1728. SetPrinterArea then changes the height of the area with
  // index 0 and leaves its width and the fax area as they were.
  for (std::size_t i = 0; i < kAreaCount; ++i) {
    EXPECT_EQ(object.Area(static_cast<PrinterAreaIndex>(i)).width, 1728);
    EXPECT_EQ(object.Area(static_cast<PrinterAreaIndex>(i)).height, 1728);
  }
  EXPECT_EQ(parser->SetPrinterArea(0, 500), S_OK);
  EXPECT_EQ(object.Area(kLpdArea).width, 1728);
  EXPECT_EQ(object.Area(kLpdArea).height, 500);
  EXPECT_EQ(object.Area(kFaxArea).height, 1728);

  // Given a value first, so that IsNull shows the failing call cleared it.
  com::Bstr out("untouched");
  for (int device : {0, 4, 6}) {
    EXPECT_EQ(parser->ParseReport(device, com::Bstr("\\Disk\\ZEM\\Spool\\lpd\\a.xml"), &out), E_FAIL) << device;
    EXPECT_TRUE(out.IsNull()) << device;
  }
  // Until the renderers exist nothing is rendered: every device fails.
  EXPECT_EQ(parser->ParseReport(2, com::Bstr("\\Disk\\ZEM\\Spool\\mail\\a.xml"), &out), E_FAIL);
  generator_.convertResult = "\\Disk\\ZEM\\Spool\\lpd\\a.t01";
  EXPECT_EQ(parser->ParseReport(5, com::Bstr("\\Disk\\ZEM\\Spool\\lpd\\a.xml"), &out), S_OK);
  EXPECT_EQ(out, "\\Disk\\ZEM\\Spool\\lpd\\a.t01");
  // A path of 261 characters is turned down before the converter is reached.
  EXPECT_EQ(parser->ParseReport(5, com::Bstr(std::string(261, 'a')), &out), E_FAIL);
  const auto conversions = generator_.Conversions();
  // Of the six calls only devices 2 and 5 got as far as a conversion; devices 0, 4 and 6 and the
  // long path failed earlier.
  ASSERT_EQ(conversions.size(), 2u);
  EXPECT_EQ(conversions[0].medium, 3);  // mail
  EXPECT_EQ(conversions[1].medium, 2);  // printer, with the lpd area
  EXPECT_EQ(conversions[1].height, 500);
  std::int32_t mode = 0;
  EXPECT_EQ(parser->get_Mode(&mode), E_NOTIMPL);
}

TEST_F(ReportObjectTest, WorkerTakesJobsInOrder) {
  const com::ComPtr<IReport> report = NewReport();
  for (int t : {12, 10208005, 10208007})
    EXPECT_EQ(report->Request(com::Bstr(""), t, 9, 0, 0, com::Bstr("")), S_OK);
  // The worker generates on its own thread after Request has returned, so the order can be
  // compared only once all three are done.
  ASSERT_TRUE(generator_.WaitForGenerations(3));
  EXPECT_EQ(generator_.Templates(), (std::vector<std::int32_t>{12, 10208005, 10208007}));
}

TEST_F(ReportObjectTest, AStoppedWorkerFinishesTheQueuedJobsAndTakesNoLaterOne) {
  com::ComPtr<IReport> report = NewReport();
  std::promise<void> entered, release;
  std::shared_future<void> released = release.get_future().share();
  // Holds only the first job, and the later ones pass straight through. The flag also keeps
  // set_value from being called twice, which would throw.
  generator_.beforeGeneration = [&, first = true](std::int32_t) mutable {
    if (!std::exchange(first, false)) return;
    entered.set_value();
    released.wait();
  };
  for (int t : {12, 10208005, 10208007}) report->Request(com::Bstr(""), t, 9, 0, 0, com::Bstr(""));
  // Waits until the worker is inside the first job, so that the stop meets one job in hand and two
  // in the queue.
  entered.get_future().wait();
  com::ComPtr<IParser> parser;
  ASSERT_EQ(report.As(&parser), S_OK);
  // put_Mode(1) returns only when the worker has ended, so it needs a thread of its own. Called
  // here, it would wait for a job that only this thread can release.
  auto stopped = std::async(std::launch::async, [&] { return parser->put_Mode(1); });
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);  // the job in hand
  release.set_value();
  EXPECT_EQ(stopped.get(), S_OK);
  EXPECT_FALSE(Object(report).WorkerRunning());
  // The jobs queued before the stop are still done, in order.
  EXPECT_EQ(generator_.Templates(), (std::vector<std::int32_t>{12, 10208005, 10208007}));
  EXPECT_EQ(Object(report).QueuedJobs(), 0u);
  EXPECT_EQ(parser->put_Mode(1), S_OK);  // no worker: nothing
  // Mode 0 does not bring the worker back: the next request is accepted but stays in the queue.
  EXPECT_EQ(parser->put_Mode(0), S_OK);
  report->Request(com::Bstr(""), 12, 9, 0, 0, com::Bstr(""));
  EXPECT_EQ(Object(report).QueuedJobs(), 1u);
  EXPECT_EQ(generator_.Templates().size(), 3u);
  // Both pointers refer to the same object, so both must go before it is destroyed and logs the
  // job it drops.
  parser = nullptr;
  report = nullptr;
  EXPECT_EQ(LoggedStartingWith("report: 1 queued report jobs dropped").size(), 1u);
}

TEST_F(ReportObjectTest, ConsoleRequestHoldsItsCallerForTheSetting) {
  SetDword(kReportSettingsKey, "ConsolePrintWaitMs", 3000);
  zem::os::ManualClock clock;
  zem::os::ScopedClockSource source(clock);
  const com::ComPtr<IReport> report = IdleReport();
  auto console = std::async(std::launch::async, [&] { return report->Request(com::Bstr(""), 12, 0, 0, 0, {}); });
  // The clock may move only once the caller sleeps. Advanced earlier, it would leave the caller
  // waiting from a later start, and the 3000 ms would not release it.
  ASSERT_TRUE(clock.WaitForSleepers(1));
  clock.AdvanceMs(2999);
  // At 2999 ms the caller must still be held, and the one millisecond below completes the 3000 of
  // the setting. The 50 ms are real time, as the manual clock stands still.
  EXPECT_EQ(console.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  clock.AdvanceMs(1);
  EXPECT_EQ(console.get(), S_OK);
  // The clock no longer moves, so a request that waited here would never return.
  EXPECT_EQ(report->Request(com::Bstr(""), 12, 5, 0, 0, {}), S_OK);  // an action: at once
  // The idle report has no worker to take jobs, so both requests are still queued: the wait delays
  // the caller and does not depend on the job being done.
  EXPECT_EQ(Object(report).QueuedJobs(), 2u);
}

}  // namespace
}  // namespace zem::reports::test
