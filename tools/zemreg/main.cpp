// zemreg: the registry store of an installation root on the command line.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/Paths.h"
#include "tools/zemreg/RegText.h"

namespace {

using zem::os::Hive;
using zem::os::RegKey;

// A raw string, so the backslashes and quotes of the examples print just as typed here. It ends at
// the first closing parenthesis followed directly by a double quote, so the text itself must not
// contain that pair.
const char kHelp[] = R"(Usage: zemreg COMMAND ...
The registry store of the installation root in ZEM_ROOT.

  zemreg export [KEY]             print KEY and everything below it (all hives without KEY)
  zemreg import FILE              create the keys and set the values of FILE ("-": standard input);
                                  nothing is written when the file has an error
  zemreg get KEY NAME             print one value: text, decimal dword, one line per
                                  multi string, hexadecimal binary
  zemreg set KEY NAME TYPE DATA   set one value (creating KEY); TYPE is sz, expand,
                                  dword, multi (DATA: one argument per string) or binary (hex)
  zemreg delete KEY [NAME]        delete the value NAME, or without NAME the key and its subtree
  zemreg --help

KEY is a hive and a path: HKEY_LOCAL_MACHINE\Software\Brevik (also HKLM, HKCR, HKCU, HKU).
NAME "" is the key's default value. Key and value names ignore case.

Text form (export writes it, import reads it):
  ; a comment line
  [HKEY_LOCAL_MACHINE\Software\Brevik\Services\Run]
  "1" = sz "EventUnit.EventManager"
  @ = sz "the key's default value"
  "Baud" = dword 9600
  "Path" = expand "%ROOT%\\Tmp"
  "Zones" = multi "a" "b"
  "Raw" = binary 00ff10
  "Odd" = type 5 0a0b
A [section] names a key and creates it; the lines below it set that key's values.
Texts are in double quotes with the escapes \\ \" \n \r \t and \xHH. A dword is decimal
or 0x hexadecimal. Binary data is hexadecimal, two digits a byte. "type N hex" keeps a
value of any other type, or one whose bytes the typed forms cannot give back, byte for byte.

Exit status: 0 done, 1 failed (message on standard error), 2 bad usage.
)";

// Returns the exit status, so a command can report and leave in one return statement. The message
// goes to standard error, which keeps standard output free for data that may be piped on.
int Usage(const std::string& why) {
  std::fprintf(stderr, "zemreg: %s\nTry 'zemreg --help'.\n", why.c_str());
  return 2;
}

// Like Usage, but for a well-formed command that could not be carried out. Scripts can tell the
// two apart by status 1 against 2.
int Fail(const std::string& why) {
  std::fprintf(stderr, "zemreg: %s\n", why.c_str());
  return 1;
}

bool Key(const std::string& text, Hive& hive, std::string& path) { return zem::zemreg::ParseKeyName(text, hive, path); }

