// The real zem program in a temporary root: Run and Stop lists of registered test
// modules, a stand-in watchdog and event manager, the LOG queue read by the test.
#include <gtest/gtest.h>

#include <chrono>

#include "common/interfaces/EventManager.h"
#include "common/interfaces/InterfaceManager.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Object.h"
#include "host/ServiceList.h"
#include "host/tests/HostTestSupport.h"
#include "host/tests/TestModules.h"
#include "platform/com/Activation.h"
#include "platform/com/Guid.h"
#include "platform/com/SafeArray.h"
#include "platform/os/WindowMessages.h"
#include "tests/support/TestDatabase.h"

namespace zem::host {
namespace {

using test::LogCollector;
using zem::test::ChildProcess;
using zem::test::RunProgram;
using zem::test::WaitUntil;

// Gives each test its own root folder, log reader and host process. The test acts on the host from
// outside, by window messages, files and COM, and judges it mainly by the lines it logs.
class HostProcessTest : public ::testing::Test {
 protected:
  // The default root has the storage in order, so the modules start. Tests that need another
  // condition call FreshRoot again and set up the board and card themselves.
  void SetUp() override {
    FreshRoot();
    test::PrepareHostStorage(*root_);
  }
  // A new root without board or card.
  void FreshRoot() {
    // The host goes first, so that it does not run on in a root that is being removed, and the
    // registry store is closed before its root goes. The old root is reset explicitly because
    // plain assignment would build the new one while the old still existed.
    host_.reset();
    log_.reset();
    zem::os::CloseRegistryStore();
    root_.reset();
    root_ = std::make_unique<zem::test::TempRoot>();
    log_ = std::make_unique<LogCollector>();
    // A failed ASSERT in a helper leaves just the helper: the failure is recorded, but the calling
    // test goes on.
    ASSERT_TRUE(log_->Ok());
  }
  void TearDown() override {
    host_.reset();
    log_.reset();
    zem::os::CloseRegistryStore();
    root_.reset();
  }
  void Register(const std::vector<std::string>& modules) { ASSERT_TRUE(zem::test::RegisterModules(*root_, modules)); }
  void StartHost(const std::vector<std::string>& args = {}, const std::vector<std::string>& env = {}) {
    // The machine's default pause in state 0 is 10000 ms, longer than the 8 s the tests allow for
    // the host's end. A test's own variables follow this one.
    std::vector<std::string> all{"ZEM_HOST_EXIT_DELAY_MS=0"};
    all.insert(all.end(), env.begin(), env.end());
    host_ = std::make_unique<ChildProcess>("zem", args, all);
  }
  // The host's SystemState and LTNVState as its probe module sees them: asks until they
  // are these (a state the host passes through on its way may answer first).
  bool Probe(std::int32_t state, std::int32_t ltnv) {
    const std::string line = "probe state " + std::to_string(state) + " ltnv " + std::to_string(ltnv);
    // The log may already hold this line from an earlier probe, so a new answer is one more than
    // the count taken before asking.
    const int before = log_->Count(line);
    const UINT ask = RegisterWindowMessage(test::kProbeWindowClass);
    // Up to 25 tries of 200 ms, about 5 s in all. The window is looked up on each try, since it
    // may not exist yet or may belong to a module that has just been released.
    for (int i = 0; i < 25; ++i) {
      const HWND probe = FindWindow(test::kProbeWindowClass);
      if (probe && PostMessage(probe, ask, 0, 0) &&
          log_->WaitFor(line, std::chrono::milliseconds(200), before + 1))
        return true;
    }
    return false;
  }
  // Moves a card folder out of the root's top level and back (as a card is pulled and
  // put back: its contents appear at once).
  void PullCard(const std::string& name) {
    // "Disk" lies inside the root, so both folders are on one file system, as rename requires.
    // From there the card is no longer at the root's top level.
    root_->MakeDir("Disk");
    std::filesystem::rename(root_->path() / name, root_->path() / "Disk" / name);
  }
  void PutBackCard(const std::string& name) {
    std::filesystem::rename(root_->path() / "Disk" / name, root_->path() / name);
  }
  // The usual set: event manager, Alpha and Probe, each entry as ProgID and interface. The Stop
  // list is the Run list reversed, so the event manager starts first and stops last.
  void ProbeLists() {
    Register({"host_test_modules", "test_fake_watchdog", "test_fake_event_manager"});
    test::WriteServiceList(kRunListKey, {"EventUnit.EventManager:IEventManager", "HostTest.Alpha:IHostTestModule",
                                  "HostTest.Probe:IHostTestModule"});
    test::WriteServiceList(kStopListKey, {"HostTest.Probe:IHostTestModule", "HostTest.Alpha:IHostTestModule",
                                   "EventUnit.EventManager:IEventManager"});
  }
  // Asks for an orderly end and expects exit code 0. If the window is already gone the post fails
  // and the wait is not reached.
  void Down() {
    ASSERT_TRUE(Post("ZEMDownMessage", 0));
    EXPECT_EQ(host_->Wait(std::chrono::seconds(8)), 0);
  }
  // The prefix picks the lines the test modules write themselves. The host's own lines, such as
  // "Start(CMD_INIT) module ...", begin differently and stay out.
  std::vector<std::string> ModuleCalls() { return log_->TextsStartingWith("module "); }
  // False when the host has no window, so callers can assert on it. The message is registered by
  // name, which gives this process and the host the same number.
  bool Post(const char* message, LPARAM lParam) {
    const HWND window = FindWindow("ZEM_APP");
    return window && PostMessage(window, RegisterWindowMessage(message), 0, lParam);
  }

