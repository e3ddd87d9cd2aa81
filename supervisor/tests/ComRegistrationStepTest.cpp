// The registration step with real peers: the probe program of these tests under the
// names that choose its answer, the example module library, a library without the
// entry points and a file that is no library.
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/Activation.h"
#include "platform/com/Unknown.h"
#include "platform/os/Clock.h"
#include "supervisor/HardwareWatchdog.h"
#include "supervisor/SetupSteps.h"
#include "supervisor/tests/DatabaseFixture.h"
#include "supervisor/tests/SetupFixture.h"
#include "tests/support/ChildProcess.h"

namespace zem::supervisor::test {
namespace {

using zem::os::Hive;

// Lays out programs and libraries below the fixture's root, so that a test can name them by device
// paths such as \Disk\ZEM\Bin\probe. The tests call RegisterComServers through care_ and then
// compare its result, the log, the messages shown and the registry.
class ComRegistrationStepTest : public SetupFixture {
 protected:
  void SetUp() override {
    SetupFixture::SetUp();
    Place("Disk/ZEM/Bin/probe", zem::test::BinDir() / "supervisor_com_server_probe");
    Place("Disk/ZEM/Bin/probe-hangs", zem::test::BinDir() / "supervisor_com_server_probe");
    Place("Disk/ZEM/Bin/probe-fails", zem::test::BinDir() / "supervisor_com_server_probe");
    // Placed as .so while the tests ask for ExampleUnit.dll, so they also cover the change of the
    // file extension.
    Place("Disk/ZEM/Lib/ExampleUnit.so", zem::test::LibDir() / "ExampleUnit.so");
    // A library that loads but lacks the registration functions, unlike Broken.so below, which
    // cannot be loaded.
    Place("Disk/ZEM/Lib/NoServer.so", zem::test::LibDir() / "libzem_os.so");
    Place("Disk/ZEM/Lib/Refusing.so", zem::test::LibDir() / "supervisor_failing_registration.so");
    root_->WriteFile("Disk/ZEM/Lib/Broken.so", "not a library");
    // Links out of the root, to a program and a library that would register.
    std::filesystem::create_symlink(zem::test::BinDir() / "supervisor_com_server_probe",
                                    root_->path() / "Disk/ZEM/Bin/linked-probe");
    std::filesystem::create_symlink(zem::test::LibDir() / "ExampleUnit.so", root_->path() / "Disk/ZEM/Lib/Linked.so");
    // Here the directory is the link and the library inside it is a plain file, so looking at the
    // last part of the path alone would not notice that it leads outside.
    std::filesystem::create_symlink(zem::test::LibDir(), root_->path() / "Disk/ZEM/BuildLib");
  }
  // The build's file copied below the root: the step runs only what lies inside it.
  void Place(const std::string& relative, const std::filesystem::path& built) {
    const std::filesystem::path file = root_->path() / relative;
    std::filesystem::create_directories(file.parent_path());
    // Throws when the target exists, so each name can be placed only once in a test.
    std::filesystem::copy_file(built, file);
  }
  // Tests the registration by its use: the ProgID must resolve and the class must give an object.
  // Releasing it at once leaves no reference behind for the unregistration that follows.
  static bool ExampleCounterCreates() {
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID("ExampleUnit.Counter", &clsid))) return false;
    IUnknown* object = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&object))))
      return false;
    object->Release();
    return true;
  }
};

TEST_F(ComRegistrationStepTest, DllNamesAreTheirLastFourCharactersInAnyCase) {
  // Four characters are enough, so ".dll" alone is a library name, while "dll" is one short and
  // "app.dll.exe" ends in ".exe".
  for (const char* dll : {"App.DLL", "app.dll", ".dll", "\\Disk\\ZEM\\Lib\\x.Dll"}) EXPECT_TRUE(IsDllName(dll)) << dll;
  for (const char* exe : {"app.exe", "dll", "", "app.dll.exe", "dll."}) EXPECT_FALSE(IsDllName(exe)) << exe;
}

