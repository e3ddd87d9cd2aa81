// Internal: how the logging client (Log.cpp) connects to the "LOG" queue, for its tests.
//
// While no server listens, a record does not cost a connection attempt: the client tries
// again when the queue's path names another file than at the last failure (a server
// bound it), when the root changes, or after kConnectRetryMs on the clock seam.
#pragma once

#include <cstdint>

namespace zem::log {

inline constexpr std::uint64_t kConnectRetryMs = 1000;

// Connection attempts of this process so far.
std::uint64_t ConnectAttempts();

}  // namespace zem::log
