/*
 * Exercises a registry kept in an SQLite file below the root folder, through the RegKey class,
 * through the Reg... calls and from child processes that run a role of this same test program.
 * Tests that touch the store hold a TempRoot first, which gives them a store of their own. The
 * watch tests also install a manual clock, because a change keeps showing until kRegistrySettleMs
 * has passed. Where a test replaces the store's folder or its file access, it closes the process's
 * shared connection first, so that the next registry call opens a new one.
 */
#include "platform/os/Clock.h"
#include "platform/os/Registry.h"
#include "platform/os/RegistryWatch.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace {

using namespace zem::os;
using zem::test::ChildProcess;
using zem::test::SelfChild;

TEST(Registry, KeyAndValueNamesIgnoreCaseAndKeepTheirCase) {
  zem::test::TempRoot root;
  RegKey created;
  bool isNew = false;
  ASSERT_EQ(RegKey::Create(Hive::LocalMachine, "SOFTWARE\\Brevik\\ZEM", created, &isNew), ERROR_SUCCESS);
  EXPECT_TRUE(isNew);
  ASSERT_EQ(created.SetString("LogLevel", "5"), ERROR_SUCCESS);

  RegKey again;
  // Leading, doubled and trailing separators are ignored, and the key is found whatever its case.
  // Path() then reports the spelling of the first creation, not the one used here.
  ASSERT_EQ(RegKey::Create(Hive::LocalMachine, "\\software\\BREVIK\\\\zem\\", again, &isNew), ERROR_SUCCESS);
  EXPECT_FALSE(isNew);
  EXPECT_EQ(again.Path(), "SOFTWARE\\Brevik\\ZEM");

  RegKey opened;
  ASSERT_EQ(RegKey::Open(Hive::LocalMachine, "Software\\Brevik\\zem", opened), ERROR_SUCCESS);
  std::string text;
  ASSERT_EQ(opened.GetString("LOGLEVEL", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "5");
  // Setting through another case updates the one value and keeps its name.
  ASSERT_EQ(opened.SetString("loglevel", "6"), ERROR_SUCCESS);
  auto values = opened.Values();
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "LogLevel");
  EXPECT_EQ(DecodeString(values[0].data), "6");

  // Hives are separate.
  RegKey other;
  EXPECT_EQ(RegKey::Open(Hive::CurrentUser, "Software\\Brevik", other), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegKey::Open(Hive::LocalMachine, "Software\\Brevik\\Missing", other), ERROR_FILE_NOT_FOUND);
  // A failed open leaves the handle closed, so it can be passed to the next call as it is.
  EXPECT_FALSE(other.IsOpen());
  // A key name of 256 characters is refused as a bad argument, not reported as a missing key.
  EXPECT_EQ(RegKey::Open(Hive::LocalMachine, std::string(256, 'k'), other), ERROR_INVALID_PARAMETER);
}

