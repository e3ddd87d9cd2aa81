/*
 * Supplies the link's ticks, pauses and input waits from the operating system unless a replacement
 * has been set. Callers reach either through GetLinkClock, which picks the source on each call.
 */
#include "probenet/LinkClock.h"

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "platform/os/Tick.h"

namespace zem::pnet {
namespace {

class RealLinkClock final : public LinkClock {
 public:
  std::uint32_t Now() override { return zem::os::GetTickCount(); }
  void Sleep(std::uint32_t ms) override {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted nanosleep writes the remaining time back to ts, so the loop sleeps only the
    // rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }
  int WaitReadable(int fd, std::uint32_t ms) override {
    pollfd p{fd, POLLIN, 0};
    const std::uint32_t start = Now();
    for (;;) {
      // Unsigned subtraction survives the tick's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
      const std::uint32_t spent = Now() - start;
      const int left = spent >= ms ? 0 : static_cast<int>(ms - spent);
      const int n = ::poll(&p, 1, left);
      if (n > 0) return p.revents;
      if (n == 0) return 0;
      if (errno != EINTR) return -1;
    }
  }
};

RealLinkClock& Real() {
  static RealLinkClock real;
  return real;
}

std::atomic<LinkClock*> current{nullptr};

}  // namespace

LinkClock& GetLinkClock() {
  LinkClock* c = current.load(std::memory_order_acquire);
  return c ? *c : Real();
}

// Only the pointer is stored, so the clock must outlive its use.
void SetLinkClock(LinkClock* clock) { current.store(clock, std::memory_order_release); }

}  // namespace zem::pnet
