/*
 * Keeps the current host pointer and the changes into and out of state 7. Those share lostLock_,
 * so the state and the one to resume change together.
 */
#include "host/HostContext.h"

#include "host/CardLogStorage.h"
#include "host/HostAlarms.h"

namespace zem::host {

namespace {
std::atomic<HostContext*> currentHost{nullptr};
}

HostContext::HostContext()
    : storage_(std::make_unique<CardLogStorage>(*this)), alarms_(std::make_unique<HostAlarms>(*this)) {}

HostContext::~HostContext() {
  // The pointer is cleared only if it still names this object; another host set since then stays.
  HostContext* self = this;
  currentHost.compare_exchange_strong(self, nullptr);
}

bool HostContext::Advance(std::int32_t from, std::int32_t to, std::int32_t resume) {
  std::lock_guard<std::mutex> guard(lostLock_);
  std::int32_t seen = from;
  if (state_.compare_exchange_strong(seen, to)) return true;
  // A failed exchange leaves the actual state in seen. If a step from 2 to 5 finds 7, resume_
  // becomes 5 and LeaveStorageLost leads there.
  if (seen == kStateStorageLost && from != kStateStorageLost) resume_ = resume;
  return false;
}

bool HostContext::EnterStorageLost() {
  std::lock_guard<std::mutex> guard(lostLock_);
  std::int32_t seen = state_.load();
  for (;;) {
    if (seen == kStateExit || seen == kStateShutdown) return false;
    if (seen == kStateStorageLost) return true;
    // Before the state shows 7, so that a reader of 7 finds the state it replaced.
    resume_ = seen;
    // On failure seen is reloaded, so a shutdown set meanwhile is noticed on the next round.
    if (state_.compare_exchange_weak(seen, kStateStorageLost)) return true;
  }
}

bool HostContext::LeaveStorageLost() {
  std::lock_guard<std::mutex> guard(lostLock_);
  std::int32_t seen = kStateStorageLost;
  return state_.compare_exchange_strong(seen, resume_.load());
}

HostContext* CurrentHost() { return currentHost.load(); }
void SetCurrentHost(HostContext* host) { currentHost.store(host); }

}  // namespace zem::host