  // Members are destroyed in reverse order, so the host goes before the log and the log before the
  // root, the same order TearDown uses.
  std::unique_ptr<zem::test::TempRoot> root_;
  std::unique_ptr<LogCollector> log_;
  std::unique_ptr<ChildProcess> host_;
};

TEST_F(HostProcessTest, RunsTheModulesAndStopsInStopListOrder) {
  Register({"host_test_modules", "test_fake_watchdog", "test_fake_event_manager"});
  // Four modules are to run and five entries to close: "hosttest.alpha" matches no running module
  // because the close list is compared with case. It is reported as an error and left out of the
  // four copied and released.
  test::WriteServiceList(kRunListKey, {"EventUnit.EventManager:IEventManager", "HostTest.Alpha:IHostTestModule",
                                "HostTest.Failing:IHostTestModule", "HostTest.Beta:IHostTestOther"});
  test::WriteServiceList(kStopListKey, {"HostTest.Beta:IHostTestOther", "hosttest.alpha:IHostTestModule",
                                 "HostTest.Failing:IHostTestModule", "HostTest.Alpha:IHostTestModule",
                                 "EventUnit.EventManager:IEventManager"});
  StartHost({"30"});
  // The closing line of the start summary. It is written after both rounds of Start calls, so the
  // checks below look at a finished start.
  ASSERT_TRUE(log_->WaitFor(" ===================================="));

  EXPECT_EQ(log_->TextsStartingWith("version ").size(), 1u);
  // Compares the last 13 characters, a separator of three and a date of ten, whatever version
  // number stands before them.
  EXPECT_EQ(log_->TextsStartingWith("version ")[0].substr(log_->TextsStartingWith("version ")[0].size() - 13),
            " - 2015.05.13");
  // Each line has to occur exactly once, so a repeated load or start step would fail here too. The
  // argument "30" is in seconds and reaches the watchdog as 30000 ms.
  for (const char* line : {"running.", "Time initialized.", "start with WDT timeout = 30000 ms.",
                           "watchdog Resume 617070 30000", "4 COM server(s) to run.", "5 COM server(s) to close.",
                           "create HostTest.Failing COM service...", "4 COM server(s) running.",
                           "4 COM server(s) copy to close list.", "Start(CMD_INIT) module HostTest.Alpha ...",
                           "Start(CMD_START) module HostTest.Failing ...", "... skipped - was no initialized",
                           " ========== START SUMMARY  ==========", " Start HostTest.Alpha service.     PASSED",
                           " Start HostTest.Beta service.     PASSED",
                           " Start EventUnit.EventManager service.     PASSED"})
    EXPECT_EQ(log_->Count(line), 1) << line;
  EXPECT_EQ(log_->PriorityOf(" Start HostTest.Failing service.     FAILED"), LOG_PRI_ERR);
  EXPECT_EQ(log_->PriorityOf("hosttest.alpha service in list to close but not in list to run."), LOG_PRI_ERR);
  // Start(0) is CMD_INIT and goes to the four modules in Run list order before the first Start(1),
  // CMD_START. Failing has no second call because its initialisation failed, which leaves seven
  // calls.
  EXPECT_EQ(ModuleCalls(), (std::vector<std::string>{
                               "module EventUnit.EventManager Start(0)", "module HostTest.Alpha Start(0)",
                               "module HostTest.Failing Start(0)", "module HostTest.Beta Start(0)",
                               "module EventUnit.EventManager Start(1)", "module HostTest.Alpha Start(1)",
                               "module HostTest.Beta Start(1)"}));

  // Power notices raise and end the host's alarm through the running event manager.
  ASSERT_TRUE(Post("WM_POWER_NOTIFY", 1));
  // Read as id 100, class 8, type 48, source type 0, source id 1, channel 0. 100 is the first id
  // the fake manager gives out, and the end below has to name the same one.
  ASSERT_TRUE(log_->WaitFor("event Begin 100 8 48 0 1 0 timed"));
  ASSERT_TRUE(Post("WM_POWER_NOTIFY", 0));
  ASSERT_TRUE(log_->WaitFor("event End 100 timed"));

  // A second host in the same root leaves at once.
  EXPECT_EQ(RunProgram("zem", {}, std::chrono::seconds(5)), 0);
  EXPECT_TRUE(host_->Running());

  // Clears away the start lines, so that ModuleCalls below returns the stop calls alone.
  log_->Clear();
  ASSERT_TRUE(Post("ZEMDownMessage", 0));
  EXPECT_EQ(host_->Wait(std::chrono::seconds(8)), 0);
  ASSERT_TRUE(log_->WaitFor("shutting down"));
  // Stop(1) goes to the modules in Stop list order, then Stop(0) in the same order. Failing is
  // stopped as well although its initialisation failed, and the unmatched "hosttest.alpha" causes
  // no call: four modules, eight calls.
  EXPECT_EQ(ModuleCalls(), (std::vector<std::string>{
                               "module HostTest.Beta Stop(1)", "module HostTest.Failing Stop(1)",
                               "module HostTest.Alpha Stop(1)", "module EventUnit.EventManager Stop(1)",
                               "module HostTest.Beta Stop(0)", "module HostTest.Failing Stop(0)",
                               "module HostTest.Alpha Stop(0)", "module EventUnit.EventManager Stop(0)"}));
  // The unmatched entry still shows up in the host's own lines, with a stop attempt and FAILED in
  // the summary, while the release counts four.
  for (const char* line : {"SYSTEM shutdown", "Stop(CMD_STOP) module hosttest.alpha ...",
                           "release HostTest.Beta COM service", "4 COM server(s) release.",
                           " ========== STOP SUMMARY  ==========", " Stop HostTest.Failing service.   PASSED",
                           " Stop hosttest.alpha service.   FAILED", " ===================================",
                           "watchdog Suspend 617070", "Sayonara."})
    EXPECT_EQ(log_->Count(line), 1) << line;
  EXPECT_FALSE(FindWindow("ZEM_APP"));
}

// The example module of ARCHITECTURE.md, added as the document says, runs in the host.
TEST_F(HostProcessTest, RunsTheExampleModule) {
  Register({"test_fake_watchdog", "test_fake_event_manager", "ExampleUnit"});
  test::WriteServiceList(kRunListKey, {"EventUnit.EventManager:IEventManager", "ExampleUnit.Counter:IExampleCounter"});
  test::WriteServiceList(kStopListKey, {"ExampleUnit.Counter:IExampleCounter", "EventUnit.EventManager:IEventManager"});
  StartHost({"30"});
  ASSERT_TRUE(log_->WaitFor(" Start ExampleUnit.Counter service.     PASSED"));
  Down();
  ASSERT_TRUE(log_->WaitFor("shutting down"));
  // One module's whole life in order: init, start, stop and fini appear as 0, 1, 1, 0. The prefix
  // "example " keeps the event manager's lines out.
  EXPECT_EQ(log_->TextsStartingWith("example "),
            (std::vector<std::string>{"example Start(0)", "example Start(1)", "example Stop(1) count 0",
                                      "example Stop(0) count 0"}));
}

TEST_F(HostProcessTest, EmbeddingIsRefused) {
  const auto begin = std::chrono::steady_clock::now();
  // A process exit status keeps the low 8 bits: E_FAIL is 0x80004005, so the parent sees 5.
  EXPECT_EQ(RunProgram("zem", {"-Embedding"}, std::chrono::seconds(5)), static_cast<int>(E_FAIL & 0xFF));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
  ASSERT_TRUE(log_->WaitFor("DCOM runs by no Kelda system. exit"));
  EXPECT_EQ(log_->PriorityOf("DCOM runs by no Kelda system. exit"), LOG_PRI_WARNING);
  // "running." is the first line of the service thread, so its absence shows that the thread did
  // not get as far as its start.
  EXPECT_EQ(log_->Count("running."), 0);
}

TEST_F(HostProcessTest, WithoutWatchdogTheHostEnds) {
  // The fake watchdog is left out on purpose: creating the watchdog object then fails.
  Register({"host_test_modules"});
  test::WriteServiceList(kRunListKey, {"HostTest.Alpha:IHostTestModule"});
  test::WriteServiceList(kStopListKey, {"HostTest.Alpha:IHostTestModule"});
  StartHost();
  // The process ends with 0 even so; the thread's error code shows in the log line and not in the
  // exit status.
  EXPECT_EQ(host_->Wait(std::chrono::seconds(8)), 0);
  EXPECT_TRUE(log_->WaitFor("Init watchdog error. Error ffff5000"));
  EXPECT_TRUE(log_->WaitFor("shutting down"));
  // The watchdog is started before the first pass, so neither list has been read and no module
  // created when the host gives up.
  EXPECT_TRUE(ModuleCalls().empty());
  EXPECT_EQ(log_->Count("create HostTest.Alpha COM service..."), 0);
}

TEST_F(HostProcessTest, RegistersAndUnregistersItsClass) {
  const std::string clsid = zem::com::GuidToString(CLSID_InterfaceManager);
  ASSERT_EQ(RunProgram("zem", {"-RegServer"}, std::chrono::seconds(5)), 0);
  ASSERT_TRUE(log_->WaitFor("RegisterServer ret: 0"));
  // The keys were written by the child process, so this process closes its store and opens it anew
  // for the reads.
  zem::os::CloseRegistryStore();
  std::string value;
  zem::os::RegKey key;
  ASSERT_EQ(zem::os::RegKey::Open(zem::os::Hive::ClassesRoot, "Zem.InterfaceManager\\CLSID", key), ERROR_SUCCESS);
  ASSERT_EQ(key.GetString("", value), ERROR_SUCCESS);
  EXPECT_EQ(value, clsid);
  ASSERT_EQ(zem::os::RegKey::Open(zem::os::Hive::ClassesRoot, "CLSID\\" + clsid + "\\LocalServer32", key),
            ERROR_SUCCESS);
  ASSERT_EQ(key.GetString("", value), ERROR_SUCCESS);
  // The directory depends on where the program was built, so the file name alone is compared.
  EXPECT_EQ(std::filesystem::path(value).filename(), "zem");
  ASSERT_EQ(zem::os::RegKey::Open(zem::os::Hive::ClassesRoot, "AppID\\zem.EXE", key), ERROR_SUCCESS);
  ASSERT_EQ(key.GetString("AppID", value), ERROR_SUCCESS);
  EXPECT_EQ(value, zem::com::GuidToString(APPID_zem));

  // Uses the other switch character and lower case; the host accepts either form.
  ASSERT_EQ(RunProgram("zem", {"/unregserver"}, std::chrono::seconds(5)), 0);
  ASSERT_TRUE(log_->WaitFor("UnregisterServer ret: 0"));
  zem::os::CloseRegistryStore();
  // The same names that were found above must now fail to open, both the ProgID and the AppID
  // entry.
  EXPECT_NE(zem::os::RegKey::Open(zem::os::Hive::ClassesRoot, "Zem.InterfaceManager", key), ERROR_SUCCESS);
  EXPECT_NE(zem::os::RegKey::Open(zem::os::Hive::ClassesRoot, "AppID\\zem.EXE", key), ERROR_SUCCESS);
  EXPECT_EQ(log_->Count("running."), 0);
}

TEST_F(HostProcessTest, EndsAlarmsLeftOpenFromBefore) {
  if (!std::filesystem::exists(test::TestLibrary("DataAccess"))) GTEST_SKIP() << "DataAccess not built";
  Register({"host_test_modules", "test_fake_watchdog", "test_fake_event_manager", "DataAccess"});
  zem::test::TestDatabase db(*root_);
  // An active power alarm, an active battery alarm the event manager no longer knows, and
  // an ended power alarm.
  db.Exec("INSERT INTO tb_alarm (alm_id, alm_state, alm_class, alm_signal, alm_object, alm_objectid, "
          "alm_objectsubid) VALUES (7, 1, 8, 48, 0, 1, 0), (1000, 1, 8, 1, 12, 1, 0), (5, 2, 8, 48, 0, 1, 0)");
  // The host looks after its own alarms here, so the event manager is the one module it needs.
  test::WriteServiceList(kRunListKey, {"EventUnit.EventManager:IEventManager"});
  test::WriteServiceList(kStopListKey, {"EventUnit.EventManager:IEventManager"});
  StartHost();
  ASSERT_TRUE(log_->WaitFor(" ===================================="));
  // The power alarm is ended once the modules have started, without any notice.
  ASSERT_TRUE(log_->WaitFor("event End 7 timed"));
  // Battery present again (broadcast, as the supervisor sends it): the stored alarm cannot
  // be reopened and is forgotten.
  ASSERT_GE(BroadcastMessage(RegisterWindowMessage("WM_POWER_NOTIFY"), 0, 2), 1);
  // The fake manager reopens unknown ids from 1 to 999, so 7 could be ended above while 1000 is
  // refused and reported as lost.
  ASSERT_TRUE(log_->WaitFor("lost event 1000"));
  EXPECT_EQ(log_->PriorityOf("lost event 1000"), LOG_PRI_WARNING);
  ASSERT_TRUE(Post("WM_POWER_NOTIFY", 2));  // nothing open any more
  ASSERT_GE(BroadcastMessage(RegisterWindowMessage("ZEMDownMessage"), 0, 0), 1);
  EXPECT_EQ(host_->Wait(std::chrono::seconds(8)), 0);
  // The one event line is the end of 7. Alarm 5 was already ended and is left alone, and the
  // second battery notice finds nothing more to do, so 1000 is reported lost just once.
  EXPECT_EQ(log_->TextsStartingWith("event ").size(), 1u);
  EXPECT_EQ(log_->Count("lost event 1000"), 1);
}

TEST_F(HostProcessTest, ModulesStartOnlyWithTheLogStorageInOrder) {
  // Each case prepares the root before the host starts and names the LTNVState and the log line
  // that follow from it.
  struct Case {
    const char* name;
    std::function<void(const zem::test::TempRoot&)> setUp;
    std::int32_t ltnv;
    std::string line;
  } cases[] = {
      {"no board", [](const zem::test::TempRoot& r) { test::MakeCard(r, "LogCard", test::PairedKey()); }, 4,
       "No ESN device"},
      {"no card", [](const zem::test::TempRoot& r) { test::WriteBoardSerial(r); }, 1, "No LOG device is presented"},
      {"key of another board",
       [](const zem::test::TempRoot& r) {
         test::WriteBoardSerial(r);
         test::MakeCard(r, "LogCard", test::PairedKey(0x9C, {0x2D, 9, 9, 9, 9, 9, 9, 9}));
       },
       3, "Wrong LOG key is presented"},
      {"short key",
       [](const zem::test::TempRoot& r) {
         test::WriteBoardSerial(r);
         // A key cut to 7 characters counts as no key (state 2), unlike a complete key that
         // belongs to another board (state 3).
         test::MakeCard(r, "LogCard", test::PairedKey().substr(0, 7));
       },
       2, "No LOG key is presented"},
  };
  for (const Case& c : cases) {
    // Adds the case's name to each failure message from inside the loop.
    SCOPED_TRACE(c.name);
    // Drops the paired card that SetUp prepared, and the previous case's root with it.
    FreshRoot();
    c.setUp(*root_);
    ProbeLists();
    StartHost();
    ASSERT_TRUE(log_->WaitFor("SYSTEM suspended."));
    EXPECT_TRUE(log_->WaitFor(c.line));
    // The probe answers although it was never started: modules are created during the load, and
    // the storage is looked at only when the load is complete.
    EXPECT_TRUE(Probe(kStateSuspended, c.ltnv));
    EXPECT_EQ(log_->Count("3 COM server(s) running."), 1);
    // The start step is still 0, so the stop releases the modules at once without calling them.
    Down();
    EXPECT_TRUE(ModuleCalls().empty()) << "modules created but never started are only released";
    // The time-outs in the suspended state do not repeat the line, and the shutdown goes to the
    // exit without passing through that state again.
    EXPECT_EQ(log_->Count("SYSTEM suspended."), 1);
  }
  // A paired card: the modules start.
  FreshRoot();
  test::PrepareHostStorage(*root_);
  ProbeLists();
  StartHost();
  ASSERT_TRUE(log_->WaitFor(" ===================================="));
  EXPECT_EQ(log_->PriorityOf("LOG storage attached on \\LogCard"), LOG_PRI_NOTICE);
  EXPECT_TRUE(Probe(kStateRunning, 0));
  EXPECT_EQ(log_->Count("module HostTest.Alpha Start(1)"), 1);
  Down();
}

TEST_F(HostProcessTest, RemovedCardRaisesTheAlarmAndStopsTheModulesAfterTheGrace) {
  ProbeLists();
  // Shortens the grace to a second, so that the final loss below runs its course within the test's
  // waits.
  StartHost({}, {"ZEM_HOST_STORAGE_GRACE_S=1"});
  ASSERT_TRUE(log_->WaitFor(" ===================================="));
  ASSERT_TRUE(Probe(kStateRunning, 0));

  // Pulled and put back in time: the alarm ends, the host runs on.
  PullCard("LogCard");
  ASSERT_TRUE(log_->WaitFor("LOG storage removed"));
  EXPECT_EQ(log_->PriorityOf("LOG storage removed"), LOG_PRI_ALERT);
  // Class 8, type 1, source type 14, source id 1, channel 0. The power alarm differs from it in
  // type and source type.
  ASSERT_TRUE(log_->WaitFor("event Begin 100 8 1 14 1 0 timed"));
  // LTNVState 1 is the same value as for a host started without a card.
  EXPECT_TRUE(Probe(kStateStorageLost, 1));
  PutBackCard("LogCard");
  ASSERT_TRUE(log_->WaitFor("event End 100 timed"));
  // Once at the start and once on the return, so the host examined the card again when it came
  // back.
  EXPECT_EQ(log_->Count("LOG storage attached on \\LogCard"), 2);
  EXPECT_TRUE(Probe(kStateRunning, 0));

  // Pulled for good: after the grace the modules stop and the host is suspended (the
  // probe is released with the others).
  PullCard("LogCard");
  // The first alarm has ended, so this loss makes a new event with the next id, 101, and does not
  // reopen 100.
  ASSERT_TRUE(log_->WaitFor("event Begin 101 8 1 14 1 0 timed"));
  EXPECT_TRUE(Probe(kStateStorageLost, 1));
  ASSERT_TRUE(log_->WaitFor("SYSTEM suspended."));
  EXPECT_EQ(log_->Count("3 COM server(s) release."), 1);
  // Six Start calls and six Stop calls. The first, short removal left no trace here: a stop or a
  // second start of the modules would add to the list.
  EXPECT_EQ(ModuleCalls(), (std::vector<std::string>{
                               "module EventUnit.EventManager Start(0)", "module HostTest.Alpha Start(0)",
                               "module HostTest.Probe Start(0)", "module EventUnit.EventManager Start(1)",
                               "module HostTest.Alpha Start(1)", "module HostTest.Probe Start(1)",
                               "module HostTest.Probe Stop(1)", "module HostTest.Alpha Stop(1)",
                               "module EventUnit.EventManager Stop(1)", "module HostTest.Probe Stop(0)",
                               "module HostTest.Alpha Stop(0)", "module EventUnit.EventManager Stop(0)"}));
  Down();
}

TEST_F(HostProcessTest, FreeSpaceAlarmAndFullCard) {
  // The file holds the total and the free space. 99 of 1000 is below the tenth, 100, so the alarm
  // is raised soon after the start.
  const std::filesystem::path space = root_->WriteFile("space", "1000 99");
  ProbeLists();
  StartHost({}, {"ZEM_HOST_SPACE_FILE=" + space.string()});
  ASSERT_TRUE(log_->WaitFor(" ===================================="));
  ASSERT_TRUE(log_->WaitFor("event Begin 100 8 5 14 1 0 timed"));
  // The limit itself counts as enough: at 100 the alarm ends, and the host is still running.
  root_->WriteFile("space", "1000 100");  // exactly a tenth free
  ASSERT_TRUE(log_->WaitFor("event End 100 timed"));
  EXPECT_TRUE(Probe(kStateRunning, 0));
  // 1000 / 10 / 5 is 20, and 19 lies below it. The host now raises a new alarm and also stops the
  // modules.
  root_->WriteFile("space", "1000 19");  // below (total / 10) / 5: full
  ASSERT_TRUE(log_->WaitFor("event Begin 101 8 5 14 1 0 timed"));
  // The full card is noticed when a pass times out in the running state. The stop that follows
  // ends in the suspended state and not in the exit.
  ASSERT_TRUE(log_->WaitFor("SYSTEM suspended."));
  EXPECT_EQ(log_->Count("module HostTest.Alpha Stop(0)"), 1);
  EXPECT_EQ(log_->Count("3 COM server(s) release."), 1);
  Down();
  // The count is taken again after the end, to show that the shutdown did not suspend the host a
  // second time.
  EXPECT_EQ(log_->Count("SYSTEM suspended."), 1);
}

// Other processes reach the running host through InterfaceManager over the local-server
// transport: its states, its list, a running module by ProgID in any case, Reload.
TEST_F(HostProcessTest, OtherProcessesReachTheRunningModules) {
  ProbeLists();
  {
    // An I/O board at another speed than 115200 Bd: SystemClass 1.
    zem::os::RegKey board;
    // Written before the host starts, so the value is there when the host comes to look at the
    // board.
    ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, "SOFTWARE\\Brevik\\KastroIOBoard", board),
              ERROR_SUCCESS);
    ASSERT_EQ(board.SetDword("Baud", 9600), ERROR_SUCCESS);
  }
  Register({"zem"});
  StartHost();
  ASSERT_TRUE(log_->WaitFor(" ===================================="));
  // 5 is the running state. The summary line is logged just before the change of state, so the
  // test waits for the state itself before it uses the manager.
  ASSERT_TRUE(Probe(5, 0));

