// The copy and driver steps on the files and registry store of a temporary root.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/devices/DeviceActivation.h"
#include "supervisor/SetupSteps.h"
#include "supervisor/tests/SetupFixture.h"

namespace zem::supervisor::test {
namespace {

using zem::test::ReadFile;

// The copy tests need nothing beyond SetupFixture; the driver tests below derive from it
// separately, because they add a library file to the root.
class FileAndDriverStepsTest : public SetupFixture {};

// Source and destination are one file here. A copy that first deleted its destination would lose
// the contents, so the step has to count this case as done, leave the file alone and still write
// the setting due after the copy.
TEST_F(FileAndDriverStepsTest, ACopyOntoItselfKeepsTheFile) {
  root_->WriteFile("Disk/ZEM/Etc/app.cfg", "kept");
  // The last field of a setting picks its moment: 0 is written before the copy, 1 after it.
  const std::vector<CopyEntry> copies = {
      {"\\Disk\\ZEM\\Etc\\app.cfg", "\\Disk\\ZEM\\Etc\\app.cfg", {{"Software\\Copy", "S", "After", "a", 1}}}};
  EXPECT_EQ(CopyFiles(care_, copies), 1);
  EXPECT_EQ(ReadFile(root_->path() / "Disk/ZEM/Etc/app.cfg"), "kept");
  EXPECT_EQ(ValueNames("Software\\Copy"), (std::vector<std::string>{"After"}));
}

TEST_F(FileAndDriverStepsTest, CopiesOverwriteWithSettingsBeforeAndAfter) {
  root_->WriteFile("Disk/ZEM/Init/new.cfg", "new");
  root_->WriteFile("Disk/ZEM/Init/fresh.cfg", "fresh");
  root_->WriteFile("Disk/ZEM/Etc/app.cfg", "old");
  const std::vector<CopyEntry> copies = {
      {"\\Disk\\ZEM\\Init\\new.cfg",
       "\\Disk\\ZEM\\Etc\\app.cfg",
       {{"Software\\Copy", "S", "Before", "b", 0}, {"Software\\Copy", "S", "After", "a", 1}}},
      {"\\Disk\\ZEM\\Init\\fresh.cfg", "\\Disk\\ZEM\\Etc\\fresh.cfg", {}},
  };
  EXPECT_EQ(CopyFiles(care_, copies), 2);
  EXPECT_EQ(ReadFile(root_->path() / "Disk/ZEM/Etc/app.cfg"), "new");
  EXPECT_EQ(ReadFile(root_->path() / "Disk/ZEM/Etc/fresh.cfg"), "fresh");
  // The names are expected in the order of writing; an alphabetical list would put After first.
  EXPECT_EQ(ValueNames("Software\\Copy"), (std::vector<std::string>{"Before", "After"}));
  const auto records = log_.Take();
  // Two copies give one delete record, because fresh.cfg had no older file in its place.
  EXPECT_EQ(TextsWith(records, "before copy."), (std::vector<std::string>{"Delete file \\Disk\\ZEM\\Etc\\app.cfg before copy."}));
  EXPECT_EQ(ShownCodes(), (std::vector<MessageCode>{kShowCopyFile, kShowCopyFile}));
  EXPECT_EQ(show_.shown[0].text1, "\\Disk\\ZEM\\Init\\new.cfg");
}

// Each pass puts a bad entry ahead of a good one. The step must return the error code instead of a
// count, skip the bad entry's "after" setting and never reach the good entry, which the two checks
// behind the loop confirm.
TEST_F(FileAndDriverStepsTest, AMissingSourceOrAPathOutsideTheRootStopsTheCopies) {
  root_->WriteFile("Disk/ZEM/Init/a.cfg", "a");
  const struct {
    const char* source;
    const char* destination;
  } failing[] = {
      {"\\Disk\\ZEM\\Init\\missing.cfg", "\\Disk\\ZEM\\Etc\\x.cfg"},
      {"\\Disk\\..\\..\\etc\\hostname", "\\Disk\\ZEM\\Etc\\x.cfg"},
      {"\\Disk\\ZEM\\Init\\a.cfg", "\\Disk\\..\\..\\x.cfg"},
  };
  for (const auto& f : failing) {
    // The recorder keeps its messages between calls, so it is emptied for each pass; the count of
    // two below would not hold otherwise.
    show_.shown.clear();
    const std::vector<CopyEntry> copies = {{f.source, f.destination, {{"Software\\Copy", "S", "After", "a", 1}}},
                                           {"\\Disk\\ZEM\\Init\\a.cfg", "\\Disk\\ZEM\\Etc\\a.cfg", {}}};
    EXPECT_EQ(CopyFiles(care_, copies), kErrCopyFile) << f.source;
    // The code is a negative 32-bit number in hex: fffffcef is -785. A missing source and a path
    // that climbs out of the root give the same code.
    EXPECT_TRUE(Logged(log_.Take(), std::string("Can't copy file ") + f.source + ". Error fffffcef", 3)) << f.source;
    // An assertion that ends the test, as the next lines index the second message.
    ASSERT_EQ(show_.shown.size(), 2u);
    EXPECT_EQ(show_.shown[1].code, kErrCopyFile);
    EXPECT_EQ(show_.shown[1].text1, f.source);
  }
  EXPECT_FALSE(std::filesystem::exists(root_->path() / "Disk/ZEM/Etc/a.cfg"));
  EXPECT_FALSE(KeyExists("Software\\Copy"));
}

// A link below the root leads nowhere outside it: neither a source read through it nor a
// copy written through it.
TEST_F(FileAndDriverStepsTest, LinksOutOfTheRootAreRefusedBothWays) {
  // The folder is a sibling whose name starts with the root's full path, so a check that merely
  // compared string prefixes would take it for a place inside the root.
  const std::filesystem::path outside = root_->path().string() + "-outside";
  std::filesystem::create_directories(outside);
  { std::ofstream(outside / "secret.cfg") << "secret"; }
  root_->WriteFile("Disk/ZEM/Init/a.cfg", "a");
  root_->MakeDir("Disk/ZEM/Etc");
  // Two kinds of link are needed: one that is the file itself, and one that is a folder in the
  // middle of a path. The cases read through both, and write through the folder link to a new name
  // and to an existing file.
  std::filesystem::create_symlink(outside / "secret.cfg", root_->path() / "Disk/ZEM/Init/linked.cfg");
  std::filesystem::create_symlink(outside, root_->path() / "Disk/ZEM/Out");
  const struct {
    const char* source;
    const char* destination;
  } failing[] = {
      {"\\Disk\\ZEM\\Init\\linked.cfg", "\\Disk\\ZEM\\Etc\\x.cfg"},
      {"\\Disk\\ZEM\\Out\\secret.cfg", "\\Disk\\ZEM\\Etc\\x.cfg"},
      {"\\Disk\\ZEM\\Init\\a.cfg", "\\Disk\\ZEM\\Out\\a.cfg"},
      {"\\Disk\\ZEM\\Init\\a.cfg", "\\Disk\\ZEM\\Out\\secret.cfg"},
  };
  for (const auto& f : failing) {
    EXPECT_EQ(CopyFiles(care_, {{f.source, f.destination, {}}}), kErrCopyFile) << f.source << " " << f.destination;
    EXPECT_TRUE(Logged(log_.Take(), std::string("Can't copy file ") + f.source + ". Error fffffcef", 3)) << f.source;
  }
  EXPECT_FALSE(std::filesystem::exists(root_->path() / "Disk/ZEM/Etc/x.cfg"));
  EXPECT_FALSE(std::filesystem::exists(outside / "a.cfg"));
  // The delete that precedes an overwriting copy must not reach through the link either, so the
  // outside file has to keep its contents.
  EXPECT_EQ(ReadFile(outside / "secret.cfg"), "secret");
  // A link that stays below the root is followed.
  std::filesystem::create_symlink(root_->path() / "Disk/ZEM/Etc", root_->path() / "Disk/ZEM/Inside");
  // The copy is addressed to Inside and must arrive in Etc, which shows that the refusal depends
  // on where a link ends and not on its being a link.
  EXPECT_EQ(CopyFiles(care_, {{"\\Disk\\ZEM\\Init\\a.cfg", "\\Disk\\ZEM\\Inside\\a.cfg", {}}}), 1);
  EXPECT_EQ(ReadFile(root_->path() / "Disk/ZEM/Etc/a.cfg"), "a");
  // The folder lies beside the root and not below it, so the test removes it itself.
  std::filesystem::remove_all(outside);
}

class DriverStepsTest : public SetupFixture {
 protected:
  // This override replaces the base's set-up, so it has to call it before writing below the root.
  // The library is an empty file named gpio.so, while the entries name gpio.dll; the activations
  // below succeed with that.
  void SetUp() override {
    SetupFixture::SetUp();
    root_->WriteFile("Disk/ZEM/Lib/gpio.so", "");
  }
};

// One driver has just a file and a key, the other has each field set, so the value names show
// which fields were written. The second key carries the hive's name in front, and the values are
// still found under the key without it.
TEST_F(DriverStepsTest, DriverFieldsAreWrittenOnlyWhenGivenBeforeActivation) {
  std::vector<DriverEntry> drivers(2);
  drivers[0].file = "\\Disk\\ZEM\\Lib\\gpio.dll";
  drivers[0].regKey = "Drivers\\BuiltIn\\Bare";
  drivers[1].file = "\\Disk\\ZEM\\Lib\\gpio.dll";
  drivers[1].regKey = "HKEY_LOCAL_MACHINE\\Drivers\\BuiltIn\\Full";
  drivers[1].prefix = "GIO";
  drivers[1].index = "2";
  // The trailing letter checks the conversion: "30x" is stored as 30.
  drivers[1].order = "30x";
  drivers[1].keys = {{"Drivers\\BuiltIn\\Full", "D", "Irq", "5", 0}, {"Drivers\\BuiltIn\\Full", "S", "Later", "l", 1}};
  EXPECT_EQ(LoadDrivers(care_, drivers), 2);
  EXPECT_EQ(ValueNames("Drivers\\BuiltIn\\Bare"), (std::vector<std::string>{"Dll"}));
  // Irq has moment 0 and is written with the driver's own values; Later has moment 1 and is not
  // among them after loading.
  EXPECT_EQ(ValueNames("Drivers\\BuiltIn\\Full"), (std::vector<std::string>{"Dll", "Prefix", "Index", "Order", "Irq"}));
  EXPECT_EQ(Value("Drivers\\BuiltIn\\Full", "Order"), "30");
  EXPECT_EQ(Value("Drivers\\BuiltIn\\Full", "Prefix"), "GIO");
  EXPECT_NE(drivers[0].driverHandle, 0u);
  // Both entries name the same library, yet each activation gets a handle of its own.
  EXPECT_NE(drivers[1].driverHandle, drivers[0].driverHandle);
  EXPECT_EQ(zem::devices::ActiveDeviceKey(drivers[1].driverHandle), "Drivers\\BuiltIn\\Full");
  EXPECT_EQ(ShownCodes(), (std::vector<MessageCode>{kShowLoadDriver, kShowLoadDriver}));

  // Unloading sets the handle in the entry to 0, so the old value is kept here to ask afterwards
  // whether the device is really gone.
  const std::uintptr_t first = drivers[0].driverHandle;
  EXPECT_EQ(UnloadDrivers(care_, drivers), 2);
  EXPECT_EQ(drivers[0].driverHandle, 0u);
  EXPECT_EQ(drivers[1].driverHandle, 0u);
  EXPECT_EQ(zem::devices::ActiveDeviceKey(first), "");
}

// The entry in the middle cannot be activated. Loading stops there with an error code although the
// first driver is active, and unloading walks the list forwards and stops at the same entry,
// because its handle is 0.
TEST_F(DriverStepsTest, ADriverWithoutItsLibraryFailsAndUnloadingStopsAtIt) {
  std::vector<DriverEntry> drivers(3);
  drivers[0].file = "\\Disk\\ZEM\\Lib\\gpio.dll";
  drivers[0].regKey = "Drivers\\BuiltIn\\One";
  drivers[1].regKey = "Drivers\\BuiltIn\\NoFile";  // empty FILE: no "Dll" value
  drivers[1].prefix = "NOF";
  drivers[2].file = "\\Disk\\ZEM\\Lib\\gpio.dll";
  drivers[2].regKey = "Drivers\\BuiltIn\\Three";
  EXPECT_EQ(LoadDrivers(care_, drivers), kErrDriverLoad);
  // Prefix is there because the fields are written before the activation is tried; a failed load
  // leaves them in the registry.
  EXPECT_EQ(ValueNames("Drivers\\BuiltIn\\NoFile"), (std::vector<std::string>{"Prefix"}));
  EXPECT_FALSE(KeyExists("Drivers\\BuiltIn\\Three"));
  // The two spaces are intended: the empty file name stands between them. The message shown to the
  // user carries the registry key instead, which still identifies the driver.
  EXPECT_TRUE(Logged(log_.Take(), "Activate driver  error. Error fffffccf", 3));
  EXPECT_EQ(show_.shown.back().code, kErrDriverLoad);
  EXPECT_EQ(show_.shown.back().text1, "Drivers\\BuiltIn\\NoFile");

  // The third was never reached; load it by hand to see that it stays loaded.
  drivers[2].driverHandle = zem::devices::ActivateDeviceByKey(zem::os::Hive::LocalMachine, "Drivers\\BuiltIn\\One");
  // The handle comes from key One, as key Three was never created. The first entry's unload must
  // not end this second activation of the same key.
  ASSERT_NE(drivers[2].driverHandle, 0u);
  EXPECT_EQ(UnloadDrivers(care_, drivers), kErrDriverUnload);
  EXPECT_EQ(drivers[0].driverHandle, 0u);
  EXPECT_NE(drivers[2].driverHandle, 0u);
  EXPECT_EQ(zem::devices::ActiveDeviceKey(drivers[2].driverHandle), "Drivers\\BuiltIn\\One");
  EXPECT_TRUE(Logged(log_.Take(), "Unload driver  error. Error fffffcce", 3));
  EXPECT_EQ(show_.shown.back().code, kErrDriverUnload);
  EXPECT_EQ(show_.shown.back().text1, "Drivers\\BuiltIn\\NoFile");
}

}  // namespace
}  // namespace zem::supervisor::test
