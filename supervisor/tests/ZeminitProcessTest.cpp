// The real zeminit in a temporary root: registration, the single instance, the start
// lines, messages from other processes, and the watchdog service as its clients meet it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "common/interfaces/Watchdog.h"
#include "platform/com/Activation.h"
#include "platform/com/Guid.h"
#include "platform/os/Registry.h"
#include "platform/os/RegistryStore.h"
#include "platform/os/WindowMessages.h"
#include "supervisor/StatusScreen.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCollector.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"

namespace {

using zem::test::ChildProcess;
using zem::test::RunProgram;
using zem::test::WaitUntil;

// Runs the real zeminit as a child process inside a temporary root and judges it from outside: by
// its log lines, status file, registry entries, window messages, COM interfaces and exit code. The
// fixture lays out the root, log collector, registered module and database before a test body
// runs. Start then launches the process and returns once it reports that it runs. Tests that start
// it finish through DownCode, which reads the broadcast code and waits for the exit. Their probe
// window must exist before the down is triggered, or the broadcast would be missed.
constexpr const char* kInitXml =
    "<INIT_FILE>\n"
    "<GLOBAL><VERSION>1.0</VERSION><NAME>test</NAME><START_WITHOUT_UPS>Y</START_WITHOUT_UPS></GLOBAL>\n"
    "<EXECUTE_GROUP><GROUP><GROUP_NAME>RESTART</GROUP_NAME><SNAPSHOT>N</SNAPSHOT>"
    "<SHELL_COMMAND><LINE>dir</LINE></SHELL_COMMAND></GROUP></EXECUTE_GROUP>\n"
    "</INIT_FILE>\n";

// Reads the file afresh on each call and splits each line at its first '=', so a value may itself
// contain '='. A file that does not exist yet gives an empty map, which lets Start poll with it.
std::map<std::string, std::string> StatusFields() {
  std::ifstream in(zem::supervisor::StatusScreen::StatusFile());
  std::map<std::string, std::string> fields;
  for (std::string line; std::getline(in, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

class ZeminitProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops any store this process still holds from an earlier root before the new one is made.
    zem::os::CloseRegistryStore();
    root_ = std::make_unique<zem::test::TempRoot>();
    root_->WriteFile("Disk/ZEM/Init/init.xml", kInitXml);
    log_ = std::make_unique<zem::test::LogCollector>();
    // A failed assertion here skips the test body but not TearDown, so later members can still be
    // null there.
    ASSERT_TRUE(log_->Ok());
    // The set-up saves the site identifier of the database's single tb_site row.
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess"}));
    zem::os::CloseRegistryStore();
    db_ = std::make_unique<zem::test::TestDatabase>(*root_);
  }
  void TearDown() override {
    // The child goes first because it works in the root, logs to the collector and uses the
    // database; the root goes last.
    if (zeminit_ && zeminit_->Running()) zeminit_->Stop();
    zeminit_.reset();
    db_.reset();
    log_.reset();
    zem::os::CloseRegistryStore();
    root_.reset();
  }
  // Call it before Start, so that the value is already in the registry when the process comes up.
  void SetDownWait(DWORD ms) {
    zem::os::RegKey key;
    zem::os::RegKey::Create(zem::os::Hive::LocalMachine, "Software\\Brevik\\ZEM\\Supervisor", key);
    key.SetDword("DownWaitMs", ms);
    zem::os::CloseRegistryStore();
  }
  void Start(const std::vector<std::string>& args = {}) {
    zeminit_ = std::make_unique<ChildProcess>("zeminit", args);
    // A failure here leaves only this helper; the calling test continues.
    ASSERT_TRUE(log_->WaitFor("System is running.", std::chrono::seconds(10)));
    // The log line alone is not enough, as the tests also read the status file. The code is
    // compared as text, leading zeros included, and a missing field reads as an empty string.
    ASSERT_TRUE(WaitUntil([] { return StatusFields()["code"] == "00000001"; }));
  }
  // Registering the same message name gives the same number in both processes, so no constant is
  // shared. Posting does not wait for handling; callers wait for a log line where order matters.
  bool Post(const char* message, LPARAM lParam) {
    const HWND window = FindWindow("zeminit");
    return window && PostMessage(window, RegisterWindowMessage(message), 0, lParam);
  }
  // Waits for the down broadcast and gives the WM_SYSTEM_INFO code; the process ends.
  std::uint32_t DownCode(zem::os::MessageWindow& probe) {
    const UINT info = RegisterWindowMessage("WM_SYSTEM_INFO");
    const UINT down = RegisterWindowMessage("ZEMDownMessage");
    std::uint32_t code = 0;
    bool sawDown = false;
    zem::os::WindowMessage m;
    // The 15 s limit applies to each message, not to the whole loop. Unrelated messages are passed
    // over, and the last information code before the down message wins; with none, the result is
    // 0.
    while (!sawDown && probe.Receive(m, 15000)) {
      if (m.msg == info) code = static_cast<std::uint32_t>(m.lParam);
      if (m.msg == down) sawDown = true;
    }
    EXPECT_TRUE(sawDown);
    EXPECT_EQ(zeminit_->Wait(std::chrono::seconds(15)), 0);
    return code;
  }

  std::unique_ptr<zem::test::TempRoot> root_;
  std::unique_ptr<zem::test::LogCollector> log_;
  std::unique_ptr<zem::test::TestDatabase> db_;
  std::unique_ptr<ChildProcess> zeminit_;
};

TEST_F(ZeminitProcessTest, RegServerInAnyCaseRegistersWithoutAWindow) {
  ASSERT_EQ(RunProgram("zeminit", {"-rEGsERVER"}, std::chrono::seconds(10)), 0);
  EXPECT_FALSE(FindWindow("zeminit"));
  EXPECT_EQ(log_->Count("------------------ START SYSTEM ------------------ "), 0);
  // Another process has written the registry, so the store is closed here to make the following
  // reads open it again.
  zem::os::CloseRegistryStore();
  const std::string appId = zem::com::GuidToString(APPID_ZEMINIT);
  zem::os::RegKey key;
  std::string value;
  ASSERT_EQ(zem::os::RegKey::Open(zem::os::Hive::ClassesRoot, "AppID\\ZEMINIT.EXE", key), ERROR_SUCCESS);
  key.GetString("AppID", value);
  EXPECT_EQ(value, appId);
  for (const char* progId : {"ZEMINIT.Watchdog", "ZEMINIT.ZemTime", "Zeminit.Update", "Zeminit.System",
                             "Zeminit.Hardware", "Zeminit.PowerSupply"}) {
    ASSERT_EQ(zem::os::RegKey::Open(zem::os::Hive::ClassesRoot, std::string(progId) + "\\CurVer", key), ERROR_SUCCESS)
        << progId;
    // The empty name addresses the key's default value.
    key.GetString("", value);
    EXPECT_EQ(value, std::string(progId) + ".1");
  }
  ASSERT_EQ(zem::os::RegKey::Open(zem::os::Hive::ClassesRoot,
                                  "CLSID\\" + zem::com::GuidToString(CLSID_Watchdog) + "\\LocalServer32", key),
            ERROR_SUCCESS);
  key.GetString("", value);
  // Only the file name is compared, since the directory depends on where the program was built.
  EXPECT_EQ(std::filesystem::path(value).filename(), "zeminit");
  zem::os::CloseRegistryStore();

  ASSERT_EQ(RunProgram("zeminit", {"/unregserver"}, std::chrono::seconds(10)), 0);
  zem::os::CloseRegistryStore();
  EXPECT_NE(zem::os::RegKey::Open(zem::os::Hive::ClassesRoot, "ZEMINIT.Watchdog", key), ERROR_SUCCESS);
  EXPECT_NE(zem::os::RegKey::Open(zem::os::Hive::ClassesRoot, "AppID\\ZEMINIT.EXE", key), ERROR_SUCCESS);
  zem::os::CloseRegistryStore();
}

TEST_F(ZeminitProcessTest, StartsOnceAndTakesMessagesFromOtherProcesses) {
  Start();
  for (const char* line : {"Start with SCH3114 WDT.", "WDT thread created.", "NMI disabled."})
    EXPECT_TRUE(log_->WaitFor(line)) << line;
  EXPECT_EQ(log_->PriorityOf("------------------ START SYSTEM ------------------ "), 6);
  EXPECT_EQ(log_->PriorityOf("NMI disabled."), 3);
  EXPECT_EQ(log_->Count("Alternative init XML file."), 0);
  auto fields = StatusFields();
  EXPECT_EQ(fields["version"].rfind("ver ", 0), 0u);
  // The simulated board's watchdog was set to 40 s.
  {
    std::ifstream ports(root_->path() / "board/ports", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(ports)), std::istreambuf_iterator<char>());
    // Guards the indexing below: offset 0x866 needs at least 2151 bytes.
    ASSERT_GT(bytes.size(), 0x866u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0x866]), 40);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0x865]) & 0x80, 0x80);
  }

  // The second instance also exits with 0, so the log line, not the exit code, shows why it left.
  ASSERT_EQ(RunProgram("zeminit", {}, std::chrono::seconds(10)), 0);  // a second instance leaves
  EXPECT_TRUE(log_->WaitFor("already running."));
  EXPECT_TRUE(zeminit_->Running());

  zem::os::MessageWindow probe("zeminit-test-probe");
  ASSERT_TRUE(Post("ZEMInitDownMessage", 0x1234));
  // Waiting here proves that the unknown command was handled and did not bring the system down
  // before the disk failure is broadcast.
  ASSERT_TRUE(log_->WaitFor("Received unrecognized command in _WM_ZEMINIT_CLOSE message"));
  ASSERT_GE(BroadcastMessage(RegisterWindowMessage("ZEM_DISK_FAILURE"), 0, 0), 1);
  ASSERT_TRUE(Post("ZEMInitDownMessage", 0x444F574E));  // a later DOWN does not replace it
  EXPECT_EQ(DownCode(probe), 0xFFFF1FFFu);
  EXPECT_TRUE(log_->WaitFor("Received message _WM_DISK_FAILURE"));
  EXPECT_TRUE(log_->WaitFor("WDT thread closed."));
  EXPECT_EQ(StatusFields()["picture"], "BFFFFF1FF");
  EXPECT_FALSE(FindWindow("zeminit"));
}

