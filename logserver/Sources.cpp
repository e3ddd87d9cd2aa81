// Where the rule engine reads its inputs in the running console: the registry zones and
// settings below HKEY_LOCAL_MACHINE "Software\Brevik\Kelda\LogSvr", and the storage cards.
#include "logserver/LogSources.h"

#include <arpa/inet.h>

#include "logserver/LogScrambler.h"
#include "platform/os/Registry.h"

namespace zem::logserver {
namespace {

constexpr const char* kLogSvrKey = "Software\\Brevik\\Kelda\\LogSvr";

// A Zones key that cannot be opened gives an empty list. A zone whose name, type or data does not
// fit is skipped and the loop goes on, so it does not keep the other zones from being read.
std::vector<RuleSource> ReadZones() {
  std::vector<RuleSource> zones;
  zem::os::RegKey key;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, std::string(kLogSvrKey) + "\\Zones", key) != ERROR_SUCCESS) {
    return zones;
  }
  for (const std::string& name : key.SubKeys()) {
    if (name.size() > 260) continue;
    zem::os::RegKey zone;
    if (key.Open(name, zone) != ERROR_SUCCESS) continue;
    DWORD type = 0;
    std::vector<std::uint8_t> data;
    if (zone.QueryValue("Data", &type, &data) != ERROR_SUCCESS || data.size() > 256) continue;
    std::string text;
    if (type == REG_SZ) {
      text = zem::os::DecodeString(data);
    } else if (type == REG_MULTI_SZ) {
      // Selectors and target may stand in separate strings: joined by tabs.
      for (const std::string& part : zem::os::DecodeMultiString(data)) {
        // The strings "*.info" and "\a.txt" become one text with a tab between them; empty strings
        // in front add no tab.
        if (!text.empty()) text += '\t';
        text += part;
      }
    } else {
      continue;
    }
    DWORD flags = 0;
    // A zone without a readable "Flags" value still counts, with flags 0.
    if (zone.GetDword("Flags", flags) != ERROR_SUCCESS) flags = 0;
    zones.push_back({text, flags});
  }
  return zones;
}

// The key is opened anew at each call, so a changed value is seen at the next read. A missing key
// and a failed read of the value both give the fallback.
DWORD SettingDword(const char* name, DWORD fallback) {
  zem::os::RegKey key;
  DWORD value = fallback;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kLogSvrKey, key) == ERROR_SUCCESS &&
      key.GetDword(name, value) == ERROR_SUCCESS) {
    return value;
  }
  return fallback;
}

std::string SettingString(const char* name, const std::string& fallback) {
  zem::os::RegKey key;
  std::string value;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kLogSvrKey, key) == ERROR_SUCCESS &&
      key.GetString(name, value) == ERROR_SUCCESS) {
    return value;
  }
  return fallback;
}

}  // namespace

LogServerSettings ReadLogServerSettings() {
  LogServerSettings s;
  s.scrambleKey = SettingDword("ScrambleKey", kDefaultScrambleKey);
  // The cast keeps the low 16 bits: a stored 66050 gives port 514.
  s.remotePort = static_cast<std::uint16_t>(SettingDword("RemotePort", 514));
  s.bindPort = static_cast<std::uint16_t>(SettingDword("BindPort", 514));
  s.bindAddress = SettingString("BindAddress", "0.0.0.0");
  return s;
}

ReceiverSources DefaultSources(int udpSocket, WrittenRecords* written) {
  ReceiverSources sources;
  sources.zones = ReadZones;
  sources.logStorageRoot = FindLogStorageRoot;
  // The socket number and the pointer are captured as they are now, so both must stay valid as
  // long as the returned sources are in use; the registry is read again at each call. The bind
  // port and address are not handed on to the targets.
  sources.settings = [udpSocket, written] {
    LogServerSettings s = ReadLogServerSettings();
    TargetSettings t{};
    t.scrambleKey = s.scrambleKey;
    t.remotePort = s.remotePort;
    t.udpSocket = udpSocket;
    t.written = written;
    return t;
  };
  return sources;
}

}  // namespace zem::logserver
