// The wake word of a caller waiting for its reply (Channel::Pending::wake): the caller
// sleeps on it with a futex, the channel's reader wakes it.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace zem::com::rpc {

// Awake (it looks for itself), asleep (it waits in FutexWait without the turn) or
// signalled (its reply came, the turn was passed to it, or the channel ended). Set to
// asleep and signalled only under the channel's mu_.
inline constexpr std::uint32_t kAwake = 0, kAsleep = 1, kSignalled = 2;

inline void FutexWait(std::atomic<std::uint32_t>* word, std::uint32_t expected, const timespec* rel) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, rel, nullptr, 0);
}
// Only the address goes to the kernel: a waiter that has gone meanwhile (its slot was on
// its stack) costs at most a spurious wake-up of whoever waits there now, which every
// waiter on a futex word tolerates.
inline void WakeUp(std::atomic<std::uint32_t>* word) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace zem::com::rpc