  zem::com::ComPtr<IInterfaceManager> manager;
  // CLSCTX_LOCAL_SERVER asks for an object in another process, here the host that is already
  // running.
  ASSERT_EQ(zem::com::CreateInstance("Zem.InterfaceManager", &manager, CLSCTX_LOCAL_SERVER), S_OK);
  std::int32_t state = -1, ltnv = -1, systemClass = -1;
  EXPECT_EQ(manager->get_SystemState(&state), S_OK);
  EXPECT_EQ(state, 5);
  EXPECT_EQ(manager->get_LTNVState(&ltnv), S_OK);
  EXPECT_EQ(ltnv, 0);
  EXPECT_EQ(manager->get_SystemClass(&systemClass), S_OK);
  EXPECT_EQ(systemClass, 1);
  zem::com::Variant list;
  ASSERT_EQ(manager->get_InterfaceList(&list), S_OK);
  ASSERT_EQ(list.vt(), VT_ARRAY | VT_VARIANT);
  std::vector<std::string> names;
  // The list arrives as an array of variants and is turned into strings for the comparison: the
  // ProgIDs in Run list order, without their interface names.
  for (std::size_t i = 0; i < list.parray()->TotalElements(); ++i) names.push_back(list.parray()->At(i).ToString());
  EXPECT_EQ(names, (std::vector<std::string>{"EventUnit.EventManager", "HostTest.Alpha", "HostTest.Probe"}));

