// The load conditions of an application: registry values, files, typed keys, database
// versions.
#include <sys/stat.h>

#include <algorithm>

#include "platform/os/Paths.h"
#include "platform/os/Registry.h"
#include "supervisor/DatabaseOpener.h"
#include "supervisor/ProcessManager.h"
#include "supervisor/SetupSteps.h"

namespace zem::supervisor {

namespace {

bool Met(bool test, std::int32_t presence) { return presence != 0 ? test : !test; }

bool RegistryValueEquals(const RegistryKeyEntry& condition) {
  zem::os::Hive hive = zem::os::Hive::LocalMachine;
  const std::string path = SplitRegistryRoot(condition.regKey, hive);
  zem::os::RegKey key;
  if (zem::os::RegKey::Open(hive, path, key) != ERROR_SUCCESS) return false;
  DWORD type = 0;
  std::vector<std::uint8_t> data;
  if (key.QueryValue(condition.dataName, &type, &data) != ERROR_SUCCESS || data.size() > 1028) return false;
  const char kind = condition.dataType.empty() ? '\0' : condition.dataType[0];
  if (type == REG_DWORD && (kind == 'D' || kind == 'd')) {
    DWORD value = 0;
    return key.GetDword(condition.dataName, value) == ERROR_SUCCESS &&
           value == static_cast<DWORD>(ParseDecimal(condition.dataValue));
  }
  if ((type == REG_SZ || type == REG_EXPAND_SZ) && (kind == 'S' || kind == 's')) {
    std::string value;
    return key.GetString(condition.dataName, value) == ERROR_SUCCESS && value == condition.dataValue;
  }
  return false;
}

bool FileExists(const std::string& consolePath) {
  const auto path = zem::os::MapPathInsideRoot(consolePath);
  struct stat st {};
  return path && ::stat(path->c_str(), &st) == 0;
}

}  // namespace

int CheckRegistryConditions(const std::vector<RegistryKeyEntry>& conditions) {
  for (const RegistryKeyEntry& condition : conditions) {
    if (!Met(RegistryValueEquals(condition), condition.phase)) return 0;
  }
  return 1;
}

int CheckFileConditions(const std::vector<FileCondition>& conditions) {
  for (const FileCondition& condition : conditions) {
    if (!Met(FileExists(condition.path), condition.presence)) return 0;
  }
  return 1;
}

int CheckKeyboardConditions(const std::vector<KeyboardCondition>& conditions, const KeyboardRing& ring) {
  const auto typed = ring.Bytes();
  for (const KeyboardCondition& condition : conditions) {
    const bool found =
        std::find(typed.begin(), typed.end(), static_cast<std::uint8_t>(condition.key)) != typed.end();
    if (!Met(found, condition.presence)) return 0;
  }
  return 1;
}

int CheckDatabaseConditions(const DatabaseCare& care, const std::vector<DatabaseVersionCondition>& conditions) {
  for (const DatabaseVersionCondition& condition : conditions) {
    const std::int32_t actual = GetDatabaseVersion(care, condition.kind);
    if (actual < 0) return actual;
    if (!Met(VersionRelationHolds(condition.op, actual, ParseDecimal(condition.version)), condition.presence)) return 0;
  }
  return 1;
}

}  // namespace zem::supervisor