TEST_F(ZeminitProcessTest, AnAlternativeDescriptionAndTermination) {
  root_->WriteFile("Disk/other.xml", kInitXml);
  // With the standard description gone, the start can only succeed from the alternative one.
  std::filesystem::remove(root_->path() / "Disk/ZEM/Init/init.xml");
  // The quotes are part of the argument, and the path is relative to the temporary root:
  // \Disk\other.xml is the file written above.
  Start({"-fin:\"\\Disk\\other.xml\""});
  EXPECT_EQ(log_->Count("Alternative init XML file."), 1);
  zem::os::MessageWindow probe("zeminit-test-probe");
  zeminit_->Signal(SIGTERM);  // a down request by WM_CLOSE
  EXPECT_EQ(DownCode(probe), 0xE001u);
}

TEST_F(ZeminitProcessTest, TheWatchdogServiceAcrossProcesses) {
  SetDownWait(1000);
  Start();
  {
    zem::com::ComPtr<IWatchdog> watchdog;
    ASSERT_EQ(zem::com::CreateInstance(kWatchdogProgId, &watchdog), S_OK);
    EXPECT_EQ(watchdog->Resume(0x51, 60000), S_OK);
    // Repeats the registration of the same client; the count below shows that it is not announced
    // as new again.
    EXPECT_EQ(watchdog->Resume(0x51, 60000), S_OK);
    EXPECT_EQ(watchdog->Ping(0x51), S_OK);
    // The client number is logged in hexadecimal, the time-out in decimal.
    ASSERT_TRUE(log_->WaitFor("New WDT client: 51 with timeout 60000 ms"));
    EXPECT_EQ(watchdog->Suspend(0x51), S_OK);
    ASSERT_TRUE(log_->WaitFor("WDT client: 51 removed."));
    EXPECT_EQ(log_->Count("New WDT client: 51 with timeout 60000 ms"), 1);
    EXPECT_EQ(log_->TextsStartingWith("Resume called by process").size(), 1u);  // the writer rule, once

    zem::com::ComPtr<IVersionInfo> info;
    ASSERT_EQ(zem::com::CreateInstance(kWatchdogProgId, &info), S_OK);
    zem::com::Variant unused;
    EXPECT_EQ(info->GetFileVersionInfo(&unused), E_NOTIMPL);
    // The description defines only the group RESTART, so NOGROUP is refused.
    EXPECT_EQ(info->ProcWdtResume(0x52, 1000, zem::com::Bstr("NOGROUP")), E_INVALIDARG);
    EXPECT_EQ(info->ProcWdtResume(0x52, 60000, zem::com::Bstr("RESTART")), S_OK);
    ASSERT_TRUE(log_->WaitFor("New WDT client: 52 with timeout 60000 ms and group RESTART."));
    EXPECT_EQ(info->ProcWdtPing(0x52), S_OK);
    EXPECT_EQ(info->ProcWdtSuspend(0x52), S_OK);
  }

  // The real host as a client: stopped, it falls silent and the system goes down.
  ASSERT_TRUE(zem::test::RegisterModules(*root_, {"zem"}));
  // The argument 2 becomes the 2000 ms time-out in the log line below.
  ChildProcess host("zem", {"2"}, {"ZEM_HOST_EXIT_DELAY_MS=0"});
  ASSERT_TRUE(log_->WaitFor("New WDT client: 617070 with timeout 2000 ms", std::chrono::seconds(10)));
  zem::os::MessageWindow probe("zeminit-test-probe");
  // A stopped process stays alive but can neither ping nor withdraw its registration, so the
  // time-out must expire.
  host.Signal(SIGSTOP);
  ASSERT_TRUE(log_->WaitFor("Watchdog timeout for client 617070. System will be restart", std::chrono::seconds(10)));
  EXPECT_EQ(log_->PriorityOf("Watchdog timeout for client 617070. System will be restart"), 0);
  EXPECT_EQ(DownCode(probe), 0xFFFFEFFFu);
  // The host has to be continued before Stop, because a stopped process does not handle a
  // termination signal until it resumes.
  host.Signal(SIGCONT);
  host.Stop();
}