TEST(Registry, TypedValuesAndDefaultValueRoundTrip) {
  zem::test::TempRoot root;
  RegKey key;
  ASSERT_EQ(RegKey::Create(Hive::LocalMachine, "SOFTWARE\\Brevik\\KastroIOBoard", key), ERROR_SUCCESS);
  ASSERT_EQ(key.SetDword("Baud", 9600), ERROR_SUCCESS);
  // The empty name stands for the key's default value, which is stored and read like a named one.
  ASSERT_EQ(key.SetString("", "default text"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("Path", "%ROOT%\\x", REG_EXPAND_SZ), ERROR_SUCCESS);
  ASSERT_EQ(key.SetMultiString("Zones", {"a", "b"}), ERROR_SUCCESS);
  const std::vector<std::uint8_t> blob = {0x00, 0xFF, 0x10};
  ASSERT_EQ(key.SetValue("Raw", REG_BINARY, blob), ERROR_SUCCESS);

  DWORD baud = 0;
  ASSERT_EQ(key.GetDword("baud", baud), ERROR_SUCCESS);
  EXPECT_EQ(baud, 9600u);
  std::string text;
  ASSERT_EQ(key.GetString("", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "default text");
  // GetString takes REG_EXPAND_SZ as well as REG_SZ and returns the text with its %ROOT%
  // unexpanded.
  ASSERT_EQ(key.GetString("path", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "%ROOT%\\x");
  std::vector<std::string> zones;
  ASSERT_EQ(key.GetMultiString("Zones", zones), ERROR_SUCCESS);
  EXPECT_EQ(zones, (std::vector<std::string>{"a", "b"}));

  DWORD type = 0;
  std::vector<std::uint8_t> data;
  ASSERT_EQ(key.QueryValue("Zones", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_MULTI_SZ);
  // Each string ends in a zero byte and one more zero ends the list, so "a" and "b" take five
  // bytes.
  EXPECT_EQ(data, (std::vector<std::uint8_t>{'a', 0, 'b', 0, 0}));
  ASSERT_EQ(key.QueryValue("Raw", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(data, blob);
  ASSERT_EQ(key.QueryValue("Baud", &type, &data), ERROR_SUCCESS);
  // A DWORD is stored with its low byte first: 9600 is 0x2580, hence 80 25 00 00.
  EXPECT_EQ(data, (std::vector<std::uint8_t>{0x80, 0x25, 0, 0}));

  // Wrong type for a typed read, missing value, deleted value.
  EXPECT_EQ(key.GetDword("Path", baud), ERROR_UNSUPPORTED_TYPE);
  // Typed reads never convert here: a number read as text is a type error, distinct from the
  // answer for a value that does not exist.
  EXPECT_EQ(key.GetString("Baud", text), ERROR_UNSUPPORTED_TYPE);
  EXPECT_EQ(key.GetString("Nope", text), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.DeleteValue("RAW"), ERROR_SUCCESS);
  // The delete above used another case and removed the same value, so nothing is left for this
  // one.
  EXPECT_EQ(key.DeleteValue("Raw"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.QueryValue("Raw", &type, &data), ERROR_FILE_NOT_FOUND);
}

TEST(Registry, MultiStringDecodingStopsAtTheEmptyString) {
  struct Case {
    std::vector<std::uint8_t> data;
    std::vector<std::string> strings;
  };
  // Registry data may come without its closing zeros, so the decoder must also stop at the end of
  // the bytes and keep an unfinished last string.
  const Case cases[] = {
      {{}, {}},
      {{0}, {}},
      {{'a', 0, 0}, {"a"}},
      {{'a', 0, 'b', 'c', 0, 0}, {"a", "bc"}},
      {{'a', 0, 'b'}, {"a", "b"}},         // no terminators at the end
      {{'a', 0, 0, 'b', 0, 0}, {"a"}},     // the first empty string ends the list
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeMultiString(c.data), c.strings);
  EXPECT_EQ(DecodeString(std::vector<std::uint8_t>{'x', 'y'}), "xy");
  // A single string ends at its first zero byte or at the end of the data, whichever comes first;
  // the "y" after the zero is dropped.
  EXPECT_EQ(DecodeString(std::vector<std::uint8_t>{'x', 0, 'y'}), "x");
}

TEST(Registry, EnumerationOrderAndEnd) {
  zem::test::TempRoot root;
  RegKey base, sub;
  ASSERT_EQ(RegKey::Create(Hive::LocalMachine, "Software\\Brevik\\Kelda\\LogSvr\\Zones", base), ERROR_SUCCESS);
  for (const char* name : {"zone2", "Zone1", "alpha"}) ASSERT_EQ(base.Create(name, sub), ERROR_SUCCESS);
  // These names are in neither text order (1, 10, 2) nor number order (1, 2, 10), so the check
  // below can tell creation order from sorting.
  for (const char* name : {"2", "1", "10"}) ASSERT_EQ(base.SetString(name, name), ERROR_SUCCESS);

  std::vector<std::string> keys;
  std::string name;
  DWORD i = 0;
  for (; base.EnumKey(i, name) == ERROR_SUCCESS; ++i) keys.push_back(name);
  // The index now equals the number of keys, one past the last, which must be reported as the end
  // and not as an error of another kind.
  EXPECT_EQ(base.EnumKey(i, name), ERROR_NO_MORE_ITEMS);
  // Sub-keys come sorted without regard to case. By plain byte values "Zone1" would come before
  // "alpha", as capitals precede small letters.
  EXPECT_EQ(keys, (std::vector<std::string>{"alpha", "Zone1", "zone2"}));
  EXPECT_EQ(base.SubKeys(), keys);

  std::vector<std::string> values;
  RegValue v;
  for (i = 0; base.EnumValue(i, v) == ERROR_SUCCESS; ++i) values.push_back(v.name);
  EXPECT_EQ(base.EnumValue(i, v), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(values, (std::vector<std::string>{"2", "1", "10"}));  // creation order
}

TEST(Registry, DeleteKeyRemovesTheTreeAndOpenHandlesSeeItGone) {
  zem::test::TempRoot root;
  RegKey services, run, deep;
  ASSERT_EQ(RegKey::Create(Hive::LocalMachine, "Software\\Brevik\\Services", services), ERROR_SUCCESS);
  ASSERT_EQ(services.Create("Run", run), ERROR_SUCCESS);
  ASSERT_EQ(run.SetString("1", "TankUnit.TankManager"), ERROR_SUCCESS);
  // One call makes the whole chain, so the delete below has several levels to remove.
  ASSERT_EQ(run.Create("a\\b\\c", deep), ERROR_SUCCESS);
  ASSERT_EQ(deep.SetDword("x", 1), ERROR_SUCCESS);

  // An empty path would mean the key itself, and a key cannot be deleted through its own handle
  // this way.
  EXPECT_EQ(services.DeleteKey(""), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(services.DeleteKey("Missing"), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(services.DeleteKey("RUN"), ERROR_SUCCESS);
  RegKey probe;
  EXPECT_EQ(services.Open("Run", probe), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(services.SubKeys().empty());

  std::string text;
  // A handle to a deleted key gets its own error, so a caller can tell a vanished key from a
  // missing value. The same holds for handles further down the deleted tree, and writing through
  // them does not bring the key back.
  EXPECT_EQ(run.GetString("1", text), ERROR_KEY_DELETED);
  EXPECT_EQ(deep.SetDword("x", 2), ERROR_KEY_DELETED);
  EXPECT_EQ(deep.Create("more", probe), ERROR_KEY_DELETED);

  // A new key of the same name is a different key: the old handle stays dead.
  RegKey fresh;
  ASSERT_EQ(services.Create("Run", fresh), ERROR_SUCCESS);
  EXPECT_EQ(fresh.SetString("1", "x"), ERROR_SUCCESS);
  EXPECT_EQ(run.GetString("1", text), ERROR_KEY_DELETED);
  // Nothing of the old subtree survives below the new key.
  EXPECT_TRUE(fresh.SubKeys().empty());
}

TEST(Registry, StoreFileIsForTheUserOnly) {
  zem::test::TempRoot root;
  RegKey key;
  ASSERT_EQ(RegKey::Create(Hive::ClassesRoot, "Zeminit.System\\CLSID", key), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("", "{B1041F17-387E-4F78-8AB6-7D2B87040305}"), ERROR_SUCCESS);
  struct stat st {};
  ASSERT_EQ(::stat(RegistryStorePath().c_str(), &st), 0);
  // The mask keeps the nine permission bits, and 0600 leaves reading and writing to the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(RegistryStorePath(), (root.path() / "registry.db").string());
  std::string wal = RegistryStorePath() + "-wal";
  // SQLite keeps the write-ahead file only at times, so it is checked only if present. It holds
  // registry data as well, hence no rights for group or others.
  if (::stat(wal.c_str(), &st) == 0) {
    EXPECT_EQ(st.st_mode & 0077, 0u);
  }
}

// Runs the C-style calls through one life of a key: create, query, enumerate, delete. Sizes are
// in-out arguments, so cb and cch are set again before a call that reads them as a capacity. Data
// sizes count the closing zero of a text, name lengths do not.
TEST(Registry, PlatformCallShapes) {
  zem::test::TempRoot root;
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "Software\\Brevik\\ZEM", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                           &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  const char text[] = "TankUnit";
  // sizeof counts the closing zero: "TankUnit" is stored as 9 bytes, and the size checks below
  // expect that number.
  ASSERT_EQ(RegSetValueEx(key, "Module", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
  DWORD number = 42;
  ASSERT_EQ(RegSetValueEx(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number),
            ERROR_SUCCESS);
  HKEY child = nullptr;
  ASSERT_EQ(RegCreateKeyEx(key, "Versions", 0, nullptr, 0, 0, nullptr, &child, &disposition), ERROR_SUCCESS);
  RegCloseKey(child);
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\BREVIK\\zem", 0, KEY_READ, &key), ERROR_SUCCESS);
  // Size query, too small a buffer, exact buffer.
  DWORD type = 0, cb = 0;
  // With no buffer the call succeeds and only reports type and size, so a caller can allocate and
  // ask again.
  ASSERT_EQ(RegQueryValueEx(key, "module", nullptr, &type, nullptr, &cb), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(cb, sizeof text);
  char small[4];
  cb = sizeof small;
  EXPECT_EQ(RegQueryValueEx(key, "Module", nullptr, &type, reinterpret_cast<BYTE*>(small), &cb), ERROR_MORE_DATA);
  // On ERROR_MORE_DATA the size argument changes from the 4 bytes offered to the 9 needed.
  EXPECT_EQ(cb, sizeof text);
  char buf[64];
  cb = sizeof buf;
  ASSERT_EQ(RegQueryValueEx(key, "Module", nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb), ERROR_SUCCESS);
  EXPECT_STREQ(buf, "TankUnit");
  DWORD readBack = 0;
  cb = sizeof readBack;
  ASSERT_EQ(RegQueryValueEx(key, "Count", nullptr, &type, reinterpret_cast<BYTE*>(&readBack), &cb), ERROR_SUCCESS);
  EXPECT_EQ(readBack, 42u);
  EXPECT_EQ(RegQueryValueEx(key, "Missing", nullptr, &type, nullptr, &cb), ERROR_FILE_NOT_FOUND);

  DWORD subKeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
  ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subKeys, &maxSub, nullptr, &values, &maxName, &maxData,
                            nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 1u);
  // The longest sub-key name is "Versions" with 8 letters and the longest value name is "Module"
  // with 6, both without the closing zero. The longest data is the text with its zero, 9 bytes.
  EXPECT_EQ(maxSub, 8u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxName, 6u);
  EXPECT_EQ(maxData, sizeof text);

  char name[16];
  DWORD cch = sizeof name;
  ASSERT_EQ(RegEnumKeyEx(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Versions");
  EXPECT_EQ(cch, 8u);
  // On entry cch is the room in the buffer, on success the length of the name. Four characters
  // cannot hold "Versions", so the call must refuse and not cut the name.
  cch = 4;
  EXPECT_EQ(RegEnumKeyEx(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  cch = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(key, 1, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  cch = sizeof name;
  cb = sizeof buf;
  ASSERT_EQ(RegEnumValue(key, 0, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Module");
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(cb, sizeof text);
  cch = sizeof name;
  // Here the name fits and only the data does not; the call still fails and reports the 9 bytes
  // needed.
  cb = 2;
  EXPECT_EQ(RegEnumValue(key, 0, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(buf), &cb), ERROR_MORE_DATA);
  EXPECT_EQ(cb, sizeof text);
  cch = sizeof name;
  // Module and Count hold indices 0 and 1, so 2 is past the end.
  EXPECT_EQ(RegEnumValue(key, 2, name, &cch, nullptr, &type, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  ASSERT_EQ(RegDeleteValue(key, "COUNT"), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // Deleting Brevik takes ZEM and Versions along, so no child has to be deleted first.
  ASSERT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "Software\\Brevik"), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Brevik\\ZEM", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);  // hive handles stay valid
  // The hive handle still works after its close, and the parent of the deleted key is still there.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(Registry, ValuesAreSharedBetweenProcesses) {
  zem::test::TempRoot root;
  RegKey key;
  ASSERT_EQ(RegKey::Create(Hive::LocalMachine, "Software\\Brevik\\Services\\Run", key), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("1", "EventUnit.EventManager"), ERROR_SUCCESS);

  {
    // The child opens the store itself and spells the path in another case, so both the sharing
    // and the name matching cross the process border.
    ChildProcess reader = SelfChild({"reg-get", "SOFTWARE\\BREVIK\\services\\RUN", "1"});
    EXPECT_EQ(reader.ReadLine(), "value EventUnit.EventManager");
  }
  {
    ChildProcess writer = SelfChild({"reg-set", "software\\brevik\\Services\\Run", "2", "TankUnit.TankManager"});
    // The 0 is ERROR_SUCCESS. Waiting for this line also makes sure that the write is done before
    // the parent reads.
    EXPECT_EQ(writer.ReadLine(), "set 0");
  }
  std::string text;
  // The handle was opened before the child wrote, and it sees the new value without being opened
  // again.
  ASSERT_EQ(key.GetString("2", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "TankUnit.TankManager");
  EXPECT_EQ(key.SubKeys().size(), 0u);
}

TEST(Registry, ConcurrentWritersInSeveralProcessesLoseNothing) {
  zem::test::TempRoot root;
  // Three writers with their own prefixes each set 150 different names, so exactly 450 values must
  // remain; fewer would mean a lost write.
  constexpr int kEach = 150;
  RegKey key;
  ASSERT_EQ(RegKey::Create(Hive::LocalMachine, "Software\\Brevik\\Load", key), ERROR_SUCCESS);
  ChildProcess a = SelfChild({"reg-fill", "Software\\Brevik\\Load", "a", std::to_string(kEach)});
  ChildProcess b = SelfChild({"reg-fill", "SOFTWARE\\brevik\\LOAD", "b", std::to_string(kEach)});
  for (int i = 0; i < kEach; ++i) {
    // The key is opened again for every write, as the children do, so the three spellings of its
    // path compete as well. The check of the parent's sub-keys shows that they all met in one key.
    ASSERT_EQ(RegKey::Create(Hive::LocalMachine, "Software\\Brevik\\load", key), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("p" + std::to_string(i), static_cast<DWORD>(i)), ERROR_SUCCESS);
  }
  // A child that met a locked store and gave up would print "fail" and a code here. Both lines
  // must arrive before the values are counted.
  EXPECT_EQ(a.ReadLine(std::chrono::seconds(10)), "filled");
  EXPECT_EQ(b.ReadLine(std::chrono::seconds(10)), "filled");
  ASSERT_EQ(RegKey::Open(Hive::LocalMachine, "Software\\Brevik\\Load", key), ERROR_SUCCESS);
  EXPECT_EQ(key.Values().size(), 3u * kEach);
  RegKey parent;
  ASSERT_EQ(RegKey::Open(Hive::LocalMachine, "Software\\Brevik", parent), ERROR_SUCCESS);
  EXPECT_EQ(parent.SubKeys(), std::vector<std::string>{"Load"});
  DWORD v = 0;
  EXPECT_EQ(key.GetDword("b149", v), ERROR_SUCCESS);
  EXPECT_EQ(v, 149u);
}

TEST(Registry, ThreadsOfOneProcessShareTheStore) {
  zem::test::TempRoot root;
  std::vector<std::thread> threads;
  // The threads only count failures; the assertion waits until they are joined, because an ASSERT
  // inside the lambda would leave just that lambda.
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        RegKey key;
        std::string name = "v" + std::to_string(t) + "_" + std::to_string(i);
        DWORD back = 0;
        // The name holds the thread and the step, so no two writes share a value. The remainder
        // spreads them over T0 to T2, which different threads create at the same time.
        if (RegKey::Create(Hive::LocalMachine, "Software\\Brevik\\T" + std::to_string(i % 3), key) != ERROR_SUCCESS ||
            key.SetDword(name, static_cast<DWORD>(i)) != ERROR_SUCCESS || key.GetDword(name, back) != ERROR_SUCCESS ||
            back != static_cast<DWORD>(i))
          ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  std::size_t total = 0;
  for (int k = 0; k < 3; ++k) {
    RegKey key;
    ASSERT_EQ(RegKey::Open(Hive::LocalMachine, "Software\\Brevik\\T" + std::to_string(k), key), ERROR_SUCCESS);
    total += key.Values().size();
  }
  // Each thread puts 17, 17 and 16 values into the three keys; four threads make 68 + 68 + 64 =
  // 200.
  EXPECT_EQ(total, 200u);
}

}  // namespace

namespace {

// What a reader that skips its read while nothing changed relies on: reads never show as
// changes, and every kind of write does, from this process or another one.
TEST(Registry, TheWatchShowsEveryWriteAndNoRead) {
  zem::test::TempRoot root;
  ManualClock clock;
  // From here on time moves only through AdvanceMs, so the settle time passes exactly when the
  // test says so.
  ScopedClockSource installed(clock);
  RegKey key;
  ASSERT_EQ(RegKey::Create(Hive::LocalMachine, "Software\\Brevik\\pnethub", key), ERROR_SUCCESS);
  RegistryWatch watch;
  // Past the settle time of the last change, a look without a write in between answers false.
  const auto quiet = [&] {
    clock.AdvanceMs(kRegistrySettleMs);
    return !watch.Changed();
  };
  ASSERT_TRUE(watch.Watching());
  EXPECT_TRUE(watch.Changed());  // the first look reads
  // One millisecond short of the settle time, the change must still show.
  clock.AdvanceMs(kRegistrySettleMs - 1);
  EXPECT_TRUE(watch.Changed());  // and so do the looks while the change settles
  EXPECT_TRUE(quiet());
  DWORD value = 0;
  // No Delay exists yet, so this is a failing read, which must not show as a change either.
  key.GetDword("Delay", value);
  key.Values();
  RegKey again;
  RegKey::Open(Hive::LocalMachine, "Software\\Brevik\\pnethub", again);
  EXPECT_FALSE(watch.Changed());

  // The order matters: the delete needs the value set before it, and the group makes again the key
  // that the entry before it removed.
  const std::function<void()> writes[] = {
      [&] { key.SetDword("Delay", 10); },
      [&] { key.SetDword("Delay", 11); },  // the same value's second change
      [&] { key.DeleteValue("Delay"); },
      [&] {
        RegKey other;
        RegKey::Create(Hive::LocalMachine, "Software\\Brevik\\Other", other);
      },
      [&] { RegKey(Hive::LocalMachine).DeleteKey("Software\\Brevik\\pnethub"); },
      [&] {
        RegistryTransaction group;
        RegKey made;
        RegKey::Create(Hive::LocalMachine, "Software\\Brevik\\pnethub", made);
        made.SetDword("Poll", 1);
        // The group's writes take effect together at the commit, and the watch is asked only after
        // it.
        group.Commit();
      },
      [&] {
        ChildProcess writer = SelfChild({"reg-set", "Software\\Brevik\\pnethub", "Delay", "0"});
        // Waiting for the answer puts the child's write before the look at the watch.
        EXPECT_EQ(writer.ReadLine(), "set 0");
      },
  };
  int i = 0;
  for (const auto& write : writes) {
    write();
    EXPECT_TRUE(watch.Changed()) << "write " << i;
    // Each write has to settle before the next one, or a change left over from it would hide that
    // the next went unseen.
    EXPECT_TRUE(quiet()) << "write " << i;
    ++i;
  }
}

}  // namespace

namespace {

// The store's connection opened through a VFS that calls afterWalWrite after every write
// to a WAL file: there the writer has written its frames and not yet published them.
class WalWriteHook {
 public:
  WalWriteHook() {
    // A connection stays with the VFS it was opened through, so the shared one is closed and the
    // next registry call opens another through the shim.
    CloseRegistryStore();
    real_ = sqlite3_vfs_find(nullptr);
    // A copy of the default VFS keeps everything but the fields set below. It needs a name of its
    // own, and SQLite fills in the list link when it is registered.
    shim_ = *real_;
    shim_.zName = "wal-write-hook";
    shim_.pNext = nullptr;
    shim_.xOpen = &Open;
    // The 1 makes the shim the default, so the store gets it without asking for it by name.
    sqlite3_vfs_register(&shim_, 1);
  }
  ~WalWriteHook() {
    // The connection must go before the shim it uses is unregistered. Then the real VFS becomes
    // the default again, and the callback is dropped because it may hold references to a test's
    // locals.
    CloseRegistryStore();
    sqlite3_vfs_unregister(&shim_);
    sqlite3_vfs_register(real_, 1);
    afterWalWrite = nullptr;
  }
  // The SQLite callbacks are plain functions without an object, so the state is static and only
  // one hook can be in use at a time.
  static inline std::function<void()> afterWalWrite;

 private:
  static int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    // The real VFS gets its own pointer, not the shim's, and fills in the file object; the shim
    // copied its file size, so the object has enough room.
    const int rc = real_->xOpen(real_, name, file, flags, outFlags);
    if (rc == SQLITE_OK && (flags & SQLITE_OPEN_WAL) && file->pMethods) {
      realWrite_ = file->pMethods->xWrite;
      // The method table may be shared by all files of the VFS, so a copy is changed and only WAL
      // files point to it. It is static because SQLite uses it for as long as the file is open.
      walMethods_ = *file->pMethods;
      walMethods_.xWrite = &Write;
      file->pMethods = &walMethods_;
    }
    return rc;
  }
  static int Write(sqlite3_file* file, const void* data, int n, sqlite3_int64 at) {
    const int rc = realWrite_(file, data, n, at);
    // The callback runs after the real write, so the bytes are in the file by then, and the caller
    // still gets the result of that write.
    if (afterWalWrite) afterWalWrite();
    return rc;
  }
  static inline sqlite3_vfs* real_ = nullptr;
  static inline sqlite3_vfs shim_{};
  static inline sqlite3_io_methods walMethods_{};
  static inline int (*realWrite_)(sqlite3_file*, const void*, int, sqlite3_int64) = nullptr;
};

// A reader that looks between the writer's last file write and the commit's publishing,
// with the writer then held off the processor past the settle time, still sees the change.
TEST(Registry, TheWatchSeesACommitPublishedLongAfterItsLastFileWrite) {
  zem::test::TempRoot root;
  ManualClock clock;
  ScopedClockSource installed(clock);
  // Declared after the root and the clock, so it is destroyed before them and closes the store
  // while both still exist.
  WalWriteHook hook;
  RegKey key;
  ASSERT_EQ(RegKey::Create(Hive::LocalMachine, "Software\\Brevik\\pnethub", key), ERROR_SUCCESS);
  ASSERT_EQ(key.SetDword("Delay", 1), ERROR_SUCCESS);
  RegistryWatch watch;
  ASSERT_TRUE(watch.Watching());
  // Takes in the setup's writes; once they have settled the watch is quiet, and a later true can
  // only come from the write under test.
  watch.Changed();
  clock.AdvanceMs(kRegistrySettleMs);
  ASSERT_FALSE(watch.Changed());
  int walWrites = 0;
  WalWriteHook::afterWalWrite = [&] {
    ++walWrites;
    watch.Changed();  // the reader reads here, and finds the old value
    // The reader now treats what it saw in the file as old. Only the publishing of the commit,
    // which comes after this, can still show the change.
    clock.AdvanceMs(kRegistrySettleMs);
    watch.Changed();
  };
  ASSERT_EQ(key.SetDword("Delay", 2), ERROR_SUCCESS);
  WalWriteHook::afterWalWrite = nullptr;
  // Without a WAL write the callback would never have run, and the test would pass without trying
  // the gap.
  ASSERT_GT(walWrites, 0);
  EXPECT_TRUE(watch.Changed());
  clock.AdvanceMs(kRegistrySettleMs);
  {
    RegistryTransaction group;  // a group's commit too
    // The callback stays set over both the write and the commit, since a transaction's frames may
    // reach the WAL only at the commit.
    WalWriteHook::afterWalWrite = [&] {
      watch.Changed();
      clock.AdvanceMs(kRegistrySettleMs);
      watch.Changed();
    };
    ASSERT_EQ(key.SetDword("Delay", 3), ERROR_SUCCESS);
    ASSERT_EQ(group.Commit(), ERROR_SUCCESS);
    // Removed before the next look, so that no later WAL write moves the clock.
    WalWriteHook::afterWalWrite = nullptr;
  }
  EXPECT_TRUE(watch.Changed());
}

// The root folder moved away and made again at its path (a restore, say): the watch
// follows the path, so writes to the new store show.
TEST(Registry, TheWatchFollowsTheStoreToANewFolderAtItsPath) {
  zem::test::TempRoot root;
  ManualClock clock;
  ScopedClockSource installed(clock);
  RegKey key;
  ASSERT_EQ(RegKey::Create(Hive::LocalMachine, "Software\\Brevik\\pnethub", key), ERROR_SUCCESS);
  RegistryWatch watch;
  ASSERT_TRUE(watch.Watching());
  const auto quiet = [&] {
    // This look takes in whatever is pending, so that the second one, past the settle time, tells
    // whether anything new came.
    watch.Changed();
    clock.AdvanceMs(kRegistrySettleMs);
    return !watch.Changed();
  };
  ASSERT_TRUE(quiet());
  // An open connection would follow the file into the renamed folder and keep writing there, so it
  // is closed before the move.
  CloseRegistryStore();
  const std::filesystem::path old = root.path().string() + ".old";
  std::filesystem::rename(root.path(), old);
  RegKey made;
  // This call makes the store again at the old path; the folder was just moved away and nothing
  // else here recreates it.
  ASSERT_EQ(RegKey::Create(Hive::LocalMachine, "Software\\Brevik\\pnethub", made), ERROR_SUCCESS);
  EXPECT_TRUE(watch.Changed());
  EXPECT_TRUE(quiet());
  // The look after the move might only have noticed the missing folder; this write shows that the
  // watch now follows the new file.
  ASSERT_EQ(made.SetDword("Delay", 7), ERROR_SUCCESS);
  EXPECT_TRUE(watch.Changed());
  CloseRegistryStore();
  // The moved folder lies beside the root's path, not below it, so the test removes it itself.
  std::filesystem::remove_all(old);
}

}  // namespace
