/*
 * Runs a worker thread that waits on events and calls the derived class's hooks, while other
 * threads start, stop, pause and resume it. An owner call changes the run state and then sets the
 * stop event to wake the worker. The worker replies through the park count and the ended flag,
 * which a second lock guards and a condition variable announces.
 */
#include "common/EventThread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "platform/log/Log.h"
#include "platform/os/Clock.h"

namespace zem {
namespace {

// The nice value of a platform priority (0 to 7; others are clamped).
int NiceOf(int priority) {
  static constexpr int kNice[] = {-15, -10, -5, 0, 5, 10, 15, 19};
  if (priority < 0) priority = 0;
  if (priority > 7) priority = 7;
  return kNice[priority];
}

std::atomic<bool> g_raiseRefusedLogged{false};

void SetOwnPriority(int priority, bool writeLog) {
  const int nice = NiceOf(priority);
  // Normal priority makes no system call, so the thread keeps the nice value it was created with.
  if (nice == 0) return;
  if (SetCallerThreadPriority(priority)) return;
  if (nice < 0 && writeLog && !g_raiseRefusedLogged.exchange(true))
    logMessage(LOG_PRI_WARNING, "can not raise thread priority to %d. error %d", priority, errno);
}

// Under a test clock a wait polls the events this often while the clock stands still.
constexpr DWORD kManualClockPollMs = 5;

}  // namespace

bool SetCallerThreadPriority(int priority) {
  // Linux keeps a nice value per thread, so passing the thread id changes the caller alone and not
  // the whole process.
  return ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), NiceOf(priority)) == 0;
}

CEventThread::CEventThread(EventThreadOptions options) : options_(options) {}

CEventThread::~CEventThread() { StopWorker(INFINITE); }

bool CEventThread::IsWorkerThread() const { return workerId_.load() == std::this_thread::get_id(); }

