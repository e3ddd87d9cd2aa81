// The real zeminit running its applications (fake_app) in a temporary root: killed ones
// come back (respawn, and the restart of every application when one under inspection
// ends), the two close rounds at a down request, and a group executed from another
// process with its caller logged.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/interfaces/Watchdog.h"
#include "platform/com/Activation.h"
#include "platform/os/Registry.h"
#include "platform/os/RegistryStore.h"
#include "platform/os/WindowMessages.h"
#include "supervisor/tests/RootPrograms.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCollector.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"

namespace {

using zem::test::ChildProcess;
using zem::test::WaitUntil;

// The ids that a fake_app wrote into its file ("started <pid>"), in order.
std::vector<pid_t> StartedIds(const std::filesystem::path& file) {
  // The application writes its messages into the same file, so other lines are passed over;
  // "started 4711" gives 4711. The number of ids is the number of starts so far, and the last one
  // is the newest process.
  std::vector<pid_t> ids;
  std::istringstream in(zem::test::ReadFile(file));
  for (std::string line; std::getline(in, line);)
    if (line.rfind("started ", 0) == 0) ids.push_back(static_cast<pid_t>(std::stol(line.substr(8))));
  return ids;
}

// Signal 0 delivers nothing and only checks that the process exists. A killed child that its
// parent has not yet waited for still counts as alive, so a false result also shows that it was
// reaped.
bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// Each test gets a root, a log collector, a database and a zeminit of its own, with three
// applications already started. The applications report through text files in the root, one per
// name.
class ZeminitApplicationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Closing the store before the root changes makes the next registry access open it afresh in
    // the new root. The later closes come after registry writes, ahead of the programs that read
    // them.
    zem::os::CloseRegistryStore();
    root_ = std::make_unique<zem::test::TempRoot>();
    root_->MakeDir("Disk/ZEM/Bin");
    // The copy inside the root gives these processes a path of their own, by which they are
    // counted and, at the end, cleaned up.
    std::filesystem::copy_file(zem::test::BinDir() / "fake_app", root_->path() / "Disk/ZEM/Bin/fake_app");
    root_->WriteFile("Disk/ZEM/Init/init.xml", InitXml());
    // The collector has to listen before zeminit starts, or the early records would be lost.
    log_ = std::make_unique<zem::test::LogCollector>();
    ASSERT_TRUE(log_->Ok());
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess"}));
    zem::os::CloseRegistryStore();
    db_ = std::make_unique<zem::test::TestDatabase>(*root_);
    zem::os::RegKey key;
    zem::os::RegKey::Create(zem::os::Hive::LocalMachine, "Software\\Brevik\\ZEM\\Supervisor", key);
    key.SetDword("DownWaitMs", 1000);
    zem::os::CloseRegistryStore();
    zeminit_ = std::make_unique<ChildProcess>("zeminit", std::vector<std::string>{});
    ASSERT_TRUE(log_->WaitFor("System is running.", std::chrono::seconds(20)));
    // The log line does not prove that the applications have written their start lines yet. The
    // tests take the last id of each file, which needs at least one entry.
    ASSERT_TRUE(WaitUntil([&] {
      return StartedIds(Out("host")).size() == 1 && StartedIds(Out("plain")).size() == 1 &&
             StartedIds(Out("respawned")).size() == 1;
    }));
  }
  void TearDown() override {
    // zeminit goes first: while it runs, it would start the applications again as soon as they
    // were ended below.
    if (zeminit_ && zeminit_->Running()) zeminit_->Stop();
    zeminit_.reset();
    if (root_) zem::supervisor::test::EndProcessesBelow(root_->path() / "Disk/ZEM/Bin");
    db_.reset();
    log_.reset();
    zem::os::CloseRegistryStore();
    root_.reset();
  }
  std::filesystem::path Out(const std::string& name) const { return root_->path() / (name + ".txt"); }
  // Builds one application entry without start delays. The name serves both as the window class
  // and as the name of the output file, so the files tell apart three processes of the same
  // program.
  std::string App(const std::string& name, const std::string& options, const std::string& inner) const {
    return "<APPLICATION><FILE>\\Disk\\ZEM\\Bin\\fake_app</FILE><PARAMETERS>--class " + name + " --out " +
           Out(name).string() + options + "</PARAMETERS><START_DELAY>0</START_DELAY>" +
           "<WAIT_AFTER_START>0</WAIT_AFTER_START>" + inner + "</APPLICATION>";
  }
  // A host-like application that ends on the down message, one under inspection that
  // ends on WM_CLOSE, one with respawn; a group whose shell line makes a file.
  std::string InitXml() const {
    return "<INIT_FILE>\n<GLOBAL><VERSION>1.0</VERSION><NAME>test</NAME><START_WITHOUT_UPS>Y</START_WITHOUT_UPS>"
           "</GLOBAL>\n<LOAD_APPLICATION>\n" +
           App("host", " --down-closes", "<WM_ZEM_DOWN>Y</WM_ZEM_DOWN><CLOSE_TIMEOUT>30</CLOSE_TIMEOUT>") +
           "\n<INSPECTION>" + App("plain", "", "<WM_ZEM_DOWN>N</WM_ZEM_DOWN>") + "</INSPECTION>\n<RESPAWN>" +
           App("respawned", "", "<WM_ZEM_DOWN>N</WM_ZEM_DOWN>") +
           "</RESPAWN>\n</LOAD_APPLICATION>\n"
           "<EXECUTE_GROUP><GROUP><GROUP_NAME>ECHO</GROUP_NAME><SNAPSHOT>N</SNAPSHOT><SHELL_COMMAND><LINE>touch " +
           (root_->path() / "shell.txt").string() + "</LINE></SHELL_COMMAND></GROUP></EXECUTE_GROUP>\n</INIT_FILE>\n";
  }
  // The number of a registered message is handed out at run time, so the expected line is built
  // from the name instead of a constant.
  static std::string DownMessageLine() { return "msg " + std::to_string(RegisterWindowMessage("ZEMDownMessage")) + " 0"; }

  std::unique_ptr<zem::test::TempRoot> root_;
  std::unique_ptr<zem::test::LogCollector> log_;
  std::unique_ptr<zem::test::TestDatabase> db_;
  std::unique_ptr<ChildProcess> zeminit_;
};

