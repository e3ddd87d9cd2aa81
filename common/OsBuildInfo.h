// The operating system's version and the build record of the installation.
//
// The version comes from uname (release "major.minor.build..."); the build record is the
// registry key "\SOFTWARE\Microsoft\Windows\CurrentVersion\Build" of HKEY_LOCAL_MACHINE
// (leading backslash included) with the texts Version, Name, Description and Codepage.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/HResult.h"

namespace zem {

inline constexpr const char* kOsBuildKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Build";

struct OsBuildInfo {
  std::uint32_t size = 0;  // 1300 once filled
  std::uint32_t majorVersion = 0;
  std::uint32_t minorVersion = 0;
  std::uint32_t buildNumber = 0;
  std::uint32_t platformId = 0;  // 0: a POSIX system (the only kind here)
  std::string servicePack;       // the kernel's version text
  std::string version;           // the four texts hold at most 127 characters
  std::string name;
  std::string description;
  std::string codepage;          // a number is written as four lower-case hex digits
};

inline constexpr std::uint32_t kOsBuildInfoSize = 1300;

// E_POINTER for no record; E_FAIL when the version cannot be read, the key cannot be
// opened or one of the four values is missing, longer than 256 bytes or of another type
// than text (Codepage: text or a 32-bit number). The record may be partly filled then.
HRESULT GetOsBuildInfo(OsBuildInfo* info);

}  // namespace zem