  // The running module, asked for in another case, answers from inside the host.
  zem::com::ComPtr<IDispatch> alpha;
  ASSERT_EQ(manager->GetInterfaceVB(zem::com::Bstr("hosttest.ALPHA"), alpha.put()), S_OK);
  ASSERT_TRUE(alpha);
  // Calls by dispatch id through IDispatch, with no arguments; the log line below shows that the
  // module in the host received it.
  EXPECT_EQ(zem::com::InvokeMethod(alpha.get(), DISPID_MODULE_RELOAD, {}), S_OK);
  EXPECT_TRUE(log_->WaitFor("module HostTest.Alpha Reload"));
  zem::com::ComPtr<IDispatch> none;
  EXPECT_NE(manager->GetInterfaceVB(zem::com::Bstr("No.Such"), none.put()), S_OK);

  // Reload while running stops every module and loads and starts them again.
  alpha = nullptr;
  // The start has already logged the Start lines expected below, so they are cleared to let only
  // those of the reload count. The module pointer is given up first, since the reload releases the
  // modules.
  log_->Clear();
  EXPECT_EQ(manager->Reload(), S_OK);
  for (const char* line : {"module HostTest.Alpha Stop(1)", "module HostTest.Alpha Stop(0)",
                           "module HostTest.Probe Stop(0)", "module HostTest.Alpha Start(0)",
                           "module HostTest.Alpha Start(1)", "module HostTest.Probe Start(1)"}) {
    EXPECT_TRUE(log_->WaitFor(line)) << line;
  }
  // The old probe was released, so this answer comes from the one created by the reload.
  EXPECT_TRUE(Probe(5, 0));
  // Given up while the host still runs, so that no pointer into it is left when it ends.
  manager = nullptr;
  Down();
}

