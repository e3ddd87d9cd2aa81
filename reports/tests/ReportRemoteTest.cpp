// The module as its users meet it: registration into a temporary root, creation by ProgID,
// and the requester of one process reaching the report manager of another (a local
// server standing in for the spooler that holds one real Report), the event manager's
// report action included.
#include <unistd.h>

#include <future>

#include "common/CreatePeer.h"
#include "common/interfaces/EventManager.h"
#include "platform/com/Activation.h"
#include "platform/com/Guid.h"
#include "platform/com/Rpc.h"
#include "platform/os/Clock.h"
#include "platform/os/NamedMutex.h"
#include "platform/os/Tick.h"
#include "platform/time/OleDate.h"
#include "platform/time/ZemTime.h"
#include "reports/ReportRequester.h"
#include "reports/tests/ReportUnitTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace zem::reports::test {
namespace {

using Names = std::vector<std::string>;
// The action shared by the tests here: AddRecipient links address-book entries to it, and a
// request that names it goes to exactly those entries.
constexpr int kRemoteAction = 7;

// An empty name reads the key's default value. A failure comes back as a text that no expected
// value equals, so a failed comparison prints whether the key or the value was absent.
std::string ClassValue(const std::string& path, const std::string& name = "") {
  zem::os::RegKey key;
  std::string value;
  if (zem::os::RegKey::Open(zem::os::Hive::ClassesRoot, path, key) != ERROR_SUCCESS) return "<no key>";
  if (key.GetString(name, value) != ERROR_SUCCESS) return "<no value>";
  return value;
}

class ReportModuleTest : public ReportUnitTest {
 protected:
  void SetUp() override {
    ReportUnitTest::SetUp();
    // Must follow the base SetUp, which creates the database and registers DataAccess in the same
    // root.
    ASSERT_TRUE(zem::test::RegisterModules(root_, {"ReportUnit"}));
  }
  // The spooler stand-in, running once it has said so.
  std::unique_ptr<zem::test::ChildProcess> StartManager() {
    // Blocks until the child prints its line or 10 seconds pass. EXPECT is used because a gtest
    // ASSERT cannot stand in a function that returns a value; the child is returned either way, so
    // the caller can still stop it.
    auto child = std::make_unique<zem::test::ChildProcess>(
        "report_manager_standin", std::vector<std::string>{"-Embedding"},
        zem::test::ChildOptions{{}, {}, true});
    EXPECT_EQ(child->ReadLine(std::chrono::seconds(10)), "ready");
    return child;
  }
  // Waits for at least that many files. One document sent to one medium makes two, the info file
  // and the document, so callers wait for 2 and check the exact count themselves where it matters.
  bool WaitForSpool(const std::string& folder, std::size_t files) {
    return zem::test::WaitUntil([&] { return Spool(folder).size() >= files; });
  }
};

TEST_F(ReportModuleTest, RegistersBothCoclassesWithTheirIdentities) {
  const struct {
    const char* progId;
    const char* versioned;
    CLSID clsid;
  } classes[] = {{kReportProgId, kReportProgIdVersion, CLSID_Report},
                 {kReportRequesterProgId, kReportRequesterProgIdVersion, CLSID_ReportRequester}};
  // Both ProgIDs of a class must lead to one CLSID, and the unversioned one names the versioned
  // one as current. SCOPED_TRACE tells which of the two classes failed.
  for (const auto& c : classes) {
    SCOPED_TRACE(c.progId);
    const std::string clsid = com::GuidToString(c.clsid);
    EXPECT_EQ(ClassValue(std::string(c.progId) + "\\CLSID"), clsid);
    EXPECT_EQ(ClassValue(std::string(c.versioned) + "\\CLSID"), clsid);
    EXPECT_EQ(ClassValue(std::string(c.progId) + "\\CurVer"), c.versioned);
    EXPECT_EQ(ClassValue("CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Free");
    EXPECT_EQ(ClassValue("CLSID\\" + clsid + "\\TypeLib"), com::GuidToString(LIBID_REPORTUNITLib));
  }
  EXPECT_EQ(ClassValue("CLSID\\" + com::GuidToString(CLSID_Report)), "Report Class");

  // The Report is created by its versioned ProgID and the requester below by the unversioned one,
  // so both ways of lookup are taken. The interfaces are then asked of the created object, which
  // registration alone would not prove.
  com::ComPtr<IReport> report;
  ASSERT_EQ(CreatePeer(kReportProgIdVersion, &report), S_OK);
  com::ComPtr<IParser> parser;
  EXPECT_EQ(report.As(&parser), S_OK);
  com::ComPtr<IConnectionPointContainer> container;
  ASSERT_EQ(report.As(&container), S_OK);
  com::ComPtr<IConnectionPoint> point;
  EXPECT_EQ(container->FindConnectionPoint(_IReportEvents::kIid, point.put()), S_OK);
  com::ComPtr<IReportRequester> requester;
  EXPECT_EQ(CreatePeer(kReportRequesterProgId, &requester), S_OK);
}

TEST_F(ReportModuleTest, RequesterReachesTheManagerOfAnotherProcess) {
  // Type 1 is a mail address and type 0 a printer. The capitals are deliberate: the info files
  // below must show both targets in lower case.
  AddRecipient(1, 1, "Ops@Site.example", kRemoteAction);
  AddRecipient(2, 0, "LP1", kRemoteAction);
  zem::os::RegKey devices;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, devices::kDeviceSettingsKey, devices), ERROR_SUCCESS);
  // LP9 differs from the LP1 that this process's TestPrinter answers. The line "-lp9;1" further
  // down therefore proves that the console print was done by the other process, from its registry
  // setting.
  ASSERT_EQ(devices.SetString("ConsolePrinter", "LP9"), ERROR_SUCCESS);
  ASSERT_TRUE(zem::test::RegisterModules(root_, {"report_manager_standin"}));