TEST_F(ComRegistrationStepTest, ProgramsAndLibrariesRegisterAndUnregister) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  care_.sleep = [](std::uint32_t ms) { zem::os::SleepMs(ms); };  // the program gets real time to end
  const std::vector<std::string> files = {"\\Disk\\ZEM\\Bin\\probe", "\\Disk\\ZEM\\Lib\\ExampleUnit.dll"};
  // A step that gets through returns the number of files, 2 here; one that stops returns an error
  // code instead.
  EXPECT_EQ(RegisterComServers(care_, files, true), 2);
  // The key holds the path of the program that wrote it, which shows that the copy below the root
  // was run.
  EXPECT_EQ(Value(Hive::ClassesRoot, "SetupProbe.Server", "Program"), (root_->path() / "Disk/ZEM/Bin/probe").string());
  EXPECT_TRUE(ExampleCounterCreates());
  EXPECT_EQ(ShownCodes(), (std::vector<MessageCode>{kShowRegisterCom, kShowRegisterCom}));
  EXPECT_EQ(show_.shown[1].text1, "\\Disk\\ZEM\\Lib\\ExampleUnit.dll");
  const auto records = log_.Take();
  EXPECT_TRUE(Logged(records, "Register Server from \\Disk\\ZEM\\Bin\\probe", 6));
  // No watchdog object: each file says so.
  EXPECT_EQ(TextsWith(records, "Called un-created WDT object WDTPING().").size(), 2u);

  // The same files with false as the last argument must undo what the first half checked.
  EXPECT_EQ(RegisterComServers(care_, files, false), 2);
  EXPECT_FALSE(KeyExists("SetupProbe.Server", Hive::ClassesRoot));
  EXPECT_FALSE(ExampleCounterCreates());
  EXPECT_TRUE(Logged(log_.Take(), "Unregister Server from \\Disk\\ZEM\\Lib\\ExampleUnit.dll", 6));
  EXPECT_EQ(show_.shown.back().code, kShowUnregisterCom);
  CoUninitialize();
}

TEST_F(ComRegistrationStepTest, EachFileIsPingedForOnTheWatchdog) {
  auto driver = std::make_unique<RecordingWdtDriver>();
  // Taken before the move, since the selector then owns the driver; the pointer is good as long as
  // wdt lives.
  RecordingWdtDriver* calls = driver.get();
  CWdtSelector wdt(CWdtSelector::kSch3114, std::move(driver));
  care_.wdt = &wdt;
  care_.sleep = [](std::uint32_t ms) { zem::os::SleepMs(ms); };
  EXPECT_EQ(RegisterComServers(care_, {"\\Disk\\ZEM\\Bin\\probe", "\\Disk\\ZEM\\Bin\\probe"}, true), 2);
  // One ping for each file and none for the polls while a program runs, otherwise the list would
  // be longer than two.
  EXPECT_EQ(calls->Calls(), (std::vector<std::string>{"P", "P"}));
}

TEST_F(ComRegistrationStepTest, AProgramThatKeepsRunningTimesOutAfterAHundredPolls) {
  // care_.sleep stays as the fixture set it, so the waits are added up in slept_. The good probe
  // comes second to show that a time-out stops the step before it.
  EXPECT_EQ(RegisterComServers(care_, {"\\Disk\\ZEM\\Bin\\probe-hangs", "\\Disk\\ZEM\\Bin\\probe"}, true),
            kErrComProgram);
  // The step leaves it running; it tells its pid, and the test ends it.
  const std::filesystem::path pidFile = root_->path() / "run/probe-hangs.pid";
  // The program writes this file in its own time, perhaps after the step has already given up on
  // it.
  ASSERT_TRUE(zem::test::WaitUntil([&] { return std::filesystem::exists(pidFile); }));
  const pid_t probe = static_cast<pid_t>(std::stol(zem::test::ReadFile(pidFile)));
  // Guards the kill below: 0 would signal the test's own process group, -1 every process it may
  // signal, and 1 is the init process.
  ASSERT_GT(probe, 1);
  EXPECT_EQ(::kill(probe, SIGKILL), 0);
  // 100 polls of 100 ms each, 10000 ms in all.
  EXPECT_EQ(slept_, 100u * 100u);
  EXPECT_FALSE(KeyExists("SetupProbe.Server", Hive::ClassesRoot));
  EXPECT_TRUE(Logged(log_.Take(), "Register executable COM server \\Disk\\ZEM\\Bin\\probe-hangs timeout. Error fffffc4f", 3));
  EXPECT_EQ(show_.shown.back().code, kErrComProgram);
  EXPECT_EQ(show_.shown.back().text1, "\\Disk\\ZEM\\Bin\\probe-hangs");
}

