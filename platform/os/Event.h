// Events of one process: manual and auto reset, wait for one, wait for any of several.
//
// A manual-reset event stays signalled until Reset; an auto-reset event is reset by the
// one wait that it releases (a Set with no waiter keeps it signalled for the next wait).
// All time-outs are milliseconds; INFINITE waits for ever, 0 only tests.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/os/OsTypes.h"

namespace zem::os {

class Event {
 public:
  explicit Event(bool manualReset = false, bool initialState = false);
  ~Event();
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  bool IsManualReset() const noexcept { return manual_; }
  // Current state, without consuming an auto-reset event.
  bool IsSet() const;

  // WAIT_OBJECT_0 when signalled, WAIT_TIMEOUT when the time-out passed first.
  DWORD Wait(DWORD timeoutMs = INFINITE);

 private:
  friend DWORD WaitForAnyEvent(std::span<Event* const> events, DWORD timeoutMs);
  struct Waiter;

  const bool manual_;
  bool signalled_;
  std::vector<Waiter*> waiters_;  // threads blocked on this event
};

// Waits until one of the events is signalled. Returns WAIT_OBJECT_0 + the index of the
// lowest-indexed signalled event (only that one is reset when it is auto-reset),
// WAIT_TIMEOUT, or WAIT_FAILED for an empty list or a null entry.
DWORD WaitForAnyEvent(std::span<Event* const> events, DWORD timeoutMs);
inline DWORD WaitForAnyEvent(std::initializer_list<Event*> events, DWORD timeoutMs) {
  return WaitForAnyEvent(std::span<Event* const>(events.begin(), events.size()), timeoutMs);
}

// A named event of this process: the first call for a name creates it (alreadyExists
// false), later calls while any holder keeps it return the same event (alreadyExists
// true, manualReset and initialState ignored). The name is case-sensitive. The event
// ends when the last holder releases it. Names are not shared between processes.
std::shared_ptr<Event> CreateNamedEvent(std::string_view name, bool manualReset, bool initialState,
                                        bool* alreadyExists = nullptr);

}  // namespace zem::os