HRESULT CEventThread::StartWorker(int priority) {
  if (IsWorkerThread()) return S_OK;  // it runs: the caller is it
  std::lock_guard owner(ownerLock_);
  if (thread_.joinable()) {
    bool ended;
    {
      std::lock_guard state(stateLock_);
      ended = ended_;
    }
    // A paused thread (state 2) also counts as running here: it stays paused and the call returns
    // S_OK.
    if (!ended && runState_.load() != 0) return S_OK;
    WaitEnded(INFINITE);  // one that refused its start, or still ending after an expired stop
    thread_.join();
  }
  stopEvent_.Reset();
  {
    // Cleared before the thread exists, because a new thread may end at once. Clearing it
    // afterwards could erase that mark and leave WaitEnded waiting forever.
    std::lock_guard state(stateLock_);
    ended_ = false;
  }
  runState_.store(1);
  try {
    thread_ = std::thread(&CEventThread::ThreadMain, this, priority);
  } catch (const std::system_error& e) {
    runState_.store(0);
    MarkEnded();
    if (options_.writeLog) logMessage(LOG_PRI_ERR, "can not create thread. error %u", static_cast<unsigned>(e.code().value()));
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CEventThread::StopWorker(DWORD timeoutMs) {
  if (IsWorkerThread()) return E_FAIL;  // checked first: the owner may hold the lock, waiting for us
  std::lock_guard owner(ownerLock_);
  if (!thread_.joinable()) return S_OK;
  // The state must change before the event is set. In the other order the worker could consume the
  // signal, still read the old state and go back to waiting.
  runState_.exchange(0);
  stopEvent_.Set();
  if (!WaitEnded(timeoutMs)) return E_FAIL;
  thread_.join();
  return S_OK;
}

HRESULT CEventThread::Pause() {
  if (IsWorkerThread()) return E_FAIL;
  std::lock_guard owner(ownerLock_);
  if (!thread_.joinable()) return E_FAIL;
  LONG expected = 1;
  if (!runState_.compare_exchange_strong(expected, 2) && expected != 2) return E_FAIL;
  std::unique_lock state(stateLock_);
  if (ended_) return E_FAIL;
  // The worker may already have parked before this count is read. The signal then makes Park check
  // again and count once more, so the wait below still ends; a second Pause on a parked thread
  // returns the same way.
  const std::uint64_t seen = parks_;
  stopEvent_.Set();
  stateChanged_.wait(state, [&] { return parks_ != seen || ended_; });
  return ended_ ? E_FAIL : S_OK;
}

HRESULT CEventThread::Resume() {
  if (IsWorkerThread()) {  // running, so not parked: nothing to wake
    LONG paused = 2;
    runState_.compare_exchange_strong(paused, 1);
    return S_OK;
  }
  std::lock_guard owner(ownerLock_);
  if (!thread_.joinable()) return E_FAIL;
  LONG expected = 2;
  if (!runState_.compare_exchange_strong(expected, 1) && expected != 1) return E_FAIL;
  stopEvent_.Set();
  return S_OK;
}

void CEventThread::ThreadMain(CEventThread* self, int priority) {
  self->workerId_.store(std::this_thread::get_id());
  const EventThreadOptions& o = self->options_;
  SetOwnPriority(priority, o.writeLog);
  if (self->OnStart() != 0) {
    if (o.reportRefusedStart) logMessage(LOG_PRI_ERR, "inititialization failed");
    if (o.exitAfterRefusedStart) {
      self->OnExit();
      if (o.writeLog) logMessage(LOG_PRI_INFO, "shutting down");
    }
  } else {
    self->Loop();
    self->OnExit();
    if (o.writeLog) logMessage(LOG_PRI_INFO, "shutting down");
  }
  // Cleared before the end is announced, since the system may give the same thread id to a later
  // thread, which IsWorkerThread would then take for the worker.
  self->workerId_.store(std::thread::id());
  self->MarkEnded();
}

void CEventThread::Loop() {
  if (options_.writeLog) {
    if (options_.timeoutInStartLine)
      logMessage(LOG_PRI_INFO, "getting up [%u]", static_cast<unsigned>(timeout_.load()));
    else
      logMessage(LOG_PRI_INFO, "getting up");
  }
  for (;;) {
    // Read once per turn. If Pause stores 2 just after this read of 1, its signal ends the wait
    // without a data or time-out hook, and the next turn parks.
    const LONG state = runState_.load();
    if (state == 0) break;
    // The turn's start, for a time-out under a test clock (read before BeforeWait, so a
    // test that saw BeforeWait knows the time-out runs from before its next advance).
    const std::uint64_t turnStart = zem::os::CurrentClock().Monotonic();
    BeforeWait();
    if (state == 2) {
      Park();
    } else {
      zem::os::Event* signalled = nullptr;
      const DWORD result = WaitTurn(turnStart, &signalled);
      if (result == WAIT_TIMEOUT)
        OnTimeout();
      else if (signalled && signalled == dataEvent_.load())
        OnData();
      else if (signalled && signalled == extraEvent_.load())
        OnExtraEvent();
    }
    AfterWait();
  }
}

void CEventThread::Park() {
  {
    std::lock_guard state(stateLock_);
    ++parks_;
  }
  stateChanged_.notify_all();
  while (runState_.load() == 2) {
    stopEvent_.Wait(INFINITE);
    if (runState_.load() != 2) break;
    {
      std::lock_guard state(stateLock_);
      ++parks_;
    }
    stateChanged_.notify_all();
  }
}

DWORD CEventThread::WaitTurn(std::uint64_t turnStart, zem::os::Event** signalled) {
  // The optional handles close up: with no data event, the extra event sits at index 1. That is
  // why Loop compares event pointers and not positions.
  zem::os::Event* handles[3] = {&stopEvent_, nullptr, nullptr};
  std::size_t count = 1;
  if (zem::os::Event* data = dataEvent_.load()) handles[count++] = data;
  if (zem::os::Event* extra = extraEvent_.load()) handles[count++] = extra;
  const std::span<zem::os::Event* const> waitOn(handles, count);
  const auto note = [&](DWORD result) {
    if (result >= WAIT_OBJECT_0 && result < WAIT_OBJECT_0 + count) *signalled = handles[result - WAIT_OBJECT_0];
    return result;
  };
  const DWORD timeout = timeout_.load();
  if (timeout == INFINITE || zem::os::UsingSystemClock()) return note(zem::os::WaitForAnyEvent(waitOn, timeout));
  const std::uint64_t deadline = turnStart + static_cast<std::uint64_t>(timeout) * zem::os::kClockUnitsPerMs;
  for (;;) {
    // Sampled before the wait, so a turn that is due still polls the events once with time-out 0,
    // and a signalled event wins over the time-out. Earlier 5 ms expiries only repeat the loop.
    const bool due = zem::os::CurrentClock().Monotonic() >= deadline;
    const DWORD result = zem::os::WaitForAnyEvent(waitOn, due ? 0 : kManualClockPollMs);
    if (result != WAIT_TIMEOUT || due) return note(result);
  }
}

void CEventThread::MarkEnded() {
  {
    std::lock_guard state(stateLock_);
    ended_ = true;
  }
  stateChanged_.notify_all();
}

bool CEventThread::WaitEnded(DWORD timeoutMs) {
  std::unique_lock state(stateLock_);
  if (timeoutMs == INFINITE) {
    stateChanged_.wait(state, [&] { return ended_; });
    return true;
  }
  // Returns the flag's value when the wait finishes, so an end that coincides with the expiry
  // still counts as ended.
  return stateChanged_.wait_for(state, std::chrono::milliseconds(timeoutMs), [&] { return ended_; });
}

}  // namespace zem