TEST_F(ComRegistrationStepTest, AFailedExitCodeIsLoggedAndTheStepGoesOn) {
  care_.sleep = [](std::uint32_t ms) { zem::os::SleepMs(ms); };
  // Unlike a time-out, a bad exit code does not stop the step: the failed file still counts
  // towards the 2, and the key checked next comes from the second program.
  EXPECT_EQ(RegisterComServers(care_, {"\\Disk\\ZEM\\Bin\\probe-fails", "\\Disk\\ZEM\\Bin\\probe"}, true), 2);
  EXPECT_TRUE(KeyExists("SetupProbe.Server", Hive::ClassesRoot));
  EXPECT_TRUE(
      Logged(log_.Take(), "Register executable COM server \\Disk\\ZEM\\Bin\\probe-fails failed. Exit code 3", 3));
}

TEST_F(ComRegistrationStepTest, AFailingEntryPointIsOnlyLogged) {
  care_.sleep = [](std::uint32_t ms) { zem::os::SleepMs(ms); };
  EXPECT_EQ(RegisterComServers(care_, {"\\Disk\\ZEM\\Lib\\Refusing.dll", "\\Disk\\ZEM\\Bin\\probe"}, true), 2);
  EXPECT_TRUE(KeyExists("SetupProbe.Server", Hive::ClassesRoot));
  // 0x80004005 is E_FAIL as the library returned it. The blank at the end belongs to the logged
  // text, and Logged compares whole texts.
  EXPECT_TRUE(Logged(log_.Take(),
                     "COM Server \\Disk\\ZEM\\Lib\\Refusing.dll error in procedure DllRegisterServer(). Error 0x80004005 ",
                     3));
  EXPECT_EQ(ShownCodes(), (std::vector<MessageCode>{kShowRegisterCom, kShowRegisterCom}));
}

TEST_F(ComRegistrationStepTest, FilesThatCannotServeStopTheStep) {
  // Each row names a file, the code the step returns and its log line. A program that is absent or
  // lies outside the root gives error 2, file not found. A library that is broken or absent gives
  // 0x7e, module not found, while one reached through a link out of the root gives 0x2.
  const struct {
    const char* file;
    int code;
    std::string line;
  } cases[] = {
      {"\\Disk\\ZEM\\Bin\\absent", kErrComProgram, "Register COM server from \\Disk\\ZEM\\Bin\\absent error 2"},
      {"\\Disk\\..\\..\\bin\\true", kErrComProgram, "Register COM server from \\Disk\\..\\..\\bin\\true error 2"},
      {"\\Disk\\ZEM\\Lib\\NoServer.dll", kErrComNoEntry, "No COM server at file \\Disk\\ZEM\\Lib\\NoServer.dll"},
      {"\\Disk\\ZEM\\Lib\\Broken.dll", kErrComLibraryLoad, "DLL \\Disk\\ZEM\\Lib\\Broken.dll loading error. Error 0x7e"},
      {"\\Disk\\ZEM\\Lib\\Absent.dll", kErrComLibraryLoad, "DLL \\Disk\\ZEM\\Lib\\Absent.dll loading error. Error 0x7e"},
      {"\\Disk\\ZEM\\Bin\\linked-probe", kErrComProgram,
       "Register COM server from \\Disk\\ZEM\\Bin\\linked-probe error 2"},
      {"\\Disk\\ZEM\\Lib\\Linked.dll", kErrComLibraryLoad, "DLL \\Disk\\ZEM\\Lib\\Linked.dll loading error. Error 0x2"},
      {"\\Disk\\ZEM\\BuildLib\\ExampleUnit.dll", kErrComLibraryLoad,
       "DLL \\Disk\\ZEM\\BuildLib\\ExampleUnit.dll loading error. Error 0x2"},
  };
  for (const auto& c : cases) {
    // Shown messages pile up over the rows, and the check below expects just the two of this row.
    show_.shown.clear();
    // The good probe follows the bad file in each row, so a step that wrongly went on would leave
    // the key that is looked for after the loop.
    EXPECT_EQ(RegisterComServers(care_, {c.file, "\\Disk\\ZEM\\Bin\\probe"}, true), c.code) << c.file;
    EXPECT_TRUE(Logged(log_.Take(), c.line, 3)) << c.line;
    EXPECT_EQ(ShownCodes(), (std::vector<MessageCode>{kShowRegisterCom, c.code})) << c.file;
  }
  EXPECT_FALSE(KeyExists("SetupProbe.Server", Hive::ClassesRoot));
  CLSID clsid{};
  // The two linked rows point at a library that would register if it were loaded, so the missing
  // ProgID shows that neither was.
  EXPECT_TRUE(FAILED(CLSIDFromProgID("ExampleUnit.Counter", &clsid)));
}

}  // namespace
}  // namespace zem::supervisor::test
