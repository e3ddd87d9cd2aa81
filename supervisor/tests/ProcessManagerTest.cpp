/*
 * Starts, restarts and closes real child processes through the process manager and checks the
 * result by process ids, exit codes, log lines and the messages the children write to files. Each
 * fixture test loads a description from XML text, calls StartApplications on its records and then
 * drives the same records through respawning or closing. The children run on their own, so a test
 * waits for an exit code or a window before it takes the next step. Start delays and close
 * timeouts run on a manual clock, which must be installed before the step that reads the time.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/os/Clock.h"
#include "platform/os/Registry.h"
#include "supervisor/tests/ProcFixture.h"

namespace zem::supervisor::test {
namespace {

using zem::test::ReadFile;
using zem::test::WaitUntil;

using ProcessManagerTest = ProcFixture;

TEST_F(ProcessManagerTest, StartDelayShowsTheRemainingSecondsOnTheClock) {
  ASSERT_EQ(Load("<LOAD_APPLICATION>" + App("<START_DELAY>0</START_DELAY>") + App("<START_DELAY>1</START_DELAY>") +
                 "</LOAD_APPLICATION>"),
            1);
  zem::os::ManualClock clock;
  zem::os::ScopedClockSource scoped(clock);
  int result = 0;
  // StartApplications sleeps on the manual clock, so it needs its own thread while this one moves
  // the time. The result is read only after the join.
  std::thread t([&] { result = manager_.StartApplications(Apps()); });
  for (int round = 0; round < 2; ++round) {
    // The time may move only once the starter is asleep. An earlier advance would pass before the
    // sleep began, and the starter would then wait for time that never comes. Two rounds of 500 ms
    // make up the delay of 1 s, with 1 and then 0 shown as the seconds left.
    ASSERT_TRUE(clock.WaitForSleepers(1));
    clock.AdvanceMs(500);
  }
  t.join();
  EXPECT_EQ(result, 2);
  ASSERT_EQ(text_.shown.size(), 2u);  // only the second record waits
  EXPECT_EQ(text_.shown[0].code, kShowApplicationStartsIn);
  EXPECT_EQ(text_.shown[0].number1, 1);
  EXPECT_EQ(text_.shown[1].number1, 0);
  EXPECT_NE(Apps()[0].processId, 0u);
  EXPECT_NE(Apps()[1].processId, 0u);
  EXPECT_EQ(TextsWith(log_.Take(), " is running. Id=").size(), 2u);
}

TEST_F(ProcessManagerTest, ConditionsInBothSensesSkipWithTheirLine) {
  root_.WriteFile("Disk/flag.txt", "x");
  zem::os::RegKey key;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, "Software\\Test", key), ERROR_SUCCESS);
  // The value is stored as a number, while the condition below asks for type S. The two don't
  // match although both read 7, so the condition counts as not met: LOAD_IF_EXIST skips its record
  // and LOAD_IF_NOT_EXIST runs.
  key.SetDword("Number", 7);
  status_.keyboard.Put('k');
  const std::string number = "<KEY><REG_KEY>Software\\Test</REG_KEY><DATA_TYPE>S</DATA_TYPE>"
                             "<DATA_NAME>Number</DATA_NAME><DATA_VALUE>7</DATA_VALUE></KEY>";
  ASSERT_EQ(Load("<LOAD_APPLICATION>" +
                 App("<LOAD_IF_NOT_EXIST><FILE>\\Disk\\flag.txt</FILE></LOAD_IF_NOT_EXIST>") +  // skipped
                 App("<LOAD_IF_EXIST><FILE>\\Disk\\flag.txt</FILE></LOAD_IF_EXIST>") +          // runs
                 App("<LOAD_IF_EXIST>" + number + "</LOAD_IF_EXIST>") +                         // 'S' vs number: skipped
                 App("<LOAD_IF_NOT_EXIST>" + number + "</LOAD_IF_NOT_EXIST>") +                 // runs
                 App("<LOAD_IF_EXIST><KEYBOARD_KEY>k</KEYBOARD_KEY></LOAD_IF_EXIST>") +         // runs
                 App("<LOAD_IF_EXIST><KEYBOARD_KEY>q</KEYBOARD_KEY></LOAD_IF_EXIST>") +         // skipped
                 "</LOAD_APPLICATION>"),
            1);
  // The result counts the skipped records as well: six records give 6, though only three processes
  // start.
  EXPECT_EQ(manager_.StartApplications(Apps()), 6);
  const bool started[] = {false, true, false, true, true, false};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Apps()[i].processId != 0, started[i]) << i;
  const auto records = log_.Take();
  EXPECT_EQ(TextsWith(records, "skipped in conditional load (Files).").size(), 1u);
  EXPECT_EQ(TextsWith(records, "skipped in conditional load (System Registry).").size(), 1u);
  EXPECT_EQ(TextsWith(records, "skipped in conditional load (keyboard).").size(), 1u);
  // A skipped record is never taken for ended.
  EXPECT_EQ(manager_.RespawnApplications(Apps()), 0);
}

// Four records in a row show how far the list gets. The first has a cookie and is registered with
// the watchdog, the second has only a timeout and starts unwatched with a warning, the third can't
// start, and the fourth is never reached. The cookie 1A2B is read as hexadecimal and logged as
// 1a2b.
TEST_F(ProcessManagerTest, CookieIsRegisteredBeforeTheStartAndAFailedStartEndsTheList) {
  ASSERT_EQ(Load("<LOAD_APPLICATION>" + App("<COOKIE>1A2B</COOKIE><WDT_TIMEOUT>60000</WDT_TIMEOUT>") +
                 App("<WDT_TIMEOUT>60000</WDT_TIMEOUT>") +
                 "<APPLICATION><FILE>\\Disk\\ZEM\\Bin\\missing</FILE></APPLICATION>" + App("") +
                 "</LOAD_APPLICATION>"),
            1);
  EXPECT_EQ(manager_.StartApplications(Apps()), kErrProcessStart);
  EXPECT_EQ(watchdog_.systemList().LiveCount(), 1u);
  EXPECT_EQ(Apps()[3].processId, 0u);  // after the failure nothing starts
  const auto records = log_.Take();
  EXPECT_TRUE(Logged(records, "Watchdog is enabled for process \\Disk\\ZEM\\Bin\\fake_app. Client 1a2b, timeout 60000 ms"));
  EXPECT_TRUE(Logged(records, "Watchdog skipped for process \\Disk\\ZEM\\Bin\\fake_app. Client's Id is undefined.", 4));
  // The error is a negative number printed as 32-bit hexadecimal: fffffc8f is -881.
  EXPECT_TRUE(Logged(records, "Can't run process \\Disk\\ZEM\\Bin\\missing. Error fffffc8f", 3));
  EXPECT_EQ(show_.shown.back().code, kErrProcessStart);
}

// The child ends by itself with code 3, and the respawn pass must start it again under a new
// process id. Once the program file is gone a pass starts nothing and returns 0, and the second
// such pass must not log the failure again.
TEST_F(ProcessManagerTest, RespawnFollowsTheChildAndDropsADeletedProgramOnce) {
  ASSERT_EQ(Load("<LOAD_APPLICATION><RESPAWN>" + App("", "--exit 3") + "</RESPAWN></LOAD_APPLICATION>"), 1);
  ASSERT_EQ(manager_.StartApplications(Apps()), 1);
  const std::uint32_t first = Apps()[0].processId;
  ASSERT_TRUE(WaitUntil([&] { return Apps()[0].process->ExitCode() == 3; }));
  EXPECT_EQ(manager_.RespawnApplications(Apps()), 1);
  EXPECT_NE(Apps()[0].processId, first);
  ASSERT_TRUE(WaitUntil([&] { return Apps()[0].process->ExitCode() == 3; }));
  std::filesystem::remove(Host("Disk/ZEM/Bin/fake_app"));
  EXPECT_EQ(manager_.RespawnApplications(Apps()), 0);
  EXPECT_EQ(manager_.RespawnApplications(Apps()), 0);
  // The text must match the logged line letter by letter, spelling included.
  EXPECT_EQ(TextsWith(log_.Take(), "Can't respwan process").size(), 1u);
}

// One owner of a record's restart at a time: while the restart thread holds a record the
// respawn pass and the inspection leave its ended process alone, and a restart of a
// record the respawn pass (or another restart) holds starts nothing.
TEST_F(ProcessManagerTest, ARecordTakenForARestartIsNeitherRespawnedNorInspected) {
  ASSERT_EQ(Load("<LOAD_APPLICATION><RESPAWN>" + App("", "--exit 3") + "</RESPAWN><INSPECTION>" +
                 App("", "--exit 4") + "</INSPECTION></LOAD_APPLICATION>"),
            1);
  ASSERT_EQ(manager_.StartApplications(Apps()), 2);
  ASSERT_TRUE(WaitUntil([&] { return Apps()[0].process->ExitCode() == 3 && Apps()[1].process->ExitCode() == 4; }));
  // Both children have ended by now, so without the claims the next pass would restart the first
  // and report the second. A record can be claimed once until it is released, so the repeated
  // claim is refused.
  ASSERT_TRUE(manager_.ClaimForRestart(Apps()[0]));
  ASSERT_TRUE(manager_.ClaimForRestart(Apps()[1]));
  EXPECT_FALSE(manager_.ClaimForRestart(Apps()[0]));
  const std::uint32_t ended = Apps()[0].processId;
  EXPECT_EQ(manager_.RespawnApplications(Apps()), 0);
  EXPECT_EQ(Apps()[0].processId, ended);
  std::atomic<bool> stop{false};
  // Called directly on this thread, so its work is finished when it returns. It finds the record
  // claimed, logs one line and leaves the process id as it was.
  groups_->RestartApplicationThread(kFakeApp, stop);
  EXPECT_EQ(Apps()[0].processId, ended);
  EXPECT_EQ(TextsWith(log_.Take(), "is being started again already.").size(), 1u);
  manager_.ReleaseRestart(Apps()[0]);
  // Only the first record is free here, so it is respawned, while the ended inspected one is still
  // passed over. Releasing the second lets the next pass report it.
  EXPECT_EQ(manager_.RespawnApplications(Apps()), 1);
  manager_.ReleaseRestart(Apps()[1]);
  EXPECT_EQ(manager_.RespawnApplications(Apps()), kInspectedProcessEnded);
}

// Exit code 0 makes no difference: an inspected application is expected to keep running, so its
// end is reported to the caller and it isn't started again.
TEST_F(ProcessManagerTest, AnInspectedApplicationThatEndedGivesMinusOne) {
  ASSERT_EQ(Load("<LOAD_APPLICATION><INSPECTION>" + App("", "--exit 0") + "</INSPECTION></LOAD_APPLICATION>"), 1);
  ASSERT_EQ(manager_.StartApplications(Apps()), 1);
  ASSERT_TRUE(WaitUntil([&] { return Apps()[0].process->ExitCode() == 0; }));
  EXPECT_EQ(manager_.RespawnApplications(Apps()), kInspectedProcessEnded);
  EXPECT_TRUE(Logged(log_.Take(), "Process \\Disk\\ZEM\\Bin\\fake_app does not exist. Restart system.", 3));
}

// The first round closes b, d and e and leaves a alone, the second reaches a. Since d and e ignore
// the close, they must be terminated when their time is up: d, with a timeout of 0, after 10 s,
// and e after its own 30 s.
TEST_F(ProcessManagerTest, TwoCloseRoundsAndTheTerminationOfOverdueApplications) {
  ASSERT_EQ(Load("<LOAD_APPLICATION>" +
                 App("<WM_ZEM_DOWN>Y</WM_ZEM_DOWN>", "--class a --out " + Out("a.txt")) +
                 App("<WM_ZEM_DOWN>N</WM_ZEM_DOWN>", "--class b --out " + Out("b.txt")) +
                 App("<CLOSE>N</CLOSE>", "--class c") +
                 App("<WM_ZEM_DOWN>N</WM_ZEM_DOWN><CLOSE_TIMEOUT>0</CLOSE_TIMEOUT>", "--class d --ignore-close") +
                 App("<WM_ZEM_DOWN>N</WM_ZEM_DOWN><CLOSE_TIMEOUT>30</CLOSE_TIMEOUT>", "--class e --ignore-close") +
                 "</LOAD_APPLICATION>"),
            1);
  ASSERT_EQ(manager_.StartApplications(Apps()), 5);
  // A close reaches a child through its window, so every window must exist before the first round.
  for (const char* name : {"a", "b", "c", "d", "e"})
    ASSERT_TRUE(WaitUntil([&] { return static_cast<bool>(FindWindow(name)); })) << name;
  // Works on a copy, because the first round removes c from the list it is given. Apps() keeps all
  // five records, and through them the fixture's destructor still ends c. Its process is kept here
  // to check at the end that it was left running.
  std::vector<ApplicationEntry> list = manager_.Snapshot(Apps());
  const auto keptC = list[2].process;
  zem::os::ManualClock clock;
  zem::os::ScopedClockSource scoped(clock);
  EXPECT_EQ(manager_.SendCloseToApplications(list, false), 3);  // b, d, e
  EXPECT_EQ(list.size(), 4u);                                    // c (CLOSE N) removed
  ASSERT_TRUE(WaitUntil([&] { return manager_.CountRunningApplications(list) == 3; }));  // b ended
  // Message 16 is WM_CLOSE. Its absence from the output file of a shows that the first round did
  // not touch it.
  EXPECT_EQ(ReadFile(Out("a.txt")).find("msg 16"), std::string::npos);  // a left alone
  EXPECT_EQ(manager_.SendCloseToApplications(list, true), 3);
  ASSERT_TRUE(WaitUntil([&] { return manager_.CountRunningApplications(list) == 2; }));  // a ended
  clock.AdvanceMs(10000);
  EXPECT_EQ(manager_.TerminateOverdueApplications(list), 1);  // d after 10 s
  // The clock stood still during both rounds, so this makes 30 s since the close: 10 s from before
  // and 20 s now.
  clock.AdvanceMs(20000);
  EXPECT_EQ(manager_.TerminateOverdueApplications(list), 1);  // e after 30 s
  EXPECT_EQ(manager_.CountRunningApplications(list), 0);
  EXPECT_EQ(keptC->ExitCode(), zem::os::kStillActive);
}

// A copy of the test program under this file name is closed in another way. It must receive
// message 273, WM_COMMAND, with command 40003, and no WM_CLOSE. The space after 16 in the last
// search keeps longer numbers that begin with 16 from matching.
TEST_F(ProcessManagerTest, TheFrontpanelProgramGetsOnlyItsCloseCommand) {
  std::filesystem::copy_file(Host("Disk/ZEM/Bin/fake_app"), Host("Disk/ZEM/Bin/frontpanel.exe"));
  ASSERT_EQ(Load("<LOAD_APPLICATION><APPLICATION><FILE>\\Disk\\ZEM\\Bin\\frontpanel.exe</FILE><PARAMETERS>--class "
                 "IESHELL --out " + Out("f.txt") + "</PARAMETERS></APPLICATION></LOAD_APPLICATION>"),
            1);
  ASSERT_EQ(manager_.StartApplications(Apps()), 1);
  ASSERT_TRUE(WaitUntil([&] { return static_cast<bool>(FindWindow("IESHELL")); }));
  EXPECT_EQ(manager_.SendCloseToApplications(Apps(), true), 1);
  ASSERT_TRUE(WaitUntil([&] { return ReadFile(Out("f.txt")).find("msg 273 40003") != std::string::npos; }));
  EXPECT_EQ(ReadFile(Out("f.txt")).find("msg 16 "), std::string::npos);
}

// Two children run from programs with the same file name in different directories, so only a
// comparison of the whole path picks the right one. The same path in capitals finds nothing and
// gives 0.
TEST(FindProcessByNameTest, MatchesTheFullPathOfThisUsersProcessesOnly) {
  zem::test::TempRoot root;
  const auto app = root.path() / "fake_app";
  std::filesystem::copy_file(zem::test::BinDir() / "fake_app", app);
  zem::test::ChildProcess mine(app.string(), {"--class", "mine"});
  zem::test::ChildProcess other((zem::test::BinDir() / "fake_app").string(), {"--class", "other"});
  ASSERT_TRUE(WaitUntil([&] { return FindProcessByName(app) == mine.pid(); }));
  EXPECT_EQ(FindProcessByName(root.path() / "FAKE_APP"), 0);
}

}  // namespace
}  // namespace zem::supervisor::test