TEST_F(ZeminitApplicationsTest, KilledApplicationsComeBack) {
  // A respawned application killed 20 times runs again within 2 s each time.
  for (int kill = 1; kill <= 20; ++kill) {
    const pid_t pid = StartedIds(Out("respawned")).back();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // The first start is already in the file, so after kill number 3 it must hold four start
    // lines.
    ASSERT_TRUE(WaitUntil([&] { return StartedIds(Out("respawned")).size() == static_cast<std::size_t>(kill) + 1; },
                          std::chrono::seconds(2)))
        << "kill " << kill;
    EXPECT_TRUE(WaitUntil([&] { return !Alive(pid); }));
  }
  EXPECT_EQ(log_->Count("Respwan process \\Disk\\ZEM\\Bin\\fake_app."), 20);

  // The application under inspection killed: every application is closed and started
  // again within seconds, the host-like one by the down message, never terminated.
  for (int kill = 1; kill <= 3; ++kill) {
    const pid_t host = StartedIds(Out("host")).back();
    const pid_t plain = StartedIds(Out("plain")).back();
    ASSERT_EQ(::kill(plain, SIGKILL), 0);
    // The last argument is the number of times that the line must have appeared by now, so an
    // earlier restart cannot satisfy a later round.
    ASSERT_TRUE(log_->WaitFor("Applications restarted (3).", std::chrono::seconds(15), kill)) << "kill " << kill;
    EXPECT_EQ(log_->Count("Process \\Disk\\ZEM\\Bin\\fake_app does not exist. Restart system."), kill);
    // The respawned application is left out because its count differs: it enters this loop with 21
    // starts, one from the set-up and 20 from the kills.
    for (const char* name : {"host", "plain"})
      ASSERT_TRUE(WaitUntil([&] { return StartedIds(Out(name)).size() == static_cast<std::size_t>(kill) + 1; })) << name;
    EXPECT_TRUE(WaitUntil([&] { return !Alive(host); }));
  }
  const std::string hostMessages = zem::test::ReadFile(Out("host"));
  EXPECT_NE(hostMessages.find(DownMessageLine()), std::string::npos) << hostMessages;
  EXPECT_EQ(log_->TextsStartingWith("Close process \\Disk\\ZEM\\Bin\\fake_app by TerminateProcess()").size(), 0u);
  // Exactly three processes means that no old copy survived a restart and that none was started
  // twice.
  EXPECT_EQ(zem::supervisor::test::ProcessesOf(root_->path() / "Disk/ZEM/Bin/fake_app").size(), 3u);
  // A second such line would mean that zeminit itself had started over rather than only its
  // applications.
  EXPECT_EQ(log_->Count("System is running."), 1);
}

