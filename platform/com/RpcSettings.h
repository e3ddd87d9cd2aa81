// Settings of the cross-process transport, REG_DWORD values under
// HKEY_LOCAL_MACHINE\Software\Brevik\ZEM\Rpc, read when a process publishes a class:
//   StallTimeoutMs   a peer that has sent part of a frame and not the rest within this
//                    time is closed (default 10000)
//   MaxConnections   connections a serving process accepts at once; one more is refused
//                    and logged (default 1024)
#pragma once

#include <atomic>
#include <cstdint>

namespace zem::com::rpc {

inline constexpr const char* kRpcSettingsKey = "Software\\Brevik\\ZEM\\Rpc";
inline constexpr std::uint32_t kDefaultStallTimeoutMs = 10000;
inline constexpr std::uint32_t kDefaultMaxConnections = 1024;

extern std::atomic<std::uint32_t> g_maxConnections;

// Reads the settings into the transport's state (missing values: the defaults).
void LoadRpcSettings();

}  // namespace zem::com::rpc
