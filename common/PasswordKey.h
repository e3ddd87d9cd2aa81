// The installation's key of the stored account passwords (tb_ispservice isp_passwd),
// shared by the modules that decipher them and the tool that enciphers them: the first
// line of a key file that only the system's user may read (its path the setting KeyFile
// under HKEY_LOCAL_MACHINE "Software\Brevik\ZEM\Passwords", a console path; default
// "\Disk\ZEM\Init\passwd.key").
// The key is never logged; a refused file is logged with its path and the reason.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/com/Bstr.h"
#include "platform/com/HResult.h"

namespace zem {

inline constexpr const char* kPasswordSettingsKey = "Software\\Brevik\\ZEM\\Passwords";
inline constexpr const char* kDefaultPasswordKeyFile = "\\Disk\\ZEM\\Init\\passwd.key";
inline constexpr std::size_t kPasswordKeyMinLength = 16;
inline constexpr std::size_t kPasswordKeyMaxLength = 64;

// 16 to 64 printable ASCII characters.
bool IsValidPasswordKey(std::string_view key);

// S_OK with the key; E_ACCESSDENIED when the file is not a regular file of the system's
// user or others may read or write it; E_FAIL when it cannot be read; E_INVALIDARG when
// its first line is not a key.
HRESULT ReadPasswordKey(std::string* key);

// Overwrites a secret's characters, then empties it.
void WipeSecret(std::string& secret) noexcept;
void WipeSecret(com::Bstr& secret) noexcept;

}  // namespace zem
