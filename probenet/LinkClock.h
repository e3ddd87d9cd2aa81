// The tick-and-sleep source of the probe network link: every deadline, pause and wait
// for input of the frame link and its transports goes through it, so tests replace it
// and run long time-outs without waiting for them. Its tick is the platform's
// (GetTickCount, which follows the clock seam of platform/os/Clock.h); a test source
// moves that clock when the link sleeps or a wait runs out.
#pragma once

#include <cstdint>

namespace zem::pnet {

class LinkClock {
 public:
  virtual ~LinkClock() = default;
  // The millisecond tick (wraps).
  virtual std::uint32_t Now() = 0;
  virtual void Sleep(std::uint32_t ms) = 0;
  // Waits at most ms for the descriptor to become readable (or hung up / in error).
  // Returns the poll() revents (0 on time-out), or -1 when the wait itself failed.
  virtual int WaitReadable(int fd, std::uint32_t ms) = 0;
};

// The process's source: the platform tick count, nanosleep and poll() unless a test set
// its own.
LinkClock& GetLinkClock();
// nullptr restores the real source.
void SetLinkClock(LinkClock* clock);

}  // namespace zem::pnet