  // The first Report of the system logs the banner; the spooler's, in another process, does
  // not. This process may hold the instance mutex of an earlier root already, so the
  // mutex of this root is held here as the first Report's process would.
  bool existed = false;
  // Stays in scope until the manager has started; released earlier, the mutex could make the
  // manager's Report the first one and let it log a banner.
  const auto instance = zem::os::NamedMutex::Create("REPORT_UNIT_INSTANCE_MUTEX", false, &existed);
  ASSERT_TRUE(instance);
  com::ComPtr<IReport> local = NewReport();
  // Whether the local Report logs a banner depends on what this process created before, so zero
  // and one are both accepted. What counts is that the number does not grow when the manager
  // starts.
  const std::size_t banners = LoggedStartingWith("report: version ").size();
  EXPECT_LE(banners, 1u);
  const auto manager = StartManager();
  EXPECT_EQ(LoggedStartingWith("report: version ").size(), banners);

  com::ComPtr<IReportRequester> requester;
  ASSERT_EQ(CreatePeer(kReportRequesterProgId, &requester), S_OK);
  EXPECT_EQ(requester->Request(com::Bstr(""), 12, kRemoteAction, 0, 0, com::Bstr("")), S_OK);
  // Request returns before the files need to exist, hence the waits. Names are sorted and
  // ".txt.info" or ".prn.info" comes before the document's own extension, so index 0 is the info
  // file and index 1 the document.
  ASSERT_TRUE(WaitForSpool("mail", 2));
  ASSERT_TRUE(WaitForSpool("lpd", 2));
  const Names mail = Spool("mail");
  ASSERT_EQ(mail.size(), 2u);
  EXPECT_EQ(Read("Disk/ZEM/Spool/mail/" + mail[0]), "-ops@site.example\n");
  EXPECT_EQ(Read("Disk/ZEM/Spool/mail/" + mail[1]), TemplateContent(12));
  EXPECT_EQ(Read("Disk/ZEM/Spool/lpd/" + Spool("lpd")[0]), "-lp1;1\n");

  // RequestXML's output comes back; Print of a file outside the report folder is refused there.
  com::Bstr out;
  // Unlike after Request, the spool is checked without waiting. The console print adds one pair to
  // the pair already in lpd, which makes 4 files, and index 2 is the info file of the new pair.
  EXPECT_EQ(requester->RequestXML(com::Bstr(""), 12, com::Bstr("s"), 0, com::Bstr("<report/>"), &out), S_OK);
  EXPECT_EQ(out, "0");
  const Names lpd = Spool("lpd");
  ASSERT_EQ(lpd.size(), 4u);
  EXPECT_EQ(Read("Disk/ZEM/Spool/lpd/" + lpd[2]), "-lp9;1\n");  // the spooler's console printer setting
  // Print answers S_OK even for a refused file, so the refusal is seen only in the log and in the
  // database file staying the same byte for byte.
  const std::string database = zem::test::ReadFile(db_->path());
  EXPECT_EQ(requester->Print(com::Bstr(""), com::Bstr("\\Disk\\ZEM\\Db\\system.db"), 0), S_OK);
  EXPECT_TRUE(log_->WaitFor("report: Print refused for \\Disk\\ZEM\\Db\\system.db: not a file of \\Disk\\ZEM\\Tmp\\report"));
  EXPECT_EQ(zem::test::ReadFile(db_->path()), database);

  // The writer rule names the calling process.
  com::ComPtr<IReport> remote;
  // CLSCTX_LOCAL_SERVER asks for the object in the manager's process, although the same class is
  // registered in-process too. The process id in the record must then be that of the caller, not
  // of the process that logs it.
  ASSERT_EQ(com::CreateInstance(CLSID_Report, &remote, CLSCTX_LOCAL_SERVER), S_OK);
  EXPECT_EQ(remote->put_MaintenanceMode(0), S_OK);
  EXPECT_TRUE(log_->WaitFor("IReport::MaintenanceMode called by process " + std::to_string(::getpid()) +
                            " (reports_tests)"));
  // Both references go before the manager is stopped, so none held here outlives the process it
  // leads to.
  remote = nullptr;
  requester = nullptr;
  EXPECT_EQ(manager->Stop(), 0);
}