TEST_F(HostProcessTest, ModulesAreRefusedToOtherProcessesWhileTheHostIsNotRunning) {
  FreshRoot();  // a board but no LOG storage card: the host stays suspended
  test::WriteBoardSerial(*root_);
  ProbeLists();
  Register({"zem"});
  StartHost();
  ASSERT_TRUE(log_->WaitFor("SYSTEM suspended."));
  // State 1 is the missing card; the probe module exists already, although it is not started.
  ASSERT_TRUE(Probe(kStateSuspended, 1));
  zem::com::ComPtr<IInterfaceManager> manager;
  ASSERT_EQ(zem::com::CreateInstance("Zem.InterfaceManager", &manager, CLSCTX_LOCAL_SERVER), S_OK);
  std::int32_t state = -1;
  // The manager itself can be reached and reports its state in any case; what is refused below is
  // the way to the modules.
  EXPECT_EQ(manager->get_SystemState(&state), S_OK);
  EXPECT_EQ(state, 6);
  zem::com::ComPtr<IDispatch> alpha;
  // Alpha has been created, so the refusal comes from the host's state and not from an unknown
  // name. The out pointer has to stay empty.
  EXPECT_EQ(manager->GetInterfaceVB(zem::com::Bstr("HostTest.Alpha"), alpha.put()), E_ACCESSDENIED);
  EXPECT_FALSE(alpha);
  manager = nullptr;
  Down();
}

