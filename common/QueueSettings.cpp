/*
 * Reads two optional DWORD settings, opening the key again on each call, so a changed value shows
 * at the next call; a key that cannot be opened is treated like a missing value.
 */
#include "common/QueueSettings.h"

#include <optional>
#include <string_view>

#include "platform/os/Registry.h"

namespace zem {
namespace {

std::optional<DWORD> ReadDword(const char* settingsKey, std::string_view name) {
  zem::os::RegKey key;
  DWORD value = 0;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, settingsKey, key) != ERROR_SUCCESS ||
      key.GetDword(name, value) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

}  // namespace

DWORD QueueWaitSetting(const char* settingsKey, DWORD fallback) {
  return ReadDword(settingsKey, "QueueWaitMs").value_or(fallback);
}

std::size_t QueueLimitSetting(const char* settingsKey, std::size_t fallback) {
  // A missing value becomes 0, so it takes the same way to the fallback as a stored 0.
  const DWORD limit = ReadDword(settingsKey, "QueueLimit").value_or(0);
  return limit ? limit : fallback;
}

}  // namespace zem
