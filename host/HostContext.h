// Process-wide state of the host, shared by the main thread (window procedure), the
// service thread and InterfaceManager: the host state, the state event that wakes the
// service thread, the module arrays and the LOG storage supervision.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "host/ServiceList.h"
#include "platform/os/Event.h"

namespace zem::host {

// Host states (also IInterfaceManager::SystemState).
enum HostState : std::int32_t {
  kStateExit = 0,
  kStateLoad = 1,
  kStateStart = 2,
  kStateStop = 3,
  kStateError = 4,
  kStateRunning = 5,
  kStateSuspended = 6,
  kStateStorageLost = 7,
  kStateShutdown = 8,
  kStateReload = 9,
};

// The LOG storage supervision as the rest of the host sees it (CardLogStorage; tests put
// stand-ins in its place).
class LogStorage {
 public:
  virtual ~LogStorage() = default;
  // StartLogStorage: on the main thread, before the service thread exists.
  virtual void Start() = 0;
  // LTNVState: 0 in order, 1 no device, 2 no key, 3 wrong key, 4 not yet examined, 5 full.
  virtual std::int32_t State() const = 0;
  // CheckLogStorageSpace (service thread, one-second time-out): 0 full, 1 otherwise.
  virtual int CheckSpace() = 0;
  // EndStorageRemovedAlarm (service thread, start summary).
  virtual void EndStorageRemovedAlarm() = 0;
  // OnStorageDeviceChange (main thread): a storage device arrived or went away.
  virtual void OnDeviceChange(std::uint32_t event, const char* deviceName) = 0;
};

class HostAlarms;

class HostContext {
 public:
  HostContext();
  ~HostContext();
  HostContext(const HostContext&) = delete;
  HostContext& operator=(const HostContext&) = delete;

  std::int32_t State() const { return state_.load(); }
  // Interlocked exchange; returns the state before.
  std::int32_t SetState(std::int32_t state) { return state_.exchange(state); }
  // Changes `from` to `to` only while the state is still `from`.
  bool ChangeState(std::int32_t from, std::int32_t to) { return state_.compare_exchange_strong(from, to); }

  // The service thread's own step from the state it acted on. When the LOG storage was
  // lost meanwhile (state 7), the state stays 7 and `resume` becomes the state a return
  // of the storage leads to; any other change made meanwhile (a shutdown request) stays.
  bool Advance(std::int32_t from, std::int32_t to, std::int32_t resume);
  bool Advance(std::int32_t from, std::int32_t to) { return Advance(from, to, to); }
  // The LOG storage was removed while in order: state 7, remembering the state it
  // replaced. A host that is ending or asked to end (0, 8) stays as it is (false).
  bool EnterStorageLost();
  // The storage is back in order: state 7 returns to the state it replaced (true), or
  // nothing when the state is no longer 7.
  bool LeaveStorageLost();
  // The state a return of the storage leads to while the state is 7.
  std::int32_t ResumeState() const { return resume_.load(); }
  // Sets the state event: the service thread runs its next pass at once.
  void Wake() { stateEvent_.Set(); }
  zem::os::Event& StateEvent() { return stateEvent_; }

  // Run and stop arrays. The service thread changes them under ArraysLock().
  ServiceArray& Run() { return run_; }
  ServiceArray& Stop() { return stop_; }
  std::mutex& ArraysLock() { return arraysLock_; }

  LogStorage& Storage() { return *storage_; }
  void SetStorage(std::unique_ptr<LogStorage> storage) { storage_ = std::move(storage); }

  HostAlarms& Alarms() { return *alarms_; }

  // Watchdog time-out of the host, milliseconds.
  std::uint32_t WatchdogTimeoutMs() const { return watchdogTimeoutMs_; }
  void SetWatchdogTimeoutMs(std::uint32_t ms) { watchdogTimeoutMs_ = ms; }

  // Ends the main thread's message loop (the service thread's quit message).
  void PostQuit() {
    if (postQuit_) postQuit_();
  }
  void SetPostQuit(std::function<void()> fn) { postQuit_ = std::move(fn); }

 private:
  std::atomic<std::int32_t> state_{kStateExit};
  std::atomic<std::int32_t> resume_{kStateRunning};
  std::mutex lostLock_;  // orders the changes into and out of state 7
  zem::os::Event stateEvent_{false, false};
  ServiceArray run_;
  ServiceArray stop_;
  std::mutex arraysLock_;
  std::unique_ptr<LogStorage> storage_;
  std::unique_ptr<HostAlarms> alarms_;
  std::uint32_t watchdogTimeoutMs_ = 120000;
  std::function<void()> postQuit_;
};

// The host of this process, which InterfaceManager objects answer for (set by the
// program at start, by tests around their cases).
HostContext* CurrentHost();
void SetCurrentHost(HostContext* host);

}  // namespace zem::host
