/*
 * Runs command groups and application restarts against real child processes, files and shells in a
 * temporary root. A test loads an XML description, then runs a group on its own thread through
 * ExecuteGroupCommands, or through ExecuteGroup on a thread of the executor, which needs
 * SetRunning(true) first. The thread flag is the state they share: it is nonzero while a group
 * thread works and must be 0 again afterwards. Long pauses go through a replaceable clock, so
 * tests wait until a thread sleeps and then advance the time by hand. The last two tests cover the
 * screen snapshot and the copy thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/os/Clock.h"
#include "platform/os/NamedMutex.h"
#include "platform/os/ProcessList.h"
#include "supervisor/CopyThread.h"
#include "supervisor/ScreenSnapshot.h"
#include "supervisor/tests/ProcFixture.h"

namespace zem::supervisor::test {
namespace {

using zem::test::ReadFile;
using zem::test::WaitUntil;

using GroupExecutorTest = ProcFixture;

// Keeps a manual clock moving while a thread of the code under test waits on it.
class ClockDriver {
 public:
  // The thread starts inside the initialiser list and uses clock_ and stop_ at once. Each pass
  // adds 500 ms of manual time for about 2 ms of real time, so a 5000 ms wait is over after ten
  // passes.
  explicit ClockDriver(zem::os::ManualClock& clock) : clock_(clock), t_([this] {
    while (!stop_.load()) {
      clock_.AdvanceMs(500);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }) {}
  // The flag must be set before the join, or the loop would never end; a thread destroyed without
  // a join would terminate the program.
  ~ClockDriver() {
    stop_.store(true);
    t_.join();
  }

 private:
  // Borrowed, so the clock has to outlive the driver; the tests keep the driver in an inner block
  // for that.
  zem::os::ManualClock& clock_;
  std::atomic<bool> stop_{false};
  // Declared last because members are initialised in this order: the clock reference and the stop
  // flag must be ready when the thread starts.
  std::thread t_;
};

// Name and commands are pasted in as they are, so the commands may be further XML elements but a
// name must not contain markup characters.
std::string Group(const std::string& name, const std::string& commands) {
  return "<GROUP><GROUP_NAME>" + name + "</GROUP_NAME>" + commands + "</GROUP>";
}
// The line is not escaped. The ">>" of a redirection is legal in XML text, whereas a "<" or "&"
// would spoil the document.
std::string Shell(const std::string& line) { return "<SHELL_COMMAND><LINE>" + line + "</LINE></SHELL_COMMAND>"; }

// The second G sleeps before it writes, so the file would hold just "one" if the call returned
// without waiting for its shell. The result counts commands and not groups, as the test with four
// commands in one group shows.
TEST_F(GroupExecutorTest, GroupsOfOneNameRunInOrderAndNamesAreCaseSensitive) {
  const std::string out = Out("order.txt");
  ASSERT_EQ(Load("<EXECUTE_GROUP>" + Group("G", Shell("echo one >> " + out)) + Group("other", Shell("echo x >> " + out)) +
                 Group("G", Shell("sleep 0.1; echo two >> " + out)) + "</EXECUTE_GROUP>"),
            1);
  std::atomic<bool> stop{false};
  EXPECT_EQ(groups_->ExecuteGroupCommands("G", stop), 2);
  EXPECT_EQ(ReadFile(out), "one\ntwo\n");  // shells are waited for at the group's end
  EXPECT_EQ(groups_->ExecuteGroup("G"), E_ACCESSDENIED);  // not running yet
  groups_->SetRunning(true);
  EXPECT_EQ(groups_->ExecuteGroup("g"), E_INVALIDARG);
  EXPECT_EQ(groups_->ExecuteGroup(nullptr), E_POINTER);
  EXPECT_EQ(groups_->ExecuteGroup(std::string(300, 'G').c_str()), E_INVALIDARG);
}

// The first call is held in its opening pause by the manual clock, which gives the second call a
// certain moment at which the flag is taken. It must return 0 commands, and the file must show a
// single run.
TEST_F(GroupExecutorTest, ASecondCallWhileAGroupRunsRunsNothing) {
  const std::string out = Out("busy.txt");
  ASSERT_EQ(Load("<EXECUTE_GROUP>" + Group("G", Shell("echo ran >> " + out)) + "</EXECUTE_GROUP>"), 1);
  groups_->SetRunning(true);
  zem::os::ManualClock clock;
  // Declared after the clock, so the replacement ends before the clock is destroyed.
  zem::os::ScopedClockSource scoped(clock);
  ASSERT_EQ(groups_->ExecuteGroup("G"), S_OK);
  // Time must not be advanced before the thread sleeps: its 2000 ms would then count from the
  // later time and the pause would not end.
  ASSERT_TRUE(clock.WaitForSleepers(1));  // the first thread in its 2000 ms pause
  EXPECT_EQ(groups_->ThreadExistingFlag(), kGroupThreadMark);
  std::atomic<bool> stop{false};
  EXPECT_EQ(groups_->ExecuteCommandGroupThread("G", stop), 0);
  clock.AdvanceMs(2000);
  ASSERT_TRUE(WaitUntil([&] { return groups_->ThreadExistingFlag() == 0; }));
  EXPECT_EQ(ReadFile(out), "ran\n");
  EXPECT_EQ(TextsWith(log_.Take(), "break thread (thread 0x475250 is running).").size(), 1u);
}

// CLOSE picks processes by the path of their program. The application and the second child run
// from the root's copy and are both closed; the third runs from the build folder under the same
// file name and must survive.
TEST_F(GroupExecutorTest, CloseEndsEveryInstanceAndCopyAndStartWork) {
  root_.WriteFile("Disk/src.txt", "data");
  ASSERT_EQ(Load("<LOAD_APPLICATION>" + App("", "--class app") + "</LOAD_APPLICATION><EXECUTE_GROUP>" +
                 Group("G", std::string("<CLOSE_COMMAND><FILE>") + kFakeApp + "</FILE></CLOSE_COMMAND>"
                            "<COPY_COMMAND><SOURCE>\\Disk\\src.txt</SOURCE><DESTINATION>\\Disk\\dst.txt</DESTINATION></COPY_COMMAND>"
                            "<COPY_COMMAND><SOURCE>\\Disk\\src.txt</SOURCE><DESTINATION>\\Disk\\src.txt</DESTINATION></COPY_COMMAND>"
                            "<START_COMMAND><FILE>" + kFakeApp + "</FILE><PARAMETERS>--class again</PARAMETERS></START_COMMAND>") +
                 "</EXECUTE_GROUP>"),
            1);
  zem::test::ChildProcess second(Host("Disk/ZEM/Bin/fake_app").string(), {"--class", "second"});
  zem::test::ChildProcess elsewhere((zem::test::BinDir() / "fake_app").string(), {"--class", "elsewhere"});
  ASSERT_EQ(manager_.StartApplications(Apps()), 1);
  const std::uint32_t first = Apps()[0].processId;
  // WM_CLOSE goes to a window, so each process must have opened its own before the group runs.
  ASSERT_TRUE(WaitUntil([&] { return FindWindow("app") && FindWindow("second") && FindWindow("elsewhere"); }));
  std::atomic<bool> stop{false};
  // The count of 4 includes the copy of a file onto itself, which is refused and logged as an
  // error; a failing command neither stops the group nor lowers the count.
  EXPECT_EQ(groups_->ExecuteGroupCommands("G", stop), 4);
  // Exit code 0 means that the child left its own loop on WM_CLOSE.
  EXPECT_EQ(second.Wait(std::chrono::seconds(5)), 0);
  EXPECT_TRUE(elsewhere.Running());
  EXPECT_EQ(ReadFile(Host("Disk/dst.txt")), "data");
  EXPECT_EQ(ReadFile(Host("Disk/src.txt")), "data");  // a copy onto itself loses nothing
  EXPECT_NE(Apps()[0].processId, first);              // START gave the record its process
  const auto records = log_.Take();
  EXPECT_EQ(TextsWith(records, "closed by group (WM_CLOSE).").size(), 2u);
  EXPECT_EQ(TextsWith(records, "Can't copy file \\Disk\\src.txt.").size(), 1u);
}

// Needs the right to change user: without it the child ends with 90 and the wait for it fails.
TEST_F(GroupExecutorTest, CloseLeavesAnotherUsersProcessOfThePathAlone) {
  ASSERT_EQ(Load("<EXECUTE_GROUP>" + Group("G", std::string("<CLOSE_COMMAND><FILE>") + kFakeApp +
                                                "</FILE></CLOSE_COMMAND>") + "</EXECUTE_GROUP>"),
            1);
  // The other user runs a program of the same path that needs nothing of the build (whose
  // libraries it may not be allowed to read): a copy of the system's sleep.
  const std::string program = Host("Disk/ZEM/Bin/fake_app").string();
  std::filesystem::copy_file("/bin/sleep", program, std::filesystem::copy_options::overwrite_existing);
  // The other user must be able to pass through the temporary root to run the program.
  std::filesystem::permissions(root_.path(), std::filesystem::perms::all, std::filesystem::perm_options::add);
  zem::test::ChildProcess foreign([program] {
    // The group is changed first, because a process that has given up its privileged user id may
    // no longer change its group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 90;
    ::execl(program.c_str(), program.c_str(), "30", static_cast<char*>(nullptr));
    return 91;
  });
  // Until the user id has changed, the child still belongs to the test's own user and would not
  // show the case, so the wait looks for both the process id and the new user id.
  ASSERT_TRUE(WaitUntil([&] {
    std::vector<zem::os::ProcessEntry> all;
    zem::os::ListProcesses(all);
    for (auto& e : all) if (e.pid == foreign.pid() && e.uid == 65534) return true;
    return false;
  }));
  std::atomic<bool> stop{false};
  // The CLOSE command counts as executed even though it closed nothing.
  EXPECT_EQ(groups_->ExecuteGroupCommands("G", stop), 1);
  EXPECT_TRUE(foreign.Running());
}

// The shell sleeps in real time while the service's 5000 ms wait runs on the manual clock, so the
// service gives up long before the shell would end. The group must then end its shell child and
// free the flag.
TEST_F(GroupExecutorTest, TheServicesGiveUpEndsTheGroupsShellChild) {
  ASSERT_EQ(Load("<EXECUTE_GROUP>" + Group("G", Shell("sleep 100")) + "</EXECUTE_GROUP>"), 1);
  zem::os::ManualClock clock;
  zem::os::ScopedClockSource scoped(clock);
  WatchdogService::Options options;
  options.runner = groups_.get();
  options.stopWaitMs = 5000;
  WatchdogService service(status_, options);
  int result = -1;
  // The call blocks until the service gives up, so it runs on another thread while the driver
  // moves the clock. The result is read after the join, which makes the access free of a race.
  std::thread t([&] { result = service.WdtGroupExecute("G"); });
  {
    ClockDriver driver(clock);
    t.join();
  }
  EXPECT_EQ(result, 4);
  EXPECT_EQ(groups_->ThreadExistingFlag(), 0u);
  EXPECT_EQ(TextsWith(log_.Take(), "ended with its group.").size(), 1u);
}

TEST_F(GroupExecutorTest, RestartGivesTheApplicationANewProcessAndItsClientAgain) {
  ASSERT_EQ(Load("<LOAD_APPLICATION>" + App("<COOKIE>77</COOKIE><WDT_TIMEOUT>60000</WDT_TIMEOUT>", "--class r") +
                 "</LOAD_APPLICATION>"),
            1);
  ASSERT_EQ(manager_.StartApplications(Apps()), 1);
  const std::uint32_t first = Apps()[0].processId;
  ASSERT_TRUE(WaitUntil([&] { return static_cast<bool>(FindWindow("r")); }));
  // The cookie in the description is read as hexadecimal: the text 77 is client 0x77.
  watchdog_.Suspend(0x77);
  zem::os::ManualClock clock;
  zem::os::ScopedClockSource scoped(clock);
  std::atomic<bool> stop{false};
  {
    // The restart runs on the test's own thread and waits on the clock, so another thread has to
    // move the time.
    ClockDriver driver(clock);
    groups_->RestartApplicationThread(kFakeApp, stop);
  }
  EXPECT_NE(Apps()[0].processId, first);
  // A process id of 0 means that the application has no process, so being different from the first
  // id is not enough.
  EXPECT_NE(Apps()[0].processId, 0u);
  EXPECT_EQ(watchdog_.systemList().LiveCount(), 1u);
  EXPECT_EQ(groups_->ThreadExistingFlag(), 0u);
}

// The system down asks the threads to stop: a group waiting out its START delay and a
// restart start nothing the down's close would not see, and leave the flag free.
TEST_F(GroupExecutorTest, AStopRequestEndsAGroupAndARestartWithoutAStart) {
  ASSERT_EQ(Load("<LOAD_APPLICATION>" + App("", "--class r") + "</LOAD_APPLICATION><EXECUTE_GROUP>" +
                 Group("G", std::string("<START_COMMAND><FILE>") + kFakeApp +
                                "</FILE><PARAMETERS>--class late</PARAMETERS><START_DELAY>100</START_DELAY>"
                                "</START_COMMAND>") +
                 "</EXECUTE_GROUP>"),
            1);
  ASSERT_EQ(manager_.StartApplications(Apps()), 1);
  ASSERT_TRUE(WaitUntil([&] { return static_cast<bool>(FindWindow("r")); }));
  const std::uint32_t first = Apps()[0].processId;
  groups_->SetRunning(true);
  {
    zem::os::ManualClock clock;
    zem::os::ScopedClockSource scoped(clock);
    ASSERT_EQ(groups_->ExecuteGroup("G"), S_OK);
    ASSERT_TRUE(clock.WaitForSleepers(1));  // the 2000 ms pause
    clock.AdvanceMs(2000);
    ASSERT_TRUE(clock.WaitForSleepers(1));  // the 100 s START delay
    groups_->RequestStop();
    // Just 100 ms of the 100 s delay pass, so the group can end here by the stop request alone and
    // not because its delay ran out.
    clock.AdvanceMs(100);
    ASSERT_TRUE(WaitUntil([&] { return groups_->ThreadExistingFlag() == 0; }));
  }
  EXPECT_EQ(Apps()[0].processId, first);  // the START gave the record nothing
  EXPECT_FALSE(FindWindow("late"));
  std::atomic<bool> stop{false};
  groups_->RestartApplicationThread(kFakeApp, stop);  // no clock: every pause is cut short
  EXPECT_EQ(Apps()[0].processId, 0u);  // closed, not started again
  EXPECT_FALSE(FindWindow("r"));
  EXPECT_EQ(groups_->ThreadExistingFlag(), 0u);
  EXPECT_EQ(TextsWith(log_.Take(), "not started again, the supervisor stops its threads.").size(), 1u);
  EXPECT_EQ(groups_->ExecuteGroup("G"), E_FAIL);  // no new thread after the stop
}

TEST_F(GroupExecutorTest, RestartGivesUpWhileAnotherProcessHoldsTheMutex) {
  ASSERT_EQ(Load("<LOAD_APPLICATION>" + App("", "--class r") + "</LOAD_APPLICATION>"), 1);
  ASSERT_EQ(manager_.StartApplications(Apps()), 1);
  const std::uint32_t first = Apps()[0].processId;
  // The holder is a separate process, as the mutex is meant to keep processes apart. It keeps the
  // mutex for 30 seconds, far longer than the 300 ms the executor below will wait.
  zem::test::ChildProcess holder([] {
    zem::os::NamedMutex mutex(kRestartMutexName);
    mutex.Wait();
    ::sleep(30);
    return 0;
  });
  ASSERT_TRUE(WaitUntil([] {
    // A timeout at once proves that the holder has the mutex. If the probe gets it instead, it
    // must release it, or the holder could never take it.
    zem::os::NamedMutex probe(kRestartMutexName);
    if (probe.Wait(0) == zem::os::MutexWait::Timeout) return true;
    probe.Release();
    return false;
  }));
  std::atomic<bool> stop{false};
  // An executor of its own shortens the mutex wait, which runs in real time here. The application
  // keeps its process because the mutex is needed before anything is closed.
  GroupExecutor quick(manager_, description_, &care_, GroupSettings{.closeWaitMs = 20000, .restartMutexWaitMs = 300});
  quick.RestartApplicationThread(kFakeApp, stop);
  EXPECT_EQ(Apps()[0].processId, first);
  EXPECT_TRUE(Logged(log_.Take(), "Advertisement broken by another module.", 6));
}

// The manual clock stands still, so both snapshots fall into the same second and the second call
// must return an empty path instead of overwriting the first file.
TEST(ScreenSnapshotTest, HeadersAreTheBitmapsAndASecondFileOfTheSameSecondIsNotWritten) {
  zem::test::TempRoot root;
  zem::os::ManualClock clock;
  zem::os::ScopedClockSource scoped(clock);
  const auto path = SaveScreenSnapshot();
  ASSERT_FALSE(path.empty());
  // Headers of 14 and 40 bytes precede the pixels. A row takes 1024 * 3 = 3072 bytes, a multiple
  // of four, so no padding is added and the file has 2359350 bytes.
  EXPECT_EQ(std::filesystem::file_size(path), 54u + 1024u * 768u * 3u);
  const std::string bytes = ReadFile(path).substr(0, 54);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), SnapshotHeaders());
  EXPECT_EQ(SnapshotHeaders()[10], 54);
  // The width is stored with its low byte first: 0 and 4 give 4 * 256 = 1024.
  EXPECT_EQ(SnapshotHeaders()[18] | (SnapshotHeaders()[19] << 8), 1024);
  EXPECT_EQ(SnapshotHeaders()[28], 24);
  EXPECT_TRUE(SaveScreenSnapshot().empty());
}

TEST(CopyThreadTest, StatusWalksOneTwoThreeZero) {
  zem::test::TempRoot root;
  root.WriteFile("Disk/a.db", "rows");
  std::vector<std::uint16_t> seen;
  CopyThread copy([&] { return false; });
  copy.SetPaths("\\Disk\\a.db", "\\Disk\\b.db");
  // The status is the handshake between the caller and the thread. The caller stores 1 before the
  // start and expects it unchanged afterwards, then stores 2 and waits for 0, after which the
  // copied file can be read.
  copy.CopyStatus().store(1);
  ASSERT_EQ(copy.StartCopyThread(), kCopyThreadStarted);
  seen.push_back(copy.CopyStatus().load());
  copy.CopyStatus().store(2);
  ASSERT_TRUE(WaitUntil([&] { return copy.CopyStatus().load() == 0; }));
  EXPECT_EQ(seen.front(), 1);
  EXPECT_EQ(ReadFile(root.path() / "Disk/b.db"), "rows");
}

}  // namespace
}  // namespace zem::supervisor::test
