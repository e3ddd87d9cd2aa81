/*
 * Fills the caller's record in two passes, first from uname and then from the build key's values.
 * ReadText converts each registry value and Cut bounds the length of the texts. Nothing is rolled
 * back, so a failure in the second pass leaves the kernel's part in place.
 */
#include "common/OsBuildInfo.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/os/Registry.h"

namespace zem {
namespace {

constexpr std::size_t kTextChars = 128;
constexpr std::size_t kValueBytes = 256;

std::string Cut(std::string text) {
  if (text.size() >= kTextChars) text.resize(kTextChars - 1);
  return text;
}

// A value of the build key as text; false for a missing, oversized or wrongly typed one.
bool ReadText(const zem::os::RegKey& key, const char* name, bool numberAllowed, std::string& out) {
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
  if (key.QueryValue(name, &type, &data) != ERROR_SUCCESS || data.size() > kValueBytes) return false;
  if (type == REG_SZ) {
    std::string text(data.begin(), data.end());
    // Stored data may include its terminator; the text ends at the first NUL, or at the end of the
    // data if there is none.
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    out = Cut(std::move(text));
    return true;
  }
  if (numberAllowed && type == REG_DWORD && data.size() == 4) {
    // Least significant byte first: E4 04 00 00 becomes 0x04E4 and is written "04e4".
    const std::uint32_t value = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    char text[16];
    std::snprintf(text, sizeof text, "%04x", value);
    out = text;
    return true;
  }
  return false;
}

}  // namespace

HRESULT GetOsBuildInfo(OsBuildInfo* info) {
  if (info == nullptr) return E_POINTER;
  utsname system{};
  if (::uname(&system) != 0) return E_FAIL;
  // Preset because sscanf stops at the first mismatch: "6.1-rc" gives 6, 1 and leaves 0.
  unsigned numbers[3] = {0, 0, 0};
  std::sscanf(system.release, "%u.%u.%u", &numbers[0], &numbers[1], &numbers[2]);
  info->majorVersion = numbers[0];
  info->minorVersion = numbers[1];
  info->buildNumber = numbers[2];
  info->platformId = 0;
  info->servicePack = Cut(system.version);
  info->size = kOsBuildInfoSize;

  zem::os::RegKey key;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kOsBuildKey, key) != ERROR_SUCCESS) return E_FAIL;
  if (!ReadText(key, "Version", false, info->version) || !ReadText(key, "Name", false, info->name) ||
      !ReadText(key, "Description", false, info->description) || !ReadText(key, "Codepage", true, info->codepage))
    return E_FAIL;
  return S_OK;
}

}  // namespace zem