TEST_F(ZeminitApplicationsTest, ADownRequestClosesInTwoRounds) {
  const pid_t host = StartedIds(Out("host")).back();
  // SIGTERM is the down request here; zeminit must close everything and then exit with 0 by
  // itself.
  zeminit_->Signal(SIGTERM);
  EXPECT_EQ(zeminit_->Wait(std::chrono::seconds(30)), 0);
  // The first round leaves the application with WM_ZEM_DOWN alone: it ends on the down
  // broadcast; the others get WM_CLOSE. None is respawned or terminated.
  EXPECT_NE(zem::test::ReadFile(Out("plain")).find("msg 16 0"), std::string::npos);
  // 16 is WM_CLOSE, so this line shows that the application was asked to close and not just ended.
  EXPECT_NE(zem::test::ReadFile(Out("respawned")).find("msg 16 0"), std::string::npos);
  const std::string hostMessages = zem::test::ReadFile(Out("host"));
  EXPECT_NE(hostMessages.find(DownMessageLine()), std::string::npos) << hostMessages;
  EXPECT_EQ(hostMessages.find("msg 16 0"), std::string::npos) << hostMessages;
  EXPECT_FALSE(Alive(host));
  EXPECT_TRUE(zem::supervisor::test::ProcessesOf(root_->path() / "Disk/ZEM/Bin/fake_app").empty());
  EXPECT_EQ(log_->TextsStartingWith("Respwan process").size(), 0u);
  // Without a record of this kind, none of the applications had to be closed by force.
  EXPECT_EQ(log_->TextsStartingWith("Close process").size(), 0u);
}

TEST_F(ZeminitApplicationsTest, AGroupFromAnotherProcessLogsItsCaller) {
  zem::com::ComPtr<IVersionInfo> info;
  ASSERT_EQ(zem::com::CreateInstance(kWatchdogProgId, &info), S_OK);
  // Group names are compared exactly, so the lower-case spelling is an invalid argument.
  EXPECT_EQ(info->ExecuteGroup(zem::com::Bstr("echo")), E_INVALIDARG);
  EXPECT_EQ(info->ExecuteGroup(zem::com::Bstr("ECHO")), S_OK);
  ASSERT_TRUE(log_->WaitFor("Group ECHO is executing by COM interface"));
  const std::vector<std::string> callers = log_->TextsStartingWith("ExecuteGroup called by process ");
  // Two calls were made but one caller is logged: the refused name leaves no such record.
  ASSERT_EQ(callers.size(), 1u);
  EXPECT_EQ(callers[0].rfind("ExecuteGroup called by process " + std::to_string(::getpid()) + " (", 0), 0u)
      << callers[0];
  // The shell command runs apart from the call that asked for it, so the file may appear some time
  // after S_OK.
  EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(root_->path() / "shell.txt"); }, std::chrono::seconds(10)));
}

}  // namespace
