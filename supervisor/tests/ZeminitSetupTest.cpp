// The real zeminit applying init.xml in a temporary root: the demo's description laid
// out as `make run` lays it out, the log server and the real zem that it starts as
// applications running on the lists it wrote, and a failing step taking the system down.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/Registry.h"
#include "platform/os/RegistryStore.h"
#include "platform/os/WindowMessages.h"
#include "supervisor/tests/ConsoleRecords.h"
#include "supervisor/tests/DemoRootFixture.h"
#include "supervisor/tests/RootPrograms.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HostRoot.h"
#include "tests/support/LogCollector.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"

namespace {

using zem::os::Hive;
using zem::os::RegKey;

std::vector<std::string> ListValues(const char* key) {
  zem::os::CloseRegistryStore();
  RegKey k;
  std::vector<std::string> out;
  if (RegKey::Open(Hive::LocalMachine, key, k) != ERROR_SUCCESS) return out;
  for (const zem::os::RegValue& v : k.Values()) out.push_back(v.name + "=" + zem::os::DecodeString(v.data));
  return out;
}

bool KeyExists(Hive hive, const std::string& key) {
  zem::os::CloseRegistryStore();
  RegKey k;
  return RegKey::Open(hive, key, k) == ERROR_SUCCESS;
}

using ZeminitSetupTest = zem::supervisor::test::DemoRootFixture;

TEST_F(ZeminitSetupTest, TheDemoDescriptionBringsUpTheHostFromTheListsItWrote) {
  LayOutDemoRoot();
  db_->Exec("UPDATE tb_site SET sit_id = 'DEMO-0001  '");
  zem::test::PrepareHostStorage(*root_);
  zem::os::CloseRegistryStore();
  StartSupervisor();
  // The supervisor's records reach the test's queue, to which it is connected; those of
  // the applications reach the log server that it started, which writes them to the console.
  const zem::supervisor::test::ConsoleRecords console(ConsoleFile());
  const auto count = [&](const std::string& text) { return log_->Count(text) + console.Count(text); };
  const auto waitFor = [&](const std::string& text, std::chrono::seconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (count(text) == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return count(text) > 0;
  };
  ASSERT_TRUE(waitFor("System is running.", std::chrono::seconds(60))) << zem::test::ReadFile(console.file());
  for (const char* summary :
       {"Checked version for 4 file(s).", "0 system registry keys deleted", "Updated 6 key(s) in system registry.",
        "1 file(s) copied.", "1 driver(s) loaded", "15 COM server(s) registered.",
        "11 COM server(s) to run in System Registry.", "11 COM server(s) to close in System Registry.",
        "Version checked for database. 1 record(s).", " 1 global information(s) saved in system registry.",
        "4 processes was running."})
    EXPECT_EQ(count(summary), 1) << summary;
  EXPECT_EQ(log_->TextsStartingWith("Database updated. ").size(), 1u);
  // The two programs of the demo run; the two that are not built yet are skipped.
  for (const char* program : {"logkeeper", "zem"})
    EXPECT_EQ(log_->TextsStartingWith(std::string("Process \\Disk\\ZEM\\Bin\\") + program + " is running.").size(), 1u)
        << program;
  for (const char* skipped : {"ReportSvc", "dbguard"}) {
    const std::string line =
        std::string("Process \\Disk\\ZEM\\Bin\\") + skipped + " skipped in conditional load (Files).";
    EXPECT_EQ(log_->Count(line), 1) << line;
  }

  const std::vector<std::string> run = ListValues("Software\\Brevik\\Services\\Run");
  ASSERT_EQ(run.size(), 11u);
  EXPECT_EQ(run.front(), "1=EventUnit.EventManager:IEventManager");
  EXPECT_EQ(ListValues("Software\\Brevik\\Services\\Stop").front(), "1=Posgate.POS:IPOS");
  zem::os::CloseRegistryStore();
  RegKey key;
  std::string text;
  DWORD number = 0;
  ASSERT_EQ(RegKey::Open(Hive::LocalMachine, "Software\\Brevik\\pnethub", key), ERROR_SUCCESS);
  EXPECT_EQ(key.GetString("Address", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "127.77.0.1");
  EXPECT_EQ(key.GetDword("PeerPort", number), ERROR_SUCCESS);
  EXPECT_EQ(number, 3200u);
  ASSERT_EQ(RegKey::Open(Hive::LocalMachine, "Software\\Brevik", key), ERROR_SUCCESS);
  EXPECT_EQ(key.GetString("SiteId", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "DEMO-0001");
  ASSERT_EQ(RegKey::Open(Hive::LocalMachine, "Drivers\\BuiltIn\\Board", key), ERROR_SUCCESS);
  EXPECT_EQ(key.GetString("Dll", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "\\Disk\\ZEM\\Lib\\libzem_board.dll");
  EXPECT_EQ(zem::test::ReadFile(root_->path() / "Disk/ZEM/Tmp/init.xml"),
            zem::test::ReadFile(root_->path() / "Disk/ZEM/Init/init.xml"));
  for (const char* progId : {"EventUnit.EventManager", "Posgate.POS", "DataAccess.DAOKX"})
    EXPECT_TRUE(KeyExists(Hive::ClassesRoot, std::string(progId) + "\\CLSID")) << progId;

  // The host that the supervisor started reads those lists and starts each module.
  for (const std::string& value : run) {
    const std::string progId = value.substr(value.find('=') + 1, value.find(':') - value.find('=') - 1);
    EXPECT_TRUE(waitFor("Start(CMD_INIT) module " + progId + " ...", std::chrono::seconds(30))) << progId;
  }
  const std::filesystem::path host = root_->path() / "Disk/ZEM/Bin/zem";
  EXPECT_EQ(zem::supervisor::test::ProcessesOf(host).size(), 1u);

  // At system down the host ends in the second close round, the servers are unregistered
  // and the driver unloaded; the log server is left to the down (CLOSE N).
  StopSupervisor();
  EXPECT_EQ(count("15 COM servers unregistered."), 1);
  EXPECT_EQ(count("1 drivers unloaded"), 1);
  EXPECT_TRUE(zem::supervisor::test::ProcessesOf(host).empty());
  EXPECT_EQ(zem::supervisor::test::ProcessesOf(root_->path() / "Disk/ZEM/Bin/logkeeper").size(), 1u);
  EXPECT_FALSE(KeyExists(Hive::ClassesRoot, "EventUnit.EventManager\\CLSID"));
}

TEST_F(ZeminitSetupTest, AFailingStepTakesTheSystemDown) {
  root_->WriteFile("Disk/ZEM/Init/init.xml",
                   "<INIT_FILE>\n<GLOBAL><VERSION>1.0</VERSION><NAME>test</NAME><START_WITHOUT_UPS>Y</START_WITHOUT_UPS></GLOBAL>\n"
                   "<COPY_FILE><COPY><SOURCE>\\Disk\\missing.cfg</SOURCE><DESTINATION>\\Disk\\x.cfg</DESTINATION>"
                   "</COPY></COPY_FILE>\n"
                   "<LOAD_DRIVER><DRIVER><FILE>\\Disk\\x.dll</FILE><REG_KEY>Drivers\\X</REG_KEY></DRIVER></LOAD_DRIVER>\n"
                   "<RUN_COM><COM_MODULE>A.B:IB</COM_MODULE></RUN_COM>\n</INIT_FILE>\n");
  zem::os::MessageWindow probe("zeminit-setup-probe");
  StartSupervisor();
  ASSERT_TRUE(log_->WaitFor("Copy files error.", std::chrono::seconds(20)));
  EXPECT_EQ(log_->PriorityOf("Copy files error."), 2);
  const UINT info = RegisterWindowMessage("WM_SYSTEM_INFO");
  std::uint32_t code = 0;
  zem::os::WindowMessage m;
  while (code == 0 && probe.Receive(m, 15000))
    if (m.msg == info) code = static_cast<std::uint32_t>(m.lParam);
  EXPECT_EQ(code, 0xFFFFF0FCu);
  EXPECT_EQ(zeminit_->Wait(std::chrono::seconds(20)), 0);
  EXPECT_EQ(log_->Count("System is running."), 0);
  EXPECT_FALSE(KeyExists(Hive::LocalMachine, "Drivers\\X"));  // step 4 never ran
  EXPECT_TRUE(ListValues("Software\\Brevik\\Services\\Run").empty());  // step 6 never ran
  // A failed start has nothing to tear down: no unregistration, no unload of the driver
  // that was never loaded.
  EXPECT_FALSE(log_->WaitFor("Unload drivers error.", std::chrono::seconds(1)));
  EXPECT_EQ(log_->TextsStartingWith("Unload driver").size(), 0u);
  EXPECT_EQ(log_->Count("0 COM servers unregistered."), 0);
}

}  // namespace