// Follows an alarm through the tables: Begin matches the tb_action row, its act_actionid 7 selects
// the tb_actionarg row with report 12, and the recipients linked to action 7 get the document.
TEST_F(ReportModuleTest, EventManagersReportActionReachesTheSpooler) {
  ASSERT_TRUE(zem::test::RegisterModules(root_, {"EventUnit", "report_manager_standin"}));
  AddRecipient(1, 1, "ops@site.example", kRemoteAction);
  // Alarm type 48 of source type 0 begins: report 12 for action 7, with the alarm.
  db_->Exec("INSERT INTO tb_actionarg (arg_actionid, arg_arg1, arg_arg2, arg_arg3) VALUES (7, 12, 0, 'tank 3')");
  // The row asks for signal 48 on object type 0 at state 'B'. Its act_objectid of -1 does not
  // restrict the source, so the alarm of source 3 below matches.
  db_->Exec("INSERT INTO tb_action (act_id, act_signal, act_object, act_objectid, act_objectsubid, act_onstate, "
            "act_delay, act_ackcancel, act_code, act_actionid) VALUES (1, 48, 0, -1, -1, 'B', 0, 'N', 1, 7)");
  const auto manager = StartManager();

  com::ComPtr<IEventManager> events;
  ASSERT_EQ(CreatePeer(kEventManagerProgId, &events), S_OK);
  // CMD_INIT comes before CMD_START, and the end of the test undoes them in reverse with CMD_STOP
  // and CMD_FINI.
  ASSERT_EQ(events->Start(CMD_INIT), S_OK);
  ASSERT_EQ(events->Start(CMD_START), S_OK);
  com::ComPtr<IEvent> alarm;
  ASSERT_EQ(events->Create(0, alarm.put()), S_OK);
  // Both start times come from one reading of the clock: the system time is passed as the raw
  // 64-bit value, the user time as an OLE date.
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  double date = 0;
  ::FileTimeToVariantDate(now.user.Value(), &date);
  alarm->put_Class(1);
  alarm->put_Type(48);
  alarm->put_SourceType(0);
  alarm->put_SourceId(3);
  alarm->put_StartTimeSystem(static_cast<std::int64_t>(now.system.Value()));
  alarm->put_StartTimeUser(com::Variant::Date(date));
  ASSERT_EQ(alarm->Begin(), S_OK);
  std::int32_t alarmId = 0;
  alarm->get_Id(&alarmId);

  ASSERT_TRUE(WaitForSpool("mail", 2));
  const Names mail = Spool("mail");
  // The document's name begins with the template number in nine digits, so 12 gives "000000012-".
  EXPECT_TRUE(mail[1].starts_with("000000012-")) << mail[1];
  EXPECT_EQ(Read("Disk/ZEM/Spool/mail/" + mail[0]), "-ops@site.example\n");
  events->Stop(CMD_STOP);
  events->Stop(CMD_FINI);
  alarm = nullptr;
  events = nullptr;
  EXPECT_EQ(manager->Stop(), 0);
  EXPECT_GT(alarmId, 0);
}

// Uses the plain fixture, which registers no report manager, so every attempt to reach one fails.
// The wait runs on a manual clock and takes 75 steps of kManagerRetryMs, 75 * 200 = 15000 ms,
// without that time really passing.
TEST_F(ReportUnitTest, RequesterWithoutManagerGivesUpAfterFifteenSeconds) {
  zem::os::ManualClock clock;
  // Installed before the start tick is read, so that both tick readings come from the manual
  // clock.
  zem::os::ScopedClockSource source(clock);
  const std::uint32_t start = GetTickCount();
  com::ComPtr<CReportRequester> requester = com::MakeObject<CReportRequester>();
  // Request sleeps on the manual clock until somebody advances it, so it needs a thread of its own
  // while this one moves the time.
  auto request = std::async(std::launch::async,
                            [&] { return requester->Request(com::Bstr(""), 12, kRemoteAction, 0, 0, com::Bstr("")); });
  int waits = 0;
  // A limit in real time: a request that never finishes ends the loop and fails the check below.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (request.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < giveUp) {
    // The clock moves only while the request is asleep. Otherwise a step could pass between two
    // sleeps and the count of waits would be wrong. After 20 ms without a sleeper the loop looks
    // again whether the request has finished.
    if (!clock.WaitForSleepers(1, std::chrono::milliseconds(20))) continue;
    clock.AdvanceMs(kManagerRetryMs);
    ++waits;
  }
  ASSERT_EQ(request.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // Giving up is not an error for the caller: the result is S_OK and only the log tells that no
  // manager was found.
  EXPECT_EQ(request.get(), S_OK);
  EXPECT_EQ(waits, 75);
  EXPECT_EQ(GetTickCount() - start, 15000u);
  EXPECT_EQ(LoggedStartingWith("report: no ReportSvc.ReportManager within 15000 ms").size(), 1u);
}

}  // namespace
}  // namespace zem::reports::test
