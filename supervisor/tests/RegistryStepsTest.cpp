// The registry steps and the host's lists against the registry store of a temporary root.
#include <string>
#include <vector>

#include "supervisor/SetupSteps.h"
#include "supervisor/tests/SetupFixture.h"

namespace zem::supervisor::test {
namespace {

using zem::os::Hive;

// Takes the fields in the order path, type, name, data, phase. The phase defaults to 0, so the
// lists below name it only where an entry belongs to phase 1.
RegistryKeyEntry Key(std::string path, std::string type, std::string name, std::string data, std::int32_t phase = 0) {
  return RegistryKeyEntry{std::move(path), std::move(type), std::move(name), std::move(data), phase};
}

class RegistryStepsTest : public SetupFixture {};

// A root counts only in capitals and with a backslash after it. Anything else stays in the path
// whole and goes to LocalMachine, so hkey_current_user in small letters becomes an ordinary key
// name.
TEST_F(RegistryStepsTest, RootNamesAreSplitOffOnlyWhenExact) {
  const struct {
    const char* path;
    Hive root;
    const char* rest;
  } cases[] = {
      {"HKEY_CURRENT_USER\\Software\\A", Hive::CurrentUser, "Software\\A"},
      {"HKEY_CLASSES_ROOT\\X.Y", Hive::ClassesRoot, "X.Y"},
      {"HKEY_LOCAL_MACHINE\\Software\\A", Hive::LocalMachine, "Software\\A"},
      {"HKEY_USERS\\Default\\B", Hive::Users, "Default\\B"},
      {"hkey_current_user\\Software\\A", Hive::LocalMachine, "hkey_current_user\\Software\\A"},
      {"HKEY_OTHER\\Software\\A", Hive::LocalMachine, "HKEY_OTHER\\Software\\A"},
      {"HKEY_CURRENT_USER", Hive::LocalMachine, "HKEY_CURRENT_USER"},
      {"Plain", Hive::LocalMachine, "Plain"},
  };
  for (const auto& c : cases) {
    // Starts from a root other than LocalMachine, so the cases that expect LocalMachine show that
    // the function sets it itself.
    Hive root = Hive::ClassesRoot;
    EXPECT_EQ(SplitRegistryRoot(c.path, root), c.rest) << c.path;
    EXPECT_EQ(root, c.root) << c.path;
  }
}

// The type is known by its first letter, in either case. Numbers are read up to the first
// character that doesn't fit: 12abc gives 12 and abc gives 0. A leading space is skipped, and -1
// is stored as the unsigned 32-bit value 4294967295.
TEST_F(RegistryStepsTest, SettingsOfEveryTypeLandUnderTheirRoot) {
  const struct {
    const char* path;
    const char* type;
    const char* data;
    Hive hive;
    const char* key;
    const char* expected;
  } cases[] = {
      {"HKEY_CURRENT_USER\\Software\\A", "String", "text", Hive::CurrentUser, "Software\\A", "text"},
      {"hkey_current_user\\Software\\A", "s", "low", Hive::LocalMachine, "hkey_current_user\\Software\\A", "low"},
      {"NoBackslash", "S", "", Hive::LocalMachine, "NoBackslash", ""},
      {"Software\\N", "DWORD", "12abc", Hive::LocalMachine, "Software\\N", "12"},
      {"Software\\N2", "d", "abc", Hive::LocalMachine, "Software\\N2", "0"},
      {"Software\\N3", "D", "  -1", Hive::LocalMachine, "Software\\N3", "4294967295"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WriteRegistrySetting(care_, c.path, "V", c.type[0], c.data), 1) << c.path;
    EXPECT_EQ(Value(c.hive, c.key, "V"), c.expected) << c.path;
  }
  // This looks in LocalMachine. The first case wrote the same path under CurrentUser, and it must
  // not turn up here.
  EXPECT_FALSE(KeyExists("Software\\A"));
  EXPECT_TRUE(show_.shown.empty());
}

TEST_F(RegistryStepsTest, AnUnknownTypeOrAnUncreatableKeyFails) {
  EXPECT_EQ(WriteRegistrySetting(care_, "HKEY_CURRENT_USER\\Software\\B", "Raw", 'B', "01"), kErrRegistryType);
  EXPECT_FALSE(Value(Hive::CurrentUser, "Software\\B", "Raw"));
  // A key name of 300 letters is too long to create, which gives the second error without any
  // preparation of the store.
  const std::string tooLong = "Software\\" + std::string(300, 'k');
  EXPECT_EQ(WriteRegistrySetting(care_, tooLong, "V", 'S', "x"), kErrRegistryKey);
  ASSERT_EQ(show_.shown.size(), 2u);
  EXPECT_EQ(show_.shown[0].code, kErrRegistryType);
  EXPECT_EQ(show_.shown[0].text1, "Software\\B");
  EXPECT_EQ(show_.shown[0].text2, "Raw");
  EXPECT_EQ(show_.shown[1].code, kErrRegistryKey);
  EXPECT_EQ(show_.shown[1].text1, tooLong);
  const auto records = log_.Take();
  // 66 is the character code of the type letter B. The errors are negative numbers in hexadecimal:
  // fffffcfd is -771 and fffffcff is -769.
  EXPECT_TRUE(Logged(records, "Unsuported registry type. Key 66, error fffffcfd", 3));
  EXPECT_TRUE(Logged(records, "Can't create registry key " + tooLong + ". Error fffffcff", 3));
}

// Phase 1 is applied first and writes Post alone. Phase 0 then writes First and Second, stops at
// the unknown type and never gets to AfterBad. Nothing is taken back, so the two values stay
// although the step returns an error.
TEST_F(RegistryStepsTest, ApplyWritesOnlyItsPhaseAndStopsAtTheFirstError) {
  const std::vector<RegistryKeyEntry> keys = {
      Key("Software\\Z", "S", "First", "1"),        Key("Software\\Z", "S", "Post", "p", 1),
      Key("Software\\Z", "D", "Second", "2"),       Key("Software\\Z", "Binary", "Bad", "x"),
      Key("Software\\Z", "S", "AfterBad", "never"),
  };
  EXPECT_EQ(ApplyRegistrySettings(care_, keys, 1), 1);
  EXPECT_EQ(ValueNames("Software\\Z"), (std::vector<std::string>{"Post"}));
  EXPECT_EQ(ApplyRegistrySettings(care_, keys, 0), kErrRegistryType);
  EXPECT_EQ(ValueNames("Software\\Z"), (std::vector<std::string>{"Post", "First", "Second"}));
  // Without the bad entry the result is the number of values written, 2 of the 3 entries, as Post
  // belongs to the other phase.
  EXPECT_EQ(ApplyRegistrySettings(care_, {keys[0], keys[1], keys[2]}, 0), 2);
}

// Removal has to succeed as a whole before the host's lists are cleared. After an error they stay,
// although values removed before it are gone.
TEST_F(RegistryStepsTest, RemovalTakesValuesAndWholeKeysAndClearsTheHostLists) {
  SetValue("Software\\R", "Keep", "k");
  SetValue("Software\\R", "Drop", "d");
  SetValue("Software\\Whole\\Sub", "X", "x");
  SetValue(kServicesRunKey, "1", "A.B:IB");
  SetValue(kServicesStopKey, "1", "A.B:IB");
  // A missing key stops the step; what came before stays removed, the lists stay.
  EXPECT_EQ(RemoveRegistrySettings(care_, {Key("Software\\R", "S", "Drop", ""), Key("Software\\Gone", "S", "X", ""),
                                           Key("Software\\R", "S", "Keep", "")},
                                   0),
            kErrRegistryKey);
  EXPECT_EQ(ValueNames("Software\\R"), (std::vector<std::string>{"Keep"}));
  EXPECT_TRUE(KeyExists(kServicesRunKey));
  EXPECT_TRUE(Logged(log_.Take(), "Can't open registry key Software\\Gone. Error fffffcff", 3));

  // A missing value is a deletion failure.
  EXPECT_EQ(RemoveRegistrySettings(care_, {Key("Software\\R", "S", "Never", "")}, 0), kErrRegistryDelete);
  EXPECT_TRUE(Logged(log_.Take(), "Can't delete registry key Software\\R, value Never. Error fffffcfc", 3));

  // An empty value name removes the whole key, with its subkey Sub. The entry for Keep belongs to
  // phase 1 and is passed over, so the result is 1 and the value stays.
  EXPECT_EQ(RemoveRegistrySettings(care_,
                                   {Key("HKEY_LOCAL_MACHINE\\Software\\Whole", "S", "", ""),
                                    Key("Software\\R", "S", "Keep", "", 1)},
                                   0),
            1);
  EXPECT_FALSE(KeyExists("Software\\Whole"));
  EXPECT_EQ(ValueNames("Software\\R"), (std::vector<std::string>{"Keep"}));
  EXPECT_FALSE(KeyExists(kServicesRunKey));
  EXPECT_FALSE(KeyExists(kServicesStopKey));
  // An empty list clears them as well, until the list steps write them again.
  SetValue(kServicesRunKey, "1", "A.B:IB");
  EXPECT_EQ(RemoveRegistrySettings(care_, {}, 1), 0);
  EXPECT_FALSE(KeyExists(kServicesRunKey));
  // The lists must be written after the removal step. In the other order the removal would clear
  // what was just written.
  EXPECT_EQ(WriteServiceRunList(care_, {{"A.B:IB", "1"}}), 1);
  EXPECT_TRUE(KeyExists(kServicesRunKey));
  ASSERT_GE(show_.shown.size(), 2u);
  EXPECT_EQ(show_.shown[0].code, kErrRegistryKey);
  EXPECT_EQ(show_.shown[0].text1, "Software\\Gone");
  EXPECT_EQ(show_.shown[1].code, kErrRegistryDelete);
}

// Each list is replaced, not merged. Five old entries followed by three new ones leave 1, 2 and 3,
// so the old 4 and 5 can't be taken for modules still to run. An empty section leaves no key at
// all.
TEST_F(RegistryStepsTest, HostListsHoldExactlyTheEntriesOfTheirSection) {
  for (const char* name : {"1", "2", "3", "4", "5"}) {
    SetValue(kServicesRunKey, name, "Old.Module:IOld");
    SetValue(kServicesStopKey, name, "Old.Module:IOld");
  }
  const std::vector<ComModuleEntry> run = {
      {"EventUnit.EventManager:IEventManager", "1"}, {"Pnethub.PNetHost:IPNetHost", "2"}, {"Posgate.POS:IPOS", "3"}};
  EXPECT_EQ(WriteServiceRunList(care_, run), 3);
  EXPECT_EQ(ValueNames(kServicesRunKey), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Value(kServicesRunKey, "2"), "Pnethub.PNetHost:IPNetHost");
  EXPECT_EQ(WriteServiceStopList(care_, {}), 0);
  EXPECT_FALSE(KeyExists(kServicesStopKey));
}

// The numbering runs on across the groups: two files in the first group take 1 and 2, so the only
// file of the second becomes 3. Unlike the host's lists the older key 7 is left as it was. Empty
// version and description texts are stored as empty values.
TEST_F(RegistryStepsTest, VersionListNumbersEveryFileAndLeavesHigherKeys) {
  SetValue(std::string(kVersionListKey) + "\\7", "FullPathFilename", "\\Disk\\old");
  const std::vector<VersionCheckGroup> groups = {
      {{{"\\Disk\\ZEM\\Bin\\zem", "", "", 0}, {"\\Disk\\ZEM\\Bin\\logkeeper", "", "", 0}}, {}},
      {{{"\\Disk\\ZEM\\Bin\\dbguard", "", "", 0}}, {}},
  };
  EXPECT_EQ(WriteVersionList(groups), 3);
  EXPECT_EQ(Value(std::string(kVersionListKey) + "\\3", "FullPathFilename"), "\\Disk\\ZEM\\Bin\\dbguard");
  EXPECT_EQ(Value(std::string(kVersionListKey) + "\\1", "FileVersion"), "");
  EXPECT_EQ(Value(std::string(kVersionListKey) + "\\1", "FileDescription"), "");
  EXPECT_FALSE(KeyExists(std::string(kVersionListKey) + "\\4"));
  EXPECT_EQ(Value(std::string(kVersionListKey) + "\\7", "FullPathFilename"), "\\Disk\\old");
  EXPECT_EQ(WriteVersionList({}), 0);
}

}  // namespace
}  // namespace zem::supervisor::test