// While the host starts its modules, a module in the host gets those whose CMD_INIT passed
// and is refused the failed and the later ones; another process is refused until running.
TEST_F(HostProcessTest, ModulesStartingReachTheInitialisedOnesOnlyInTheHost) {
  Register({"host_test_modules", "test_fake_watchdog", "test_fake_event_manager", "zem"});
  // The order matters: when Gate is initialised, Alpha has passed, Failing has failed and Beta has
  // not had its turn, which gives the three results checked below.
  test::WriteServiceList(kRunListKey, {"HostTest.Alpha:IHostTestModule", "HostTest.Failing:IHostTestModule",
                                       "HostTest.Gate:IHostTestModule", "HostTest.Beta:IHostTestOther"});
  test::WriteServiceList(kStopListKey, {"HostTest.Beta:IHostTestOther", "HostTest.Gate:IHostTestModule",
                                        "HostTest.Failing:IHostTestModule", "HostTest.Alpha:IHostTestModule"});
  StartHost();
  // From here the service thread is held inside Gate's Start, so the host stays in the start state
  // for as long as the checks need.
  ASSERT_TRUE(log_->WaitFor("gate waiting", std::chrono::seconds(20)));
  EXPECT_EQ(log_->Count("gate HostTest.Alpha 0"), 1);
  // 80070005 is E_ACCESSDENIED in hex. A failed module and one not yet initialised are refused
  // alike.
  EXPECT_EQ(log_->Count("gate HostTest.Failing 80070005"), 1);
  EXPECT_EQ(log_->Count("gate HostTest.Beta 80070005"), 1);
  zem::com::ComPtr<IInterfaceManager> manager;
  ASSERT_EQ(zem::com::CreateInstance("Zem.InterfaceManager", &manager, CLSCTX_LOCAL_SERVER), S_OK);
  std::int32_t state = -1;
  EXPECT_EQ(manager->get_SystemState(&state), S_OK);
  EXPECT_EQ(state, kStateStart);
  zem::com::ComPtr<IDispatch> alpha;
  EXPECT_EQ(manager->GetInterfaceVB(zem::com::Bstr("HostTest.Alpha"), alpha.put()), E_ACCESSDENIED);
  // Asking by interface id must not get round the refusal by name.
  EXPECT_EQ(manager->GetInterface(&test::IHostTestModule::kIid, alpha.put()), E_ACCESSDENIED);
  // The file is the signal Gate waits for; it lets the start go on with Beta.
  root_->WriteFile("gate-open", "");
  ASSERT_TRUE(log_->WaitFor(" ====================================", std::chrono::seconds(20)));
  // The summary is written before the move to the running state, so the state is polled here
  // instead of being read once after the log line.
  ASSERT_TRUE(WaitUntil([&] { return manager->get_SystemState(&state) == S_OK && state == kStateRunning; }));
  EXPECT_EQ(manager->GetInterfaceVB(zem::com::Bstr("HostTest.Alpha"), alpha.put()), S_OK);
  EXPECT_TRUE(alpha);
  alpha = nullptr;
  manager = nullptr;
  Down();
}

