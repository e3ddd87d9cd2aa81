// SplitRegistryRoot, WriteRegistrySetting, ApplyRegistrySettings, RemoveRegistrySettings.
#include <optional>

#include "platform/log/Log.h"
#include "supervisor/InitXmlReader.h"
#include "supervisor/SetupSteps.h"
#include "supervisor/SupervisorLog.h"

namespace zem::supervisor {

using zem::os::Hive;
using zem::os::RegKey;

// The part before the first '\' is cut off only when HiveFromName knows it; otherwise the whole
// path is taken below LocalMachine. A path without any '\' is likewise kept whole, even if it is
// itself a hive name. root is set in both cases.
std::string SplitRegistryRoot(std::string_view path, Hive& root) {
  const std::size_t slash = path.find('\\');
  if (slash != std::string_view::npos) {
    if (const std::optional<Hive> named = zem::os::HiveFromName(path.substr(0, slash))) {
      root = *named;
      return std::string(path.substr(slash + 1));
    }
  }
  root = Hive::LocalMachine;
  return std::string(path);
}

// Returns 1 when the value is written, else the error code it has already logged and shown. The
// key is created first, so it exists even when the type is then refused.
int WriteRegistrySetting(const DatabaseCare& care, const std::string& keyPath, const std::string& valueName,
                         char dataType, const std::string& data) {
  Hive root = Hive::LocalMachine;
  const std::string subPath = SplitRegistryRoot(keyPath, root);
  RegKey key;
  if (RegKey::Create(root, subPath, key) != ERROR_SUCCESS) {
    Log(LOG_PRI_ERR, "Can't create registry key %s. Error %x", keyPath.c_str(), static_cast<unsigned>(kErrRegistryKey));
    care.Show(kErrRegistryKey, subPath.c_str());
    return kErrRegistryKey;
  }
  if (dataType == 'S' || dataType == 's') {
    if (key.SetString(valueName, data) != ERROR_SUCCESS) {
      Log(LOG_PRI_ERR, "Can't writing string to registry. Value %s, data name %s, error %x", data.c_str(),
          valueName.c_str(), static_cast<unsigned>(kErrRegistryValue));
      care.Show(kErrRegistryValue, subPath.c_str(), valueName.c_str());
      return kErrRegistryValue;
    }
  } else if (dataType == 'D' || dataType == 'd') {
    // A negative number keeps its bit pattern: -1 is stored as 0xFFFFFFFF.
    const std::int32_t number = ParseDecimal(data);
    if (key.SetDword(valueName, static_cast<DWORD>(number)) != ERROR_SUCCESS) {
      Log(LOG_PRI_ERR, "Can't writing binary to registry. Value %d, data name %s, error %x.", number,
          valueName.c_str(), static_cast<unsigned>(kErrRegistryValue));
      care.Show(kErrRegistryValue, subPath.c_str(), valueName.c_str());
      return kErrRegistryValue;
    }
  } else {
    // The type's first byte is what was not understood.
    Log(LOG_PRI_ERR, "Unsuported registry type. Key %d, error %x", static_cast<unsigned char>(dataType),
        static_cast<unsigned>(kErrRegistryType));
    care.Show(kErrRegistryType, subPath.c_str(), valueName.c_str());
    return kErrRegistryType;
  }
  return 1;
}

// Stops at the first failure and leaves the earlier values written. For entries with phases 0, 1,
// 0 and phase 0 the first and third are written and the result is 2.
int ApplyRegistrySettings(const DatabaseCare& care, const std::vector<RegistryKeyEntry>& keys, std::int32_t phase) {
  int count = 0;
  for (const RegistryKeyEntry& entry : keys) {
    if (entry.phase != phase) continue;
    ++count;
    // An empty type becomes '\0', which WriteRegistrySetting refuses as unsupported; of a longer
    // one only the first character counts.
    const char type = entry.dataType.empty() ? '\0' : entry.dataType[0];
    const int result = WriteRegistrySetting(care, entry.regKey, entry.dataName, type, entry.dataValue);
    if (result < 0) return result;
  }
  return count;
}

// Undoes the entries of one phase: an empty value name deletes the whole key, a name only that
// value. The first failure returns before the service lists are removed, and a key that cannot be
// opened is already such a failure.
int RemoveRegistrySettings(const DatabaseCare& care, const std::vector<RegistryKeyEntry>& keys, std::int32_t phase) {
  int count = 0;
  for (const RegistryKeyEntry& entry : keys) {
    if (entry.phase != phase) continue;
    ++count;
    Hive root = Hive::LocalMachine;
    const std::string subPath = SplitRegistryRoot(entry.regKey, root);
    RegKey key;
    if (RegKey::Open(root, subPath, key) != ERROR_SUCCESS) {
      Log(LOG_PRI_ERR, "Can't open registry key %s. Error %x", entry.regKey.c_str(),
          static_cast<unsigned>(kErrRegistryKey));
      care.Show(kErrRegistryKey, subPath.c_str());
      return kErrRegistryKey;
    }
    if (entry.dataName.empty()) {
      // Deleted from the hive's root by path; in this branch the key opened above only showed that
      // it exists.
      const LONG deleted = RegKey(root).DeleteKey(subPath);
      if (deleted != ERROR_SUCCESS) {
        Log(LOG_PRI_ERR, "Can't delete registry key %s. Error %x", entry.regKey.c_str(),
            static_cast<unsigned>(deleted));
        care.Show(kErrRegistryDelete, subPath.c_str());
        return kErrRegistryDelete;
      }
    } else if (key.DeleteValue(entry.dataName) != ERROR_SUCCESS) {
      Log(LOG_PRI_ERR, "Can't delete registry key %s, value %s. Error %x", entry.regKey.c_str(),
          entry.dataName.c_str(), static_cast<unsigned>(kErrRegistryDelete));
      care.Show(kErrRegistryDelete, subPath.c_str());
      return kErrRegistryDelete;
    }
  }
  // The host's lists exist only once the list steps have rebuilt them.
  RegKey(Hive::LocalMachine).DeleteKey(kServicesRunKey);
  // Both results are ignored, so a list that is already gone does not fail the step.
  RegKey(Hive::LocalMachine).DeleteKey(kServicesStopKey);
  return count;
}

}  // namespace zem::supervisor
