/*
 * Implements events on one process-wide mutex, with a condition variable for each blocked wait. A
 * wait first tries to take a signalled event; failing that, it lists its waiter on every event
 * concerned and sleeps. Set marks the event and wakes the listed waiters, which check the states
 * again under the lock. Named events add a table of weak pointers under a separate lock, so a name
 * does not keep its event alive.
 */
#include "platform/os/Event.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace zem::os {
namespace {

// One lock for the state of every event of the process: a wait for several events must
// see and consume their states atomically, and events are few and cheap to check.
std::mutex& StateLock() {
  static std::mutex m;
  return m;
}

}  // namespace

struct Event::Waiter {
  std::condition_variable cv;
};

Event::Event(bool manualReset, bool initialState) : manual_(manualReset), signalled_(initialState) {}

Event::~Event() = default;

void Event::Set() {
  std::lock_guard lock(StateLock());
  signalled_ = true;
  // Every waiter is woken, but the first to get the lock consumes an auto-reset event and the rest
  // sleep again. Notifying under the lock keeps each Waiter, which lives on its thread's stack,
  // from ending meanwhile.
  for (Waiter* w : waiters_) w->cv.notify_one();
}

void Event::Reset() {
  std::lock_guard lock(StateLock());
  signalled_ = false;
}

bool Event::IsSet() const {
  std::lock_guard lock(StateLock());
  return signalled_;
}

DWORD Event::Wait(DWORD timeoutMs) {
  Event* self = this;
  return WaitForAnyEvent(std::span<Event* const>(&self, 1), timeoutMs);
}

DWORD WaitForAnyEvent(std::span<Event* const> events, DWORD timeoutMs) {
  if (events.empty()) return WAIT_FAILED;
  for (Event* e : events)
    if (e == nullptr) return WAIT_FAILED;

  // Fixed once, so wake-ups that find nothing to take do not lengthen the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock lock(StateLock());
  // Needs the state lock: finding the event and resetting it must be one step, or two waits could
  // take the same signal.
  auto take = [&]() -> DWORD {
    for (std::size_t i = 0; i < events.size(); ++i) {
      if (events[i]->signalled_) {
        if (!events[i]->manual_) events[i]->signalled_ = false;
        return WAIT_OBJECT_0 + static_cast<DWORD>(i);
      }
    }
    return WAIT_TIMEOUT;
  };

  DWORD result = take();
  if (result != WAIT_TIMEOUT || timeoutMs == 0) return result;

  Event::Waiter waiter;
  // The lock has been held since the check above, so no Set can fall between that check and this
  // registration.
  for (Event* e : events) e->waiters_.push_back(&waiter);
  for (;;) {
    if (timeoutMs == INFINITE) {
      waiter.cv.wait(lock);
    } else if (waiter.cv.wait_until(lock, deadline) == std::cv_status::timeout) {
      // One last look: an event set just as the time ran out still counts as signalled.
      result = take();
      break;
    }
    result = take();
    if (result != WAIT_TIMEOUT) break;
  }
  for (Event* e : events) {
    auto& list = e->waiters_;
    // Removes every entry of this waiter, since an event listed twice in the call registered it
    // twice. None may remain, as the waiter ends with this function.
    list.erase(std::remove(list.begin(), list.end(), &waiter), list.end());
  }
  return result;
}

std::shared_ptr<Event> CreateNamedEvent(std::string_view name, bool manualReset, bool initialState,
                                        bool* alreadyExists) {
  static std::mutex tableLock;
  static std::map<std::string, std::weak_ptr<Event>, std::less<>> table;
  std::lock_guard lock(tableLock);
  auto it = table.find(name);
  if (it != table.end()) {
    // Locking the weak pointer both tests that the event lives and keeps it alive for the caller.
    if (auto existing = it->second.lock()) {
      if (alreadyExists) *alreadyExists = true;
      return existing;
    }
  }
  auto created = std::make_shared<Event>(manualReset, initialState);
  // Also replaces an expired entry under the same name.
  table[std::string(name)] = created;
  // Drop entries whose events have ended, so the table does not grow with used names.
  std::erase_if(table, [](const auto& entry) { return entry.second.expired(); });
  if (alreadyExists) *alreadyExists = false;
  return created;
}

}  // namespace zem::os
