/*
 * Finds the pad for password columns and applies it to text by XOR, so a second Scramble with the
 * same pad restores text that has no zero units.
 */
#include "dataaccess/Passwd.h"

#include "platform/os/Utf8.h"
#include "platform/log/Log.h"
#include "platform/os/Registry.h"

namespace zem::dao {

const char kDefaultPasswdPad[kPadLength + 1] = "Vq7#Lm2$Rx9&Tb4*Kz6!Hc1?Wn8+Fd3=Jp5%Gs";
static_assert(sizeof(kDefaultPasswdPad) == kPadLength + 1);

bool IsValidPad(std::string_view pad) noexcept {
  if (pad.size() != kPadLength) return false;
  for (char c : pad) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

std::string PasswdPad() {
  HKEY key = nullptr;
  std::string pad;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Brevik\\ZEM\\DataAccess", 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    DWORD type = 0;
    BYTE data[128];
    DWORD size = sizeof data;
    if (RegQueryValueEx(key, "PasswdPad", nullptr, &type, data, &size) == ERROR_SUCCESS && type == REG_SZ) {
      pad = zem::os::DecodeString(std::span<const std::uint8_t>(data, size));
      if (!IsValidPad(pad)) {
        logMessage(LOG_PRI_WARNING, "dataaccess: PasswdPad setting ignored (needs %zu printable characters)",
                   kPadLength);
        pad.clear();
      }
    }
    RegCloseKey(key);
  }
  return pad.empty() ? std::string(kDefaultPasswdPad) : pad;
}

// The pad must not be empty, since its size is the divisor that makes it repeat.
std::string Scramble(std::string_view text, std::string_view pad) {
  std::u16string units = zem::os::Utf8ToUtf16(text);
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto k = static_cast<char16_t>(static_cast<unsigned char>(pad[i % pad.size()]));
    // With pad character 'q' (0x71), 'A' (0x41) becomes '0' (0x30) and turns back the same way,
    // while 'q' stays. A printable ASCII pad changes only the low seven bits, so surrogate pairs
    // stay valid for the conversion to UTF-8.
    if (units[i] != k) units[i] = static_cast<char16_t>(units[i] ^ k);
  }
  return zem::os::Utf16ToUtf8(units);
}

}  // namespace zem::dao
