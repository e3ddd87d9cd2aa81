// The channel's wait machinery: the sleep and wake-up of callers waiting for their
// replies, the spin of a reader before it blocks, and the passing of the read turn (to a
// waiting caller, the pool, the event loop, or parked for the next call) with the turn
// watch's visits.
#include <sched.h>

#include <algorithm>
#include <chrono>

#include "platform/com/RpcChannel.h"
#include "platform/com/RpcTurnWatch.h"
#include "platform/com/RpcWakeWord.h"

namespace zem::com::rpc {

namespace {
std::atomic<int> g_spinning{0};

bool SeveralProcessors() {
  static const bool several = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
  }();
  return several;
}
}  // namespace

bool Channel::Signal(Pending* slot) {
  return slot->wake.exchange(kSignalled, std::memory_order_acq_rel) == kAsleep;
}

void Channel::Await(Pending& slot, bool timed, std::chrono::steady_clock::time_point deadline) {
  while (slot.wake.load(std::memory_order_acquire) != kSignalled) {
    timespec rel{};
    timespec* prel = nullptr;
    if (timed) {
      const auto left = deadline - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return;
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      rel.tv_sec = static_cast<time_t>(ns / 1000000000);
      rel.tv_nsec = static_cast<long>(ns % 1000000000);
      prel = &rel;
    }
    FutexWait(&slot.wake, kAsleep, prel);
  }
}

void Channel::PassTurnLocked(bool park, std::atomic<std::uint32_t>** wakeLater) {
  reading_ = false;
  if (dead_) return;
  for (Pending* p : waiting_) {
    if (p->done) continue;
    handoff_ = p;
    if (Signal(p)) {
      if (wakeLater) *wakeLater = &p->wake;
      else WakeUp(&p->wake);
    }
    return;
  }
  Header h;
  std::span<const std::uint8_t> b;
  const std::size_t have = end_ - start_;
  if (have >= kHeaderSize && ParseHeader(in_.data() + start_, &h) && have >= kHeaderSize + h.size) {
    // A whole frame already read: a pool thread takes it.
    std::weak_ptr<Channel> weak = weak_from_this();
    Post([weak] {
      if (auto ch = weak.lock()) ch->OnReady();
    });
    return;
  }
  if (park) {
    parked_ = true;
    since_ = TurnNowUs();
    ListLocked();
    return;
  }
  armed_ = true;
  Rearm(fd_, watchId_);
}

void Channel::ListLocked() {
  if (listed_) return;
  listed_ = true;
  WatchTurn(weak_from_this(), since_ + kTurnHoldUs);
}

long long Channel::OnTurnWatch(long long now) {
  bool handedOver = false;
  const long long next = [&]() -> long long {
    std::lock_guard lock(mu_);
    if (!dead_ && inlineHolder_) {
      if (now < since_ + kTurnHoldUs) return since_ + kTurnHoldUs;
      inlineHolder_ = nullptr;  // the request runs on; the connection is read by others
      PassTurnLocked();
      handedOver = true;
    }
    if (!dead_ && parked_) {
      if (now < since_ + kTurnHoldUs) return since_ + kTurnHoldUs;
      parked_ = false;
      armed_ = true;
      Rearm(fd_, watchId_);
    }
    listed_ = false;
    return 0;
  }();
  // The replies held back while the request ran go now, from the pool: the send may
  // wait for a peer that does not read (or for a sender blocked on it), and this thread
  // watches every channel's turn.
  if (handedOver) {
    std::weak_ptr<Channel> weak = weak_from_this();
    Post([weak] {
      if (auto ch = weak.lock()) ch->Flush();
    });
  }
  return next;
}

long Channel::Spin() {
  if (spinSkip_ > 0) {
    --spinSkip_;
    return 0;
  }
  if (!SeveralProcessors()) return 0;
  if (g_spinning.fetch_add(1, std::memory_order_relaxed) >= kMaxSpinning) {
    g_spinning.fetch_sub(1, std::memory_order_relaxed);
    return 0;
  }
  const long long until = TurnNowUs() + kSpinUs;
  long n;
  for (;;) {
    n = Fill(false);
    if (n != 0 || TurnNowUs() >= until) break;
    ::sched_yield();  // a peer waiting for this processor answers sooner
  }
  g_spinning.fetch_sub(1, std::memory_order_relaxed);
  // Spins that find nothing in time are made ever more rarely: the peer is slow, or the
  // processors are busy (a yield that came back late; bytes found then would have woken
  // a blocked thread sooner).
  if (n == 0 || TurnNowUs() > until) {
    spinBackoff_ = std::min(std::max(2 * spinBackoff_, 1u), kMaxSpinBackoff);
    spinSkip_ = spinBackoff_;
  } else {
    spinBackoff_ = 0;
  }
  return n;
}

}  // namespace zem::com::rpc
