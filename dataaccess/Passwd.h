// Scrambling of password columns (ValuePasswd). One rule serves both directions: the
// UTF-16 code unit at position i is XORed with pad[i % 38], unless it equals that pad
// character, in which case it stays as it is (so no unit ever becomes 0).
//
// The pad is a setting: REG_SZ "PasswdPad" under HKEY_LOCAL_MACHINE\Software\Brevik\ZEM\DataAccess,
// 38 printable ASCII characters; without a valid setting the built-in default applies.
// Every program that reads or writes these columns must use the same pad.
#pragma once

#include <string>
#include <string_view>

namespace zem::dao {

inline constexpr std::size_t kPadLength = 38;
extern const char kDefaultPasswdPad[kPadLength + 1];

// The pad in force (the setting, or the default).
std::string PasswdPad();
// True when the text can serve as a pad.
bool IsValidPad(std::string_view pad) noexcept;

std::string Scramble(std::string_view text, std::string_view pad);

}  // namespace zem::dao
