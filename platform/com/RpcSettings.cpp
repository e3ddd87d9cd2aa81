/*
 * Loads the transport's two limits, starting from the defaults and replacing each only by a
 * registry value that is present and not zero.
 */
#include "platform/com/RpcSettings.h"

#include "platform/com/RpcChannel.h"
#include "platform/os/Registry.h"

namespace zem::com::rpc {

std::atomic<std::uint32_t> g_maxConnections{kDefaultMaxConnections};

void LoadRpcSettings() {
  DWORD stall = kDefaultStallTimeoutMs;
  DWORD max = kDefaultMaxConnections;
  zem::os::RegKey key;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kRpcSettingsKey, key) == ERROR_SUCCESS) {
    DWORD v = 0;
    if (key.GetDword("StallTimeoutMs", v) == ERROR_SUCCESS && v > 0) stall = v;
    if (key.GetDword("MaxConnections", v) == ERROR_SUCCESS && v > 0) max = v;
  }
  // Both are stored on every load, so a value deleted meanwhile returns to its default.
  g_stallTimeoutMs = stall;
  g_maxConnections = max;
}

}  // namespace zem::com::rpc
