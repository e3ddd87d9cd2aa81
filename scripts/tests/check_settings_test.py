#!/usr/bin/env python3
"""Cases of scripts/check-settings.py on small source trees of their own."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-settings.py")

# A module whose settings are read directly, through a helper that takes the key from its
# callers, and by a name made at run time.
SOURCES = {
    "mod/Settings.h": """
        #pragma once
        inline constexpr const char* kModKey = "Software\\\\Test\\\\Mod";
        inline constexpr const char* kOtherKey = "Software\\\\Test\\\\Other";
        unsigned ReadLimit(const char* settingsKey, unsigned fallback = 4);
        """,
    "mod/Settings.cpp": """
        #include "mod/Settings.h"
        #include "platform/os/Registry.h"
        namespace {
        bool ReadDword(const char* settingsKey, const char* name, DWORD& out) {
          zem::os::RegKey key;
          return zem::os::RegKey::Open(zem::os::Hive::LocalMachine, settingsKey, key) == ERROR_SUCCESS &&
                 key.GetDword(name, out) == ERROR_SUCCESS;
        }
        }  // namespace
        unsigned ReadLimit(const char* settingsKey, unsigned fallback) {
          DWORD v = 0;
          return ReadDword(settingsKey, "Limit", v) ? v : fallback;
        }
        std::string Address() {
          zem::os::RegKey key;
          std::string text;
          if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kModKey, key) == ERROR_SUCCESS)
            key.GetString("Address", text);
          return text;
        }
        """,
    "mod/User.cpp": """
        #include "mod/Settings.h"
        unsigned Limit() { return ReadLimit(kOtherKey); }
        """,
    "ports/Ports.cpp": """
        #include "platform/os/Registry.h"
        std::string Mapped(const std::string& name) {
          zem::os::RegKey key;
          std::string out;
          if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, "Software\\\\Test\\\\Ports", key) == ERROR_SUCCESS)
            key.GetString(name, out);
          return out;
        }
        """,
    "mod/tests/ModTest.cpp": """
        #include "platform/os/Registry.h"
        void Test() {
          zem::os::RegKey key;
          zem::os::RegKey::Open(zem::os::Hive::LocalMachine, "Software\\\\Test\\\\OnlyTests", key);
          key.GetString("Ignored", text);
        }
        """,
}

# A helper in a file of its own reads from a key its caller opens and hands in.
HANDED_IN = {"mod/ReadSpeed.h": """
    #pragma once
    #include "platform/os/Registry.h"
    unsigned ReadSpeed(const zem::os::RegKey& key);
    """, "mod/ReadSpeed.cpp": """
    #include "mod/ReadSpeed.h"
    unsigned ReadSpeed(const zem::os::RegKey& key) {
      DWORD v = 0;
      key.GetDword("Speed", v);
      return v;
    }
    """, "mod/Speed.cpp": """
    #include "mod/ReadSpeed.h"
    #include "mod/Settings.h"
    unsigned Speed() {
      zem::os::RegKey key;
      if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kModKey, key) != ERROR_SUCCESS) return 0;
      return ReadSpeed(key);
    }
    """}
# The hive opened as an object, a temporary and a variable.
HIVE_OBJECT = {"mod/Hive.cpp": """
    #include "platform/os/Registry.h"
    DWORD Rate() {
      zem::os::RegKey key;
      DWORD v = 0;
      if (zem::os::RegKey(zem::os::Hive::LocalMachine).Open("Software\\\\Test\\\\Mod", key) == ERROR_SUCCESS)
        key.GetDword("Rate", v);
      const zem::os::RegKey machine(zem::os::Hive::LocalMachine);
      if (machine.Open("Software\\\\Test\\\\Other", key) == ERROR_SUCCESS) key.GetDword("Depth", v);
      return v;
    }
    """}

ROWS = {
    "address": "| `Software\\Test\\Mod` | `Address` | SZ | none | `mod/Settings.cpp` | the address |",
    "limit": "| `Software\\Test\\Other` | `Limit` | DWORD | 4 | `mod/User.cpp` | the limit |",
    "ports": "| `Software\\Test\\Ports` | `<COMn:>` | SZ | none | `ports/Ports.cpp` | a tty |",
}


def run(rows, extra_sources=None):
  with tempfile.TemporaryDirectory() as root:
    for path, text in {**SOURCES, **(extra_sources or {})}.items():
      os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
      with open(os.path.join(root, path), "w") as f:
        f.write(textwrap.dedent(text))
    with open(os.path.join(root, "README.md"), "w") as f:
      f.write("# Test\n\n## Settings\n\n| key | value | type | default | read by | what it does |\n"
              "| --- | --- | --- | --- | --- | --- |\n" + "\n".join(rows) + "\n\n## After\n\n"
              "| `Software\\Test\\Mod` | `NotARow` | SZ | none | `mod/Settings.cpp` | outside the section |\n")
    result = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
    return result.returncode, result.stdout + result.stderr


class CheckSettingsTest(unittest.TestCase):
  def test_a_table_that_matches_the_code_passes(self):
    code, out = run(ROWS.values())
    self.assertEqual(code, 0, out)
    self.assertIn("3 rows", out)

  def test_each_mismatch_fails_with_its_reason(self):
    wrong_key = ROWS["limit"].replace("Other", "Mod")
    extra = {"extra/Extra.cpp": """
        #include "platform/os/Registry.h"
        void Touch() { zem::os::RegKey k; zem::os::RegKey::Create(zem::os::Hive::LocalMachine, "Software\\\\Test\\\\Extra", k); }
        """}
    cases = [
        ("a value read without a row", [ROWS["address"], ROWS["ports"]], None,
         "reads Software\\Test\\Other \\ Limit: no row"),
        ("a row no code reads", [*ROWS.values(), "| `Software\\Test\\Mod` | `Speed` | DWORD | 1 | `mod/Settings.cpp` | x |"],
         None, "no code reads Software\\Test\\Mod \\ Speed"),
        ("a helper's value under another caller's key", [ROWS["address"], wrong_key, ROWS["ports"]], None,
         "no code reads Software\\Test\\Mod \\ Limit"),
        ("a read by pattern without its placeholder row", [ROWS["address"], ROWS["limit"]], None,
         "ports/Ports.cpp:7 reads values of Software\\Test\\Ports by pattern"),
        ("a placeholder row of a file that reads no pattern",
         [*ROWS.values(), "| `Software\\Test\\Mod` | `<n>` | SZ | none | `mod/Settings.cpp` | x |"], None,
         "no file it names reads values of Software\\Test\\Mod by pattern"),
        ("a row whose reading file does not exist",
         [ROWS["address"].replace("mod/Settings.cpp", "mod/Gone.cpp"), ROWS["limit"], ROWS["ports"]], None,
         "mod/Gone.cpp does not exist"),
        ("a key opened without any row", list(ROWS.values()), extra,
         "the code opens Software\\Test\\Extra: no row"),
        ("a read on a key handed in from another file", list(ROWS.values()), HANDED_IN,
         "mod/ReadSpeed.cpp:5 reads Software\\Test\\Mod \\ Speed: no row"),
        ("a read of a key opened from the hive as a temporary", list(ROWS.values()), HIVE_OBJECT,
         "mod/Hive.cpp:7 reads Software\\Test\\Mod \\ Rate: no row"),
        ("a read of a key opened from the hive as a variable", list(ROWS.values()), HIVE_OBJECT,
         "mod/Hive.cpp:9 reads Software\\Test\\Other \\ Depth: no row"),
    ]
    for name, rows, sources, expected in cases:
      with self.subTest(name):
        code, out = run(rows, sources)
        self.assertEqual(code, 1, out)
        self.assertIn(expected, out)

  def test_reads_through_a_handed_in_key_or_the_hive_object_match_their_rows(self):
    rows = [*ROWS.values(), "| `Software\\Test\\Mod` | `Speed` | DWORD | 0 | `mod/ReadSpeed.cpp` | x |",
            "| `Software\\Test\\Mod` | `Rate` | DWORD | 0 | `mod/Hive.cpp` | x |",
            "| `Software\\Test\\Other` | `Depth` | DWORD | 0 | `mod/Hive.cpp` | x |"]
    code, out = run(rows, {**HANDED_IN, **HIVE_OBJECT})
    self.assertEqual(code, 0, out)

  def test_a_key_the_checker_cannot_follow_is_a_problem(self):
    code, out = run(ROWS.values(), {"odd/Odd.cpp": """
        #include "platform/os/Registry.h"
        void Odd(int i) {
          zem::os::RegKey key;
          zem::os::RegKey::Open(zem::os::Hive::LocalMachine, PathOf(i), key);
          key.GetString("Value", text);
        }
        """})
    self.assertEqual(code, 1, out)
    self.assertIn("odd/Odd.cpp:5: cannot tell which key this opens", out)


if __name__ == "__main__":
  unittest.main()