TEST_F(ZeminitProcessTest, AColdStartAndTheUpgradeComeBeforeTheSystemRuns) {
  zem::test::TestDatabase& db = *db_;
  // Marks the old database: this row must be gone after the cold start.
  db.Exec("INSERT INTO tb_utmp (utm_time) VALUES ('2000-01-01 00:00:00')");
  db.InstallTemplate();
  // The file is empty; its presence requests the cold start, and its removal is checked below.
  root_->WriteFile("Disk/Documents and Settings/RESET.SYS", "");
  // The file name carries the version it upgrades from: 357.sql is applied to version 357 and
  // leaves 358.
  root_->WriteFile("Disk/ZEM/Init/357.sql",
                   "UPDATE tb_version SET db_version = 358;\n"
                   "INSERT INTO tb_utmp (utm_time) VALUES ('2030-01-01 00:00:00');\n");
  Start();
  // Code 1 shows: the template, upgraded, is the database.
  EXPECT_EQ(db.Scalar("SELECT db_version FROM tb_version"), "358");
  // Joins the times of all rows, so a surviving 2000 row would show up beside the one from the
  // upgrade script.
  EXPECT_EQ(db.Scalar("SELECT group_concat(utm_time) FROM tb_utmp"), "2030-01-01 00:00:00");
  EXPECT_FALSE(std::filesystem::exists(root_->path() / "Disk/Documents and Settings/RESET.SYS"));
  EXPECT_EQ(log_->Count("Coldstart has been done"), 1);
  EXPECT_EQ(log_->Count("Updating database ver. 357 by file 357.sql."), 1);
  zem::os::MessageWindow probe("zeminit-test-probe");
  zeminit_->Signal(SIGTERM);
  EXPECT_EQ(DownCode(probe), 0xE001u);
}

}  // namespace
