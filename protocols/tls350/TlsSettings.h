// Settings of the TLS engines: registry values under HKEY_LOCAL_MACHINE
// "Software\Brevik\protocols" (the frame's key), read at every Activate.
//
//   RestrictSetCommands  DWORD  non-zero: the commands that change data (clear alarms,
//                               erase deliveries, set the time) are refused from peers
//                               that did not give the engine's security code (default 0:
//                               served to every peer)
#pragma once

namespace zem::protocols {

struct TlsSettings {
  bool restrictSetCommands = false;
};

TlsSettings ReadTlsSettings();

}  // namespace zem::protocols