TEST_F(HostProcessTest, CreatingTheManagerWhileTheHostIsDownFailsAtOnce) {
  // The class is registered, so the ProgID resolves and the failure comes from starting the
  // server, not from a missing registration.
  Register({"zem"});
  auto start = std::chrono::steady_clock::now();
  zem::com::ComPtr<IInterfaceManager> manager;
  EXPECT_EQ(zem::com::CreateInstance("Zem.InterfaceManager", &manager, CLSCTX_LOCAL_SERVER), CO_E_SERVER_EXEC_FAILURE);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));  // the host refuses -Embedding
}

// The host's own alarms through the real event manager: a power failure and its end are
// stored in tb_alarm with the key the host looks up at start.
TEST_F(HostProcessTest, PowerAlarmReachesTheRealEventManager) {
  zem::test::TestDatabase db(*root_);
  // Registers the real event manager in place of the fake one. Both answer to the same ProgID, so
  // the service lists look the same as elsewhere.
  Register({"EventUnit", "DataAccess", "test_fake_watchdog"});
  test::WriteServiceList(kRunListKey, {"EventUnit.EventManager:IEventManager"});
  test::WriteServiceList(kStopListKey, {"EventUnit.EventManager:IEventManager"});
  StartHost();
  ASSERT_TRUE(log_->WaitFor(" Start EventUnit.EventManager service.     PASSED"));
  // The power alarm's full key with state 1, active: the same values as in the "event Begin" line
  // of the fake manager.
  const std::string active =
      "SELECT count(*) FROM tb_alarm WHERE alm_state = 1 AND alm_class = 8 AND alm_signal = 48 AND alm_object = 0 "
      "AND alm_objectid = 1 AND alm_objectsubid = 0";
  ASSERT_TRUE(Post("WM_POWER_NOTIFY", 1));
  // Post returns before the host has dealt with the message, so the database is polled.
  EXPECT_TRUE(WaitUntil([&] { return db.Scalar(active) == "1"; }, std::chrono::seconds(5)));
  ASSERT_TRUE(Post("WM_POWER_NOTIFY", 0));
  EXPECT_TRUE(WaitUntil([&] { return db.Scalar(active) == "0"; }, std::chrono::seconds(5)));
  // Ending the alarm changed the state of its row; the row is neither deleted nor joined by a
  // second one.
  EXPECT_EQ(db.Scalar("SELECT count(*) FROM tb_alarm WHERE alm_signal = 48"), "1");
  Down();
}