// Collects the whole text in memory before printing, so a refused key leaves standard output
// empty.
int Export(const std::vector<std::string>& args) {
  std::string out;
  if (args.empty()) {
    for (Hive h : {Hive::ClassesRoot, Hive::CurrentUser, Hive::LocalMachine, Hive::Users})
      out += zem::zemreg::ExportTree(h, "");
  } else if (args.size() == 1) {
    Hive hive;
    std::string path;
    if (!Key(args[0], hive, path)) return Usage("unknown hive in " + args[0]);
    // ExportTree returns only text and has no way to report an error, so opening the key first is
    // what turns a missing key into a message and status 1.
    RegKey probe;
    if (LONG rc = RegKey::Open(hive, path, probe); rc != ERROR_SUCCESS)
      return Fail("cannot open " + args[0] + " (error " + std::to_string(rc) + ")");
    out = zem::zemreg::ExportTree(hive, path);
  } else {
    return Usage("export takes at most one key");
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Standard output is buffered, so a write error such as a full disk may show up only at the
  // flush.
  return std::fflush(stdout) == 0 ? 0 : Fail("cannot write the output");
}

int Import(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage("import takes one file");
  std::string text;
  if (args[0] == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream in(args[0], std::ios::binary);
    if (!in) return Fail("cannot read " + args[0] + ": " + std::strerror(errno));
    // Stream buffer iterators copy every byte, blanks and line ends included, where formatted
    // input would skip them.
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<zem::zemreg::KeyText> keys;
  std::string error;
  if (!zem::zemreg::ParseText(text, keys, error)) return Fail(args[0] + ": " + error);
  if (zem::zemreg::ImportKeys(keys, error) != ERROR_SUCCESS) return Fail(error);
  return 0;
}

int Get(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage("get takes a key and a value name");
  Hive hive;
  std::string path;
  if (!Key(args[0], hive, path)) return Usage("unknown hive in " + args[0]);
  RegKey key;
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
  LONG rc = RegKey::Open(hive, path, key);
  // Opening and querying share one rc, so a missing key and a missing value both end in the same
  // "not found" message. Quote there keeps an empty name visible.
  if (rc == ERROR_SUCCESS) rc = key.QueryValue(args[1], &type, &data);
  if (rc == ERROR_FILE_NOT_FOUND) return Fail("not found: " + args[0] + " " + zem::zemreg::Quote(args[1]));
  if (rc != ERROR_SUCCESS) return Fail("cannot read (error " + std::to_string(rc) + ")");
  std::string out;
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    // The stored type picks the output form. A dword whose data is not four bytes long matches no
    // typed form and falls through to the hexadecimal one.
    out = zem::os::DecodeString(data) + "\n";
  } else if (type == REG_DWORD && data.size() == 4) {
    DWORD n = 0;
    key.GetDword(args[1], n);
    out = std::to_string(n) + "\n";
  } else if (type == REG_MULTI_SZ) {
    for (const auto& s : zem::os::DecodeMultiString(data)) out += s + "\n";
  } else {
    // Two digits and the terminating NUL; a byte never needs more than ff. The bytes 1 and 2 print
    // as 0102, and empty data prints a bare line end.
    char buf[3];
    for (auto b : data) {
      std::snprintf(buf, sizeof buf, "%02x", b);
      out += buf;
    }
    out += "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}

int Set(const std::vector<std::string>& args) {
  if (args.size() < 3) return Usage("set takes a key, a value name, a type and data");
  Hive hive;
  std::string path;
  if (!Key(args[0], hive, path)) return Usage("unknown hive in " + args[0]);
  // Build the value through the text form, so the command line and files accept the same data.
  const std::string& type = args[2];
  // For the arguments Mode, dword and 0x10 the finished line is "Mode" = dword 0x10, with the name
  // in quotes.
  std::string line = zem::zemreg::Quote(args[1]) + " = " + type;
  if (type == "sz" || type == "expand") {
    if (args.size() != 4) return Usage(type + " takes one text");
    line += " " + zem::zemreg::Quote(args[3]);
  } else if (type == "dword" || type == "binary") {
    if (args.size() != 4) return Usage(type + " takes one argument");
    // Passed on unquoted, so the parser judges the number or the hex digits. Data such as "ten"
    // therefore fails there with status 1, while an unknown type is bad usage with status 2.
    line += " " + args[3];
  } else if (type == "multi") {
    for (std::size_t i = 3; i < args.size(); ++i) line += " " + zem::zemreg::Quote(args[i]);
  } else {
    return Usage("unknown type " + type + " (sz, expand, dword, multi, binary)");
  }
  std::vector<zem::zemreg::KeyText> keys;
  std::string error;
  if (!zem::zemreg::ParseText("[" + std::string(zem::os::HiveName(hive)) + "]\n" + line + "\n", keys, error))
    return Fail(error.substr(error.find(':') + 2));
  // Created only after the data has parsed, so a bad value does not leave a new empty key behind.
  RegKey key;
  LONG rc = RegKey::Create(hive, path, key);
  const auto& v = keys.at(0).values.at(0);
  if (rc == ERROR_SUCCESS) rc = key.SetValue(v.name, v.type, v.data);
  return rc == ERROR_SUCCESS ? 0 : Fail("cannot set (error " + std::to_string(rc) + ")");
}

int Delete(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return Usage("delete takes a key and optionally a value name");
  Hive hive;
  std::string path;
  if (!Key(args[0], hive, path)) return Usage("unknown hive in " + args[0]);
  LONG rc;
  if (args.size() == 2) {
    RegKey key;
    rc = RegKey::Open(hive, path, key);
    if (rc == ERROR_SUCCESS) rc = key.DeleteValue(args[1]);
  } else {
    // The path is relative to the hive's root key. With an empty path there is no subkey to
    // delete, and the store's ERROR_INVALID_PARAMETER is reported as bad usage.
    rc = RegKey(hive).DeleteKey(path);
    if (rc == ERROR_INVALID_PARAMETER) return Usage("a hive itself cannot be deleted");
  }
  if (rc == ERROR_FILE_NOT_FOUND) return Fail("not found");
  return rc == ERROR_SUCCESS ? 0 : Fail("cannot delete (error " + std::to_string(rc) + ")");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("no command");
  std::string command = argv[1];
  // The arguments after the command name. With argc 2 both pointers are equal and the list is
  // empty, which export accepts as "all hives".
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (command == "export") return Export(args);
  if (command == "import") return Import(args);
  if (command == "get") return Get(args);
  if (command == "set") return Set(args);
  if (command == "delete") return Delete(args);
  return Usage("unknown command " + command);
}
