// The service host's Run and Stop lists: the supervisor writes them at set-up, the host
// reads them at start.
#pragma once

namespace zem {

inline constexpr const char* kRunListKey = "Software\\Brevik\\Services\\Run";
inline constexpr const char* kStopListKey = "Software\\Brevik\\Services\\Stop";

}  // namespace zem
