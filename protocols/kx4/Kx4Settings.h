// Settings of the kx4 engine: registry values under HKEY_LOCAL_MACHINE
// "Software\Brevik\protocols\kx4", read at every Activate. An absent value gives the
// default. The clients of a site share the three access-code values.
//
//   AccessRotation       DWORD  bits the access-code mix rotates by, 0..15 (default 5)
//   AccessConstant       DWORD  16-bit constant the mix adds (default 0x2E4B)
//   AccessSecret         DWORD  16-bit per-site secret the mix folds in (default 0: none);
//                               never logged
//   ChallengeIntervalMs  DWORD  least time between two answered 'A' challenges of one
//                               connection (default 1000; 0: no limit)
//
// The silence after which the client is dropped is the frame's SilenceTimeoutMs
// (protocols/FrameSettings.h), 120000 ms unless set.
#pragma once

#include <cstdint>

namespace zem::protocols {

inline constexpr const char* kKx4SettingsKey = "Software\\Brevik\\protocols\\kx4";

struct Kx4AccessSettings {
  unsigned rotation = 5;
  std::uint16_t constant = 0x2E4B;
  std::uint16_t secret = 0;
  std::uint32_t challengeIntervalMs = 1000;
};

Kx4AccessSettings ReadKx4AccessSettings();

}  // namespace zem::protocols
