/*
 * Reads the host's settings from the registry, opening the key afresh for each call, so a changed
 * value is seen by the next read. The readers return an empty result on failure and leave the
 * default to the caller, as ReadLineTimings does.
 */
#include "probenet/PNetSettings.h"

#include "platform/os/Registry.h"

namespace zem::pnet {
namespace {

// A null subKey opens the root key itself; "Peers" opens the root path with "\Peers" appended.
bool OpenKey(const char* subKey, zem::os::RegKey& key) {
  std::string path = kPNetKey;
  if (subKey) path += std::string("\\") + subKey;
  return zem::os::RegKey::Open(zem::os::Hive::LocalMachine, path, key) == ERROR_SUCCESS;
}

}  // namespace

std::optional<std::uint32_t> ReadSettingDword(const char* name, const char* subKey) {
  zem::os::RegKey key;
  DWORD value = 0;
  if (!OpenKey(subKey, key) || key.GetDword(name, value) != ERROR_SUCCESS) return std::nullopt;
  return value;
}

std::optional<std::string> ReadSettingString(const char* name, const char* subKey) {
  zem::os::RegKey key;
  std::string value;
  if (!OpenKey(subKey, key) || key.GetString(name, value) != ERROR_SUCCESS) return std::nullopt;
  return value;
}

std::vector<std::pair<std::string, std::string>> ReadSettingStrings(const char* subKey) {
  std::vector<std::pair<std::string, std::string>> out;
  zem::os::RegKey key;
  if (!OpenKey(subKey, key)) return out;
  // The index also advances past values that are not REG_SZ; the first failed enumeration ends the
  // list.
  for (DWORD i = 0;; ++i) {
    zem::os::RegValue v;
    if (key.EnumValue(i, v) != ERROR_SUCCESS) break;
    if (v.type == REG_SZ) out.emplace_back(v.name, zem::os::DecodeString(v.data));
  }
  return out;
}

LineTimings ReadLineTimings() {
  LineTimings t;
  t.answerDeadlineMs = ReadSettingDword("AnswerDeadline").value_or(kDefaultAnswerDeadlineMs);
  t.reconnectMs = ReadSettingDword("ReconnectInterval").value_or(kDefaultReconnectMs);
  return t;
}

}  // namespace zem::pnet
