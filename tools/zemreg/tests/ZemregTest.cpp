/*
 * Runs the built zemreg program against temporary installation roots and checks its output,
 * messages and exit status. Many tests also read the store directly through RegKey, so an error
 * shared by import and export cannot hide itself. A TempRoot has to exist before the first
 * command, since the program and the test process meet in the store under that root. The failure
 * tests compare full exports taken before and after to show that an import is all or nothing. The
 * killed import calls ImportKeys in a child process instead, because it needs the progress
 * callback.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/os/Registry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"
#include "tools/zemreg/RegText.h"

namespace {

using namespace zem::os;

using Result = zem::test::ProgramResult;

// Runs the built zemreg with the arguments, feeding `input` to its standard input.
Result Zemreg(const std::vector<std::string>& args, const std::string& input = "") {
  return zem::test::RunProgram("zemreg", args, input);
}

// Collects the awkward cases of the text form: missing blanks around the equals sign, a trailing
// comment, long and short hive names, raw UTF-8 next to an escaped byte, empty data, and a key
// without values. Software and SOFTWARE must lead to the same key.
const char kFixture[] =
    "; registry of a small site\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Brevik\\Services\\Run]\n"
    "\"1\" = sz \"EventUnit.EventManager\"\n"
    "\"2\"=sz \"TankUnit.TankManager\"   ; trailing comment\n"
    "\n"
    "[HKLM\\SOFTWARE\\Brevik\\KastroIOBoard]\n"
    "\"Baud\" = dword 9600\n"
    "\"Mask\" = dword 0xFFFFFFFF\n"
    "@ = sz \"board \\\"A\\\" \\\\ tab\\there \\x01 \xC3\xA9\"\n"
    "\"Zones\" = multi \"a\" \"b c\"\n"
    "\"Raw\" = binary 00 ff 10\n"
    "\"Empty\" = binary\n"
    "\"Path\" = expand \"%ROOT%\\\\Tmp\"\n"
    "\"Odd\" = type 5 0a0b\n"
    "\"NoNul\" = type 1 6869\n"
    "\"@\" = sz \"a value named at\"\n"
    "[HKEY_CLASSES_ROOT\\Zeminit.System\\CLSID]\n"
    "@ = sz \"{B1041F17-387E-4F78-8AB6-7D2B87040305}\"\n"
    "[HKEY_CURRENT_USER\\Empty\\Key]\n";

// The fixture is not in the form export writes, so the test compares one export with the export of
// its own re-import. The direct reads in between catch a loss that both exports would repeat.
TEST(Zemreg, ImportExportRoundTripKeepsEveryByte) {
  std::string first;
  {
    zem::test::TempRoot root;
    Result imp = Zemreg({"import", "-"}, kFixture);
    ASSERT_EQ(imp.status, 0) << imp.err;
    Result exp = Zemreg({"export"});
    ASSERT_EQ(exp.status, 0) << exp.err;
    first = exp.out;

    // What the import stored, read through the store's own API.
    RegKey board;
    // The path and the name BAUD differ in case from the fixture, so these lookups also show that
    // case is ignored.
    ASSERT_EQ(RegKey::Open(Hive::LocalMachine, "software\\brevik\\kastroioboard", board), ERROR_SUCCESS);
    DWORD baud = 0, mask = 0;
    EXPECT_EQ(board.GetDword("BAUD", baud), ERROR_SUCCESS);
    EXPECT_EQ(baud, 9600u);
    EXPECT_EQ(board.GetDword("Mask", mask), ERROR_SUCCESS);
    EXPECT_EQ(mask, 0xFFFFFFFFu);
    std::string text;
    EXPECT_EQ(board.GetString("", text), ERROR_SUCCESS);
    // The fixture's doubled backslash makes \x01 an escape for zemreg to decode, while the two
    // bytes of the accented letter pass through raw. Here the C++ compiler produces both.
    EXPECT_EQ(text, "board \"A\" \\ tab\there \x01 \xC3\xA9");
    std::vector<std::string> zones;
    EXPECT_EQ(board.GetMultiString("Zones", zones), ERROR_SUCCESS);
    EXPECT_EQ(zones, (std::vector<std::string>{"a", "b c"}));
    DWORD type = 0;
    std::vector<std::uint8_t> data;
    EXPECT_EQ(board.QueryValue("Odd", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(type, 5u);
    EXPECT_EQ(data, (std::vector<std::uint8_t>{0x0a, 0x0b}));
    // Type 1 is REG_SZ, but these two bytes have no terminating NUL. Stored through the sz form
    // they would gain one, so the value has to survive as plain bytes.
    EXPECT_EQ(board.QueryValue("NoNul", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(data, (std::vector<std::uint8_t>{'h', 'i'}));
    EXPECT_EQ(board.QueryValue("Empty", &type, &data), ERROR_SUCCESS);
    EXPECT_TRUE(data.empty());
    // A quoted "@" is an ordinary name; only the bare sign means the default value read above.
    // Mixing them up would make one overwrite the other.
    EXPECT_EQ(board.GetString("@", text), ERROR_SUCCESS);
    EXPECT_EQ(text, "a value named at");
    // A section with no value lines must still create its key.
    RegKey empty;
    EXPECT_EQ(RegKey::Open(Hive::CurrentUser, "Empty\\Key", empty), ERROR_SUCCESS);
  }
  {
    // A second, empty root, so that everything exported here must have come from the first
    // export's text.
    zem::test::TempRoot root;
    ASSERT_EQ(Zemreg({"import", "-"}, first).status, 0);
    EXPECT_EQ(Zemreg({"export"}).out, first);
  }
}

TEST(Zemreg, ExportFormOfAKey) {
  zem::test::TempRoot root;
  ASSERT_EQ(Zemreg({"import", "-"}, kFixture).status, 0);
  Result r = Zemreg({"export", "HKEY_LOCAL_MACHINE\\software\\brevik\\services"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The key was asked for in lower case but is printed as it was first spelled. Services has no
  // values and still gets its own section, the trailing comment is gone, and the blanks around the
  // equals sign are evened out.
  EXPECT_EQ(r.out,
            "[HKEY_LOCAL_MACHINE\\Software\\Brevik\\Services]\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Brevik\\Services\\Run]\n"
            "\"1\" = sz \"EventUnit.EventManager\"\n"
            "\"2\" = sz \"TankUnit.TankManager\"\n\n");
  r = Zemreg({"export", "HKLM\\Software\\Brevik\\KastroIOBoard"});
  EXPECT_NE(r.out.find("@ = sz \"board \\\"A\\\" \\\\ tab\\there \\x01 \xC3\xA9\"\n"), std::string::npos) << r.out;
  // Export settles on one notation: 0xFFFFFFFF comes back in decimal, and the blanks between
  // binary bytes disappear.
  EXPECT_NE(r.out.find("\"Mask\" = dword 4294967295\n"), std::string::npos);
  EXPECT_NE(r.out.find("\"Raw\" = binary 00ff10\n"), std::string::npos);
  EXPECT_NE(r.out.find("\"NoNul\" = type 1 6869\n"), std::string::npos);
  EXPECT_EQ(Zemreg({"export", "HKLM\\Missing"}).status, 1);
}

TEST(Zemreg, BadFilesAreRefusedWithTheirLineAndWriteNothing) {
  zem::test::TempRoot root;
  struct Case {
    const char* text;
    const char* message;
  };
  // The first case is 2 to the 32nd power, one more than a dword can hold. An empty string inside
  // a multi value is refused because in REG_MULTI_SZ data an empty string marks the end of the
  // list.
  const Case cases[] = {
      {"[HKLM\\A]\n\"a\" = dword 4294967296\n", "line 2: dword"},
      {"[HKLM\\A]\n\"a\" = dword -1\n", "line 2: dword"},
      {"[HKLM\\A]\n\"a\" = sz \"open\n", "line 2: unterminated text"},
      {"[HKLM\\A]\n\n\"a\" = float 1\n", "line 3: unknown value type 'float'"},
      {"[HKEY_LOCAL\\A]\n", "line 1: unknown hive"},
      {"[HKLM\\A]\n\"a\" = binary 0g\n", "line 2: hexadecimal bytes expected"},
      {"[HKLM\\A]\n\"a\" = multi \"x\" \"\"\n", "line 2: multi: empty strings"},
      {"[HKLM\\A]\n\"a\" sz \"x\"\n", "line 2: '=' expected"},
  };
  for (const auto& c : cases) {
    // A valid section goes in front of each bad text. If import wrote as it parsed, that key would
    // exist by the time of the check at the end.
    Result r = Zemreg({"import", "-"}, std::string("[HKLM\\Before]\n\"v\" = dword 1\n") + c.text);
    EXPECT_EQ(r.status, 1) << c.text;
    // Two lines of prefix shift the numbers.
    std::string expected = c.message;
    int line = std::stoi(expected.substr(5)) + 2;
    expected = "line " + std::to_string(line) + expected.substr(expected.find(':'));
    EXPECT_NE(r.err.find(expected), std::string::npos) << r.err << " for " << c.text;
  }
  Result first = Zemreg({"import", "-"}, "; no key yet\n\"a\" = sz \"x\"\n[HKLM\\Before]\n");
  EXPECT_EQ(first.status, 1);
  EXPECT_NE(first.err.find("line 2: a value before the first [key]"), std::string::npos) << first.err;
  RegKey probe;
  EXPECT_EQ(RegKey::Open(Hive::LocalMachine, "Before", probe), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Zemreg({"import", "/nonexistent/file"}).status, 1);
}

// The whole store as zemreg exports it.
std::string ExportAll() {
  Result r = Zemreg({"export"});
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and so compiles only
  // in functions returning void.
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

TEST(Zemreg, AnImportThatFailsOnTheWayLeavesTheStoreAsItWas) {
  zem::test::TempRoot root;
  ASSERT_EQ(Zemreg({"import", "-"}, "[HKLM\\Software\\Brevik\\Before]\n\"v\" = dword 1\n").status, 0);
  const std::string before = ExportAll();
  // The file parses; the store refuses its last key (a name longer than 255 characters),
  // after keys and values before it, a new value in an existing key among them, were written.
  const std::string text = "[HKLM\\Software\\Brevik\\Before]\n\"w\" = dword 2\n"
                           "[HKLM\\Software\\Brevik\\New]\n\"a\" = sz \"x\"\n"
                           "[HKLM\\Software\\Brevik\\" + std::string(300, 'k') + "]\n";
  Result r = Zemreg({"import", "-"}, text);
  EXPECT_EQ(r.status, 1);
  // Shows that the error came from the store and not from the parser; otherwise the test would
  // pass without any write having been attempted.
  EXPECT_NE(r.err.find("cannot create"), std::string::npos) << r.err;
  EXPECT_EQ(ExportAll(), before);
}

// A killed import: the import of zemreg (parsed text, then ImportKeys) runs in a child
// process that kills itself at a known point inside the transaction, two thirds through
// a large file, when the store's write-ahead log already holds a good part of its writes.
// The store is as it was, and usable.
TEST(Zemreg, AKilledImportLeavesTheStoreAsItWas) {
  zem::test::TempRoot root;
  ASSERT_EQ(Zemreg({"import", "-"}, "[HKLM\\Software\\Brevik\\Before]\n\"v\" = dword 1\n").status, 0);
  const std::string before = ExportAll();
  const std::string wal = RegistryStorePath() + "-wal";

  // The kill comes after key 40000 of 60000, so many writes are done and many are still to come.
  constexpr std::size_t kKeys = 60000, kKilledAt = 40000;
  std::string big;
  for (std::size_t i = 0; i < kKeys; ++i)
    big += "[HKLM\\Software\\Brevik\\Bulk\\K" + std::to_string(i) + "]\n\"value\" = sz \"" + std::string(40, 'v') +
           "\"\n";
  std::vector<zem::zemreg::KeyText> keys;
  std::string error;
  ASSERT_TRUE(zem::zemreg::ParseText(big, keys, error)) << error;
  ASSERT_EQ(keys.size(), kKeys);

  CloseRegistryStore();  // the child opens the store of its own
  // SIGKILL cannot be caught, so no destructor or rollback code runs in the child. Recovery has to
  // come from what the store left on disk.
  const int status = zem::test::RunInChild(
      [&] {
        std::string why;
        zem::zemreg::ImportKeys(keys, why, [](std::size_t written) {
          if (written == kKilledAt) ::raise(SIGKILL);
        });
        return 0;
      },
      std::chrono::seconds(120));
  // A death by signal is reported as 128 plus its number, here 137. A status of 0 would mean that
  // the callback never saw its count.
  ASSERT_EQ(status, 128 + SIGKILL) << "the import ended before its kill point";
  // What was written before the kill had reached the file.
  struct stat st {};
  // Without this check the test could pass with all the writes still in the child's memory, which
  // would prove nothing about recovery.
  ASSERT_EQ(::stat(wal.c_str(), &st), 0);
  EXPECT_GT(st.st_size, 512 * 1024);

  EXPECT_EQ(ExportAll(), before);
  RegKey bulk;
  EXPECT_EQ(RegKey::Open(Hive::LocalMachine, "Software\\Brevik\\Bulk", bulk), ERROR_FILE_NOT_FOUND);
  // The store takes writes again.
  EXPECT_EQ(Zemreg({"set", "HKLM\\Software\\Brevik\\Before", "after", "dword", "3"}).status, 0);
  // Closes this process's store, opened again by the lookup above, before root goes out of scope.
  CloseRegistryStore();
}

TEST(Zemreg, GetSetAndDeleteSingleValues) {
  zem::test::TempRoot root;
  EXPECT_EQ(Zemreg({"set", "HKLM\\Software\\Brevik\\ZEM", "Mode", "dword", "0x10"}).status, 0);
  EXPECT_EQ(Zemreg({"set", "HKLM\\Software\\Brevik\\ZEM", "", "sz", "default \"x\""}).status, 0);
  EXPECT_EQ(Zemreg({"set", "HKLM\\Software\\Brevik\\ZEM", "List", "multi", "one", "two"}).status, 0);
  EXPECT_EQ(Zemreg({"set", "HKLM\\Software\\Brevik\\ZEM", "Bytes", "binary", "0102"}).status, 0);

  // Set in hexadecimal as Mode, read in decimal as mode.
  EXPECT_EQ(Zemreg({"get", "HKEY_LOCAL_MACHINE\\software\\brevik\\zem", "mode"}).out, "16\n");
  EXPECT_EQ(Zemreg({"get", "HKLM\\Software\\Brevik\\ZEM", ""}).out, "default \"x\"\n");
  EXPECT_EQ(Zemreg({"get", "HKLM\\Software\\Brevik\\ZEM", "List"}).out, "one\ntwo\n");
  EXPECT_EQ(Zemreg({"get", "HKLM\\Software\\Brevik\\ZEM", "Bytes"}).out, "0102\n");
  Result missing = Zemreg({"get", "HKLM\\Software\\Brevik\\ZEM", "Nope"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("not found"), std::string::npos);

  // Data that does not parse is a failure, status 1; an unknown type, hive or command is bad
  // usage, status 2.
  EXPECT_EQ(Zemreg({"set", "HKLM\\X", "a", "dword", "ten"}).status, 1);
  EXPECT_EQ(Zemreg({"set", "HKLM\\X", "a", "float", "1"}).status, 2);
  EXPECT_EQ(Zemreg({"set", "NOHIVE\\X", "a", "sz", "1"}).status, 2);
  EXPECT_EQ(Zemreg({"frobnicate"}).status, 2);
  Result help = Zemreg({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Text form"), std::string::npos);

  EXPECT_EQ(Zemreg({"delete", "HKLM\\Software\\Brevik\\ZEM", "MODE"}).status, 0);
  EXPECT_EQ(Zemreg({"get", "HKLM\\Software\\Brevik\\ZEM", "Mode"}).status, 1);
  // Deleting the key takes its subkey ZEM along, so the next get fails, and a second delete finds
  // nothing.
  EXPECT_EQ(Zemreg({"delete", "HKLM\\Software\\Brevik"}).status, 0);
  EXPECT_EQ(Zemreg({"get", "HKLM\\Software\\Brevik\\ZEM", "List"}).status, 1);
  EXPECT_EQ(Zemreg({"delete", "HKLM\\Software\\Brevik"}).status, 1);
  EXPECT_EQ(Zemreg({"delete", "HKLM"}).status, 2);
  RegKey software;
  // The parent of the deleted key stays, now without subkeys.
  EXPECT_EQ(RegKey::Open(Hive::LocalMachine, "Software", software), ERROR_SUCCESS);
  EXPECT_TRUE(software.SubKeys().empty());
}

}  // namespace
