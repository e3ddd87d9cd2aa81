// CEventThread: the event-driven worker of the protocol engines, the log server's
// receiving thread, the pump line control, the inputs and outputs and the archive keeper.
//
// The thread waits on its stop event and, when the owner gave them, a data event and an
// extra event, with the wait time-out: the data event calls OnData, the extra event
// OnExtraEvent, the time-out OnTimeout, the stop event
// only ends the wait. Each turn runs BeforeWait, the wait and its hook, then AfterWait.
// OnStart runs once on the new thread (non-zero refuses the loop), OnExit once after it.
// Both events are auto-reset: one wake consumes one signal, and a stop that arrives with
// data wins (the stop event is listed first).
//
// The run state is 0 (stopped or stop asked), 1 (running) or 2 (paused). StartWorker sets
// it to 1 before the thread exists and the thread never writes it, so a stop asked for
// before the thread runs is never lost. Pause parks the thread once it has finished the
// hook in hand and returns when it is parked; no hook runs until Resume or StopWorker.
//
// The users differ in what the thread logs and in what a refused start does; the options
// give each its behaviour (the engines' are the default).
//
// Time-outs follow the installed clock (platform/os/Clock.h): under a ManualClock a wait
// times out once the test has advanced the clock past the turn's start plus the time-out.
//
// The hooks run on the worker only. StartWorker, StopWorker, Pause, Resume may be called
// from any other thread; on the worker itself StopWorker and Pause fail (they would wait
// for the caller). A derived class stops the worker in its own destructor: the base
// destructor stops it too, but by then the derived hooks are gone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/com/HResult.h"
#include "platform/os/Event.h"
#include "platform/os/OsTypes.h"

namespace zem {

// Thread priorities of the platform: 0 time-critical, 1 highest, 2 above normal, 3 normal,
// 4 below normal, 5 lowest, 6 above idle, 7 idle.
inline constexpr int kThreadPriorityHighest = 1;
inline constexpr int kThreadPriorityNormal = 3;
inline constexpr int kThreadPriorityLowest = 5;

// Sets the calling thread's priority as its nice value (0 -15, 1 -10, 2 -5, 3 0, 4 5,
// 5 10, 6 15, 7 19); false when the system refused it: lowering a nice value (a raise)
// needs the right to do so, which an ordinary user lacks.
bool SetCallerThreadPriority(int priority);

struct EventThreadOptions {
  // "getting up", "shutting down", "can not create thread. error %u" and the refused
  // priority raise.
  bool writeLog = true;
  // "getting up [%u]" with the wait time-out, else "getting up".
  bool timeoutInStartLine = true;
  // A refused OnStart still runs OnExit (and logs "shutting down").
  bool exitAfterRefusedStart = true;
  // A refused OnStart logs "inititialization failed" at priority 3.
  bool reportRefusedStart = false;

  // The protocol engines (and the default).
  static EventThreadOptions Engine() { return {}; }
  // The log server's receiving thread: no log lines, no exit hook after a refused start.
  static EventThreadOptions Quiet() { return {false, false, false, false}; }
  // The pump line control, inputs and outputs: a refused start is logged and ends the thread.
  static EventThreadOptions Reporting() { return {true, false, false, true}; }
};

class CEventThread {
 public:
  explicit CEventThread(EventThreadOptions options = EventThreadOptions::Engine());
  virtual ~CEventThread();
  CEventThread(const CEventThread&) = delete;
  CEventThread& operator=(const CEventThread&) = delete;

  // S_OK at once when the thread runs. Otherwise starts it (after waiting for a thread that
  // is still ending) with the priority, best effort: a refused raise is logged once per
  // process (by a thread that writes log lines). E_FAIL when the thread cannot be created.
  HRESULT StartWorker(int priority = kThreadPriorityNormal);
  // S_OK when there is no thread or it ended within the time-out; E_FAIL when the wait
  // expired (the thread is kept: a later StopWorker or the destructor waits for it again)
  // or on the worker itself.
  HRESULT StopWorker(DWORD timeoutMs = INFINITE);
  // E_FAIL without a running thread (or on the worker); S_OK once the thread is parked.
  HRESULT Pause();
  // E_FAIL without a running thread; S_OK once the thread may go on.
  HRESULT Resume();

  // Makes the event the second wait handle (nullptr removes it); returns the previous one.
  // The event stays the caller's. Change it only while no wait on the old one can be in
  // progress: before StartWorker, after StopWorker, or from the worker's own hooks.
  zem::os::Event* SetDataEvent(zem::os::Event* event) { return dataEvent_.exchange(event); }
  // A third wait handle, after the data event (an owner that follows a second source,
  // such as a driver's event), under the same rules; its signal calls OnExtraEvent.
  zem::os::Event* SetExtraEvent(zem::os::Event* event) { return extraEvent_.exchange(event); }
  void SetWaitTimeout(DWORD ms) { timeout_.store(ms); }
  DWORD WaitTimeout() const { return timeout_.load(); }
  LONG RunState() const { return runState_.load(); }
  bool IsWorkerThread() const;

 protected:
  virtual int OnStart() { return 0; }
  virtual void BeforeWait() {}
  virtual void AfterWait() {}
  virtual void OnExit() {}
  virtual void OnData() {}
  virtual void OnExtraEvent() {}
  virtual void OnTimeout() {}

 private:
  static void ThreadMain(CEventThread* self, int priority);
  void Loop();
  void Park();
  // The wait of one turn; *signalled is the event that ended it (the stop event too).
  DWORD WaitTurn(std::uint64_t turnStart, zem::os::Event** signalled);
  void MarkEnded();
  bool WaitEnded(DWORD timeoutMs);

  const EventThreadOptions options_;
  std::mutex ownerLock_;  // serialises the owner-side calls
  std::thread thread_;
  std::atomic<std::thread::id> workerId_{};
  std::atomic<LONG> runState_{0};
  zem::os::Event stopEvent_{false, false};
  std::atomic<zem::os::Event*> dataEvent_{nullptr};
  std::atomic<zem::os::Event*> extraEvent_{nullptr};
  std::atomic<DWORD> timeout_{INFINITE};

  std::mutex stateLock_;  // guards parks_ and ended_
  std::condition_variable stateChanged_;
  std::uint64_t parks_ = 0;  // counts the worker's checks that it is (still) parked
  bool ended_ = true;
};

}  // namespace zem