// A subscriber in another process: the event manager running in the host fires Save and
// Change into a sink of this process, reached through InterfaceManager.
class RemoteAlarmSink final : public zem::com::Object<RemoteAlarmSink, _IEventManagerEvents> {
 public:
  HRESULT Change(std::int32_t type, std::int32_t sourceType, std::int32_t sourceId, std::int32_t channel,
                 std::int32_t state) override {
    // Puts the call into one line of text, so that a test can compare calls, values and order as a
    // list of strings.
    Add("Change " + std::to_string(type) + "," + std::to_string(sourceType) + "," + std::to_string(sourceId) + "," +
        std::to_string(channel) + " state " + std::to_string(state));
    return S_OK;
  }
  HRESULT Save(std::int32_t id) override {
    Add("Save " + std::to_string(id));
    return S_OK;
  }
  std::vector<std::string> Lines() {
    // Returns a copy made under the lock, since a call may add a line while the test is comparing.
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
  }

 private:
  void Add(std::string line) {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.push_back(std::move(line));
  }
  std::mutex lock_;
  std::vector<std::string> lines_;
};

TEST_F(HostProcessTest, ASinkInAnotherProcessReceivesTheAlarms) {
  zem::test::TestDatabase db(*root_);
  // The real event manager and the probe run together; "zem" is registered for the way in through
  // InterfaceManager.
  Register({"EventUnit", "DataAccess", "host_test_modules", "test_fake_watchdog", "zem"});
  test::WriteServiceList(kRunListKey, {"EventUnit.EventManager:IEventManager", "HostTest.Probe:IHostTestModule"});
  test::WriteServiceList(kStopListKey, {"HostTest.Probe:IHostTestModule", "EventUnit.EventManager:IEventManager"});
  StartHost();
  ASSERT_TRUE(log_->WaitFor(" ===================================="));
  ASSERT_TRUE(Probe(5, 0));

  zem::com::ComPtr<IInterfaceManager> manager;
  ASSERT_EQ(zem::com::CreateInstance("Zem.InterfaceManager", &manager, CLSCTX_LOCAL_SERVER), S_OK);
  zem::com::ComPtr<IDispatch> dispatch;
  ASSERT_EQ(manager->GetInterfaceVB(zem::com::Bstr("EventUnit.EventManager"), dispatch.put()), S_OK);
  IEventManager::Describe();
  IEvent::Describe();
  zem::com::ComPtr<IEventManager> events;
  ASSERT_EQ(dispatch->QueryInterface(events.put()), S_OK);

  zem::com::ComPtr<RemoteAlarmSink> sink(new RemoteAlarmSink());
  DWORD cookie = 0;
  // The cookie identifies this connection and is needed to end it below.
  ASSERT_EQ(zem::com::AdviseSink(events.get(), sink->Identity(), _IEventManagerEvents::kIid, &cookie), S_OK);

  zem::com::ComPtr<IEvent> alarm;
  // Id 0 asks for a new alarm; the manager picks the id, so the test reads it back and builds its
  // expectations from it.
  ASSERT_EQ(events->Create(0, alarm.put()), S_OK);
  ASSERT_TRUE(alarm);
  std::int32_t id = 0;
  ASSERT_EQ(alarm->get_Id(&id), S_OK);
  EXPECT_GT(id, 0);
  ASSERT_EQ(alarm->put_Type(5), S_OK);
  ASSERT_EQ(alarm->put_SourceType(14), S_OK);
  ASSERT_EQ(alarm->put_SourceId(2), S_OK);
  ASSERT_EQ(alarm->Begin(), S_OK);
  // The alarm's channel was not set and arrives as 0: type 5, source type 14, source id 2. Save
  // has to come before Change.
  const std::vector<std::string> begun{"Save " + std::to_string(id), "Change 5,14,2,0 state 1"};
  // Compares the whole list, so an extra line or another order does not pass. The check after it
  // repeats the comparison to print both lists when the wait fails.
  EXPECT_TRUE(WaitUntil([&] { return sink->Lines() == begun; }, std::chrono::seconds(5)));
  EXPECT_EQ(sink->Lines(), begun);
  EXPECT_EQ(db.Scalar("SELECT alm_state FROM tb_alarm WHERE alm_id = " + std::to_string(id)), "1");

  // The connection is ended and the pointers are released while the host is still there to answer;
  // only then is it shut down.
  EXPECT_EQ(zem::com::UnadviseSink(events.get(), _IEventManagerEvents::kIid, cookie), S_OK);
  alarm = nullptr;
  events = nullptr;
  dispatch = nullptr;
  manager = nullptr;
  Down();
}

}  // namespace
}  // namespace zem::host
