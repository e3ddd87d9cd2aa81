// The shared worker-thread base class and small thread helpers.
//
// A worker waits on its control event and, when the owner gave one, the owner's wake
// event, with the period as time-out: the wake event calls OnSignal, a time-out (or a
// failed wait) OnTimeout; the control event carries stop and pause requests. OnStart
// runs once before the first wait, OnExit once before the thread ends. The hooks run on
// the worker thread only; Start, Stop, Pause and Resume may be called from any other
// thread and serialise on the worker's lock.
//
// A derived class must Stop the worker in its own destructor: the base destructor stops
// it too, but by then the derived hooks are gone. Stop with a finite time-out gives up
// the thread when it has not ended in time; that thread still uses the object until it
// ends, so such an object must outlive it.
#pragma once

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/os/Event.h"
#include "platform/os/OsTypes.h"

namespace zem {

class CWorkerThread {
 public:
  // wakeEvent: the owner's event (may be null); the owner creates, sets and ends it and
  // keeps it alive while the worker runs. period: wait time-out in ms (INFINITE allowed).
  explicit CWorkerThread(zem::os::Event* wakeEvent = nullptr, DWORD period = INFINITE);
  virtual ~CWorkerThread();
  CWorkerThread(const CWorkerThread&) = delete;
  CWorkerThread& operator=(const CWorkerThread&) = delete;

  // 0 when the thread and its events were created; -1 otherwise, also when a thread
  // already exists (nothing changes then).
  virtual int Start();
  // Asks the thread to end and waits up to timeoutMs for it; always 0. The lock is held
  // during the wait.
  virtual int Stop(DWORD timeoutMs);
  // Parks the worker and returns once it has finished the hook it was running; -1 when
  // no thread runs. Never call it from the worker itself.
  virtual int Pause();
  // Lets a parked worker go on; -1 when no thread runs.
  virtual int Resume();

  // For owners that set up the wake event and period after construction, before Start.
  void SetWakeEvent(zem::os::Event* wakeEvent) { wakeEvent_ = wakeEvent; }
  void SetPeriod(DWORD periodMs) { period_ = periodMs; }
  zem::os::Event* WakeEvent() const { return wakeEvent_; }
  DWORD Period() const { return period_; }
  // The running thread's id (pthread_t), 0 while no thread runs.
  unsigned long ThreadId() const { return threadId_.load(); }

 protected:
  virtual void OnStart() {}
  virtual void OnSignal() {}
  virtual void OnTimeout() {}
  virtual void OnExit() {}

 private:
  struct Shared;
  static void ThreadProc(CWorkerThread* self, std::shared_ptr<Shared> shared);

  std::mutex lock_;
  std::thread thread_;
  std::shared_ptr<Shared> shared_;  // the events, shared with the running thread
  zem::os::Event* wakeEvent_;
  std::atomic<DWORD> period_;
  std::atomic<unsigned long> threadId_{0};
};

// A lock with a virtual destructor, for classes that hold one as a base.
class CCriticalSectionHolder {
 public:
  CCriticalSectionHolder() = default;
  virtual ~CCriticalSectionHolder() = default;
  CCriticalSectionHolder(const CCriticalSectionHolder&) = delete;
  CCriticalSectionHolder& operator=(const CCriticalSectionHolder&) = delete;

  std::mutex criticalSection;
};

// The system's "no value" double: the quiet NaN 0xFFF8000000000000. Test values with
// IsInvalidDouble (any NaN counts as no value).
inline double InvalidDouble() { return -std::numeric_limits<double>::quiet_NaN(); }
inline bool IsInvalidDouble(double v) { return std::isnan(v); }

}  // namespace zem
