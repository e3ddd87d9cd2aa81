// The text form of the registry store that zemreg imports and exports.
//
//   ; a comment line
//   [HKEY_LOCAL_MACHINE\Software\Brevik\Services\Run]
//   "1" = sz "EventUnit.EventManager"
//   @ = sz "the key's default value"
//   "Baud" = dword 9600
//   "Path" = expand "%ROOT%\\Tmp"
//   "Zones" = multi "a" "b"
//   "Raw" = binary 00ff10
//   "Odd" = type 5 0a0b
//
// A section names a key by its hive and path and creates it; the lines below it set
// values of that key. Texts are in double quotes with the escapes \\ \" \n \r \t and \xHH.
// A dword is decimal or 0x hexadecimal; binary data is hexadecimal, two digits a byte
// (blanks allowed between bytes); "type N" keeps a value of any other type as bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/Registry.h"

namespace zem::zemreg {

struct KeyText {
  zem::os::Hive hive;
  std::string path;
  std::vector<zem::os::RegValue> values;
};

// "HKEY_LOCAL_MACHINE\a\b" (or HKLM, HKCR, HKCU, HKU) → hive and path; false when the hive is unknown.
bool ParseKeyName(std::string_view text, zem::os::Hive& hive, std::string& path);

// Parses a whole text; on failure returns false with "line N: reason" in error.
bool ParseText(std::string_view text, std::vector<KeyText>& keys, std::string& error);

// One value line ("name" = type data) and a quoted text.
std::string FormatValue(const zem::os::RegValue& value);
std::string Quote(std::string_view text);

// The key and every key below it, each as a section, in enumeration order.
std::string ExportTree(zem::os::Hive hive, const std::string& path);

// Creates the keys and sets the values in one store transaction: at the first error (or
// when the process dies on the way) the store is left as it was. written, when given, is
// called with the count of keys written so far after each key, inside the transaction.
LONG ImportKeys(const std::vector<KeyText>& keys, std::string& error,
                const std::function<void(std::size_t)>& written = {});

}  // namespace zem::zemreg
