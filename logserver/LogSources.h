// The inputs of the running log server: registry zones and settings, storage cards.
#pragma once

#include <cstdint>
#include <string>

#include "logserver/LogReceiver.h"

namespace zem::logserver {

// Settings below HKEY_LOCAL_MACHINE "Software\Brevik\Kelda\LogSvr".
struct LogServerSettings {
  std::uint32_t scrambleKey;   // "ScrambleKey": the four fixed key bytes of scrambled files
  std::uint16_t remotePort;    // "RemotePort": port of remote log hosts (514)
  std::uint16_t bindPort;      // "BindPort": local port of the sending socket (514; 0 any)
  std::string bindAddress;     // "BindAddress": local address of the sending socket (0.0.0.0)
};
LogServerSettings ReadLogServerSettings();

// "\<card>" of the first storage card holding "ZEM\Init\Kelda.sys" or "Kelda.sys", else "$$$$".
std::string FindLogStorageRoot();

}  // namespace zem::logserver
