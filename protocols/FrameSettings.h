// Settings of the engine frame: registry values under HKEY_LOCAL_MACHINE
// "Software\Brevik\protocols", read at every Start. An absent value gives the default.
//
//   ListenAddress     SZ     IPv4 address the TCP listener binds (default 0.0.0.0)
//   SilenceTimeoutMs  DWORD  silence after which the engine drops its client (default: the
//                            engine's own wait time-out)
//   WriteTimeoutMs    DWORD  how long a write may go without progress on TCP, and the
//                            constant part of a serial write's time-out (plus 1 ms a byte)
//                            (default 1000). On TCP a reply that has not left within it
//                            (a client that does not read) drops the client.
//   RequestTimeoutMs  DWORD  TCP: a request that has begun (the engine saw its start) and is
//                            not complete within it is discarded and the client dropped
//                            (default 5000; 0: no limit)
//   NewcomerYieldMs   DWORD  TCP: while a newcomer waits, a client that has sent no complete
//                            request for this long (since its accept or its last one) is
//                            let go for it (default 10000; 0: never)
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zem::protocols {

inline constexpr const char* kFrameSettingsKey = "Software\\Brevik\\protocols";
inline constexpr std::uint32_t kDefaultWriteTimeoutMs = 1000;
inline constexpr std::uint32_t kDefaultRequestTimeoutMs = 5000;
inline constexpr std::uint32_t kDefaultNewcomerYieldMs = 10000;

struct FrameSettings {
  std::string listenAddress = "0.0.0.0";
  std::optional<std::uint32_t> silenceTimeoutMs;
  std::uint32_t writeTimeoutMs = kDefaultWriteTimeoutMs;
  std::uint32_t requestTimeoutMs = kDefaultRequestTimeoutMs;
  std::uint32_t newcomerYieldMs = kDefaultNewcomerYieldMs;
};

FrameSettings ReadFrameSettings();

}  // namespace zem::protocols
