/*
 * Keeps the counters and the full-queue episode of a producer queue, all guarded by lock_. Methods
 * ending in Locked take no lock themselves and count on the caller holding it. An episode begins
 * with the first FullPushLocked and ends in AfterPopLocked or ClearedLocked.
 */
#include "common/ProducerQueue.h"

#include "platform/os/Clock.h"
#include "platform/os/Tick.h"

namespace zem {

void ProducerQueueBase::SetPolicy(const ProducerQueuePolicy& policy) {
  std::lock_guard lock(lock_);
  policy_ = policy;
}

void ProducerQueueBase::SetHoldMs(DWORD ms) {
  std::lock_guard lock(lock_);
  policy_.holdMs = ms;
}

ProducerQueuePolicy ProducerQueueBase::Policy() const {
  std::lock_guard lock(lock_);
  return policy_;
}

std::size_t ProducerQueueBase::Size() const {
  std::lock_guard lock(lock_);
  return QueuedLocked();
}

std::size_t ProducerQueueBase::Folded() const {
  std::lock_guard lock(lock_);
  return folded_;
}

std::size_t ProducerQueueBase::Dropped() const {
  std::lock_guard lock(lock_);
  return dropped_;
}

DWORD ProducerQueueBase::HoldWhileFull(std::unique_lock<std::mutex>& lock) const {
  const DWORD start = zem::os::GetTickCount();
  DWORD waited = 0;
  // The lock is released during each sleep so that other threads can drain the queue; fullness and
  // holdMs are read again once it is retaken.
  while (FullLocked() && waited < policy_.holdMs) {
    lock.unlock();
    zem::os::SleepMs(kHoldStepMs);
    lock.lock();
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    waited = zem::os::GetTickCount() - start;
  }
  return waited;
}

PushOutcome ProducerQueueBase::FullPushLocked(DWORD heldMs) {
  PushOutcome outcome;
  outcome.queued = QueuedLocked();
  outcome.heldMs = heldMs;
  outcome.episodeBegan = !episode_;
  episode_ = true;
  return outcome;
}

PushOutcome& ProducerQueueBase::FoldedLocked(PushOutcome& outcome) {
  outcome.kind = PushOutcome::kFolded;
  outcome.queued = QueuedLocked();
  ++folded_;
  return outcome;
}

PushOutcome& ProducerQueueBase::DroppedLocked(PushOutcome& outcome) {
  outcome.kind = PushOutcome::kDropped;
  outcome.queued = QueuedLocked();
  outcome.firstDropOfEpisode = episodeDrops_++ == 0;
  ++dropped_;
  return outcome;
}

std::size_t ProducerQueueBase::AfterPopLocked() {
  // With episodeEndsBelow at 8, a queue of 8 continues the episode and one of 7 ends it.
  if (!episode_ || QueuedLocked() >= policy_.episodeEndsBelow) return 0;
  const std::size_t dropped = episodeDrops_;
  ClearedLocked();
  return dropped;
}

void ProducerQueueBase::ClearedLocked() {
  episode_ = false;
  episodeDrops_ = 0;
}

}  // namespace zem
