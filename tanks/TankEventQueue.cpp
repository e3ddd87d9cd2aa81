/*
 * Implements a bounded first-in, first-out queue in which each operation takes the lock for its
 * whole length.
 */
#include "tanks/TankEventQueue.h"

#include <algorithm>

namespace zem::tanks {

CTankEventQueue::PushResult CTankEventQueue::Push(const TankManagerEvent& event) {
  std::lock_guard lock(lock_);
  PushResult result;
  if (records_.size() >= kMaxWaiting) {
    result.atBound = true;
    // Records are appended at the end, so the first match from the front is the oldest. Erasing it
    // before the append keeps the size at the bound.
    auto older = std::find_if(records_.begin(), records_.end(), [&](const TankManagerEvent& r) {
      return r.Kind() == event.Kind() && r.TankId() == event.TankId();
    });
    if (older == records_.end()) {
      result.kept = false;
    } else {
      records_.erase(older);
      records_.push_back(event);
    }
  } else {
    records_.push_back(event);
  }
  result.count = records_.size();
  return result;
}

bool CTankEventQueue::Pop(TankManagerEvent* event) {
  std::lock_guard lock(lock_);
  // Pop does not wait: an empty queue returns false and leaves *event untouched.
  if (records_.empty()) return false;
  *event = records_.front();
  records_.pop_front();
  return true;
}

std::size_t CTankEventQueue::Count() const {
  std::lock_guard lock(lock_);
  return records_.size();
}

void CTankEventQueue::Clear() {
  std::lock_guard lock(lock_);
  records_.clear();
}

}  // namespace zem::tanks
