// The programs the protocol tests start as peers (scripts/deps.sh installs them).
#pragma once

namespace zem::protocols::test {

inline constexpr const char* kNc = "/usr/bin/nc";
inline constexpr const char* kSocat = "/usr/bin/socat";

}  // namespace zem::protocols::test
