/*
 * Pings the hardware watchdog about once a second from a detached thread, steered by a state value
 * that both sides share. StopWdtThread stores the stop request and polls for kEnded, which Run
 * stores as its last act. Thread and owner each hold a reference to the shared state, so either
 * may finish first. The owner's own pointer has no lock, so starting and stopping must not
 * overlap.
 */
#include "supervisor/WdtThread.h"

#include <system_error>
#include <thread>

#include "platform/log/Log.h"
#include "platform/os/Clock.h"
#include "platform/os/Tick.h"
#include "supervisor/HardwareWatchdog.h"
#include "supervisor/SupervisorLog.h"

namespace zem::supervisor {

WdtThread::~WdtThread() {
  if (shared_) StopWdtThread();
}

void WdtThread::Run(std::shared_ptr<Shared> shared) {
  std::uint32_t t = GetTickCount();
  while (shared->state.load() == kRunning) {
    zem::os::SleepMs(1000);
    const std::uint32_t p = GetTickCount();
    WdtPing(shared->wdt.get());
    const std::uint32_t now = GetTickCount();
    // This measures the whole pass with its sleep, the check below only the ping. A 1000 ms sleep
    // and a 3500 ms ping make 4500: no warning here, but one below. Unsigned subtraction stays
    // right when the tick count wraps.
    if (now - t > 5000) Log(LOG_PRI_WARNING, "WDT Thread Warning: %u %u ", now, t);
    t = now;
    if (t - p > 3000) Log(LOG_PRI_WARNING, "WDT Thread ping executing Warning: %u %u ", t, p);
  }
  WdtPing(shared->wdt.get());
  Log(LOG_PRI_INFO, "WDT thread is closing.");
  shared->state.store(kEnded);
}

int WdtThread::StartWdtThread() {
  if (shared_) {
    Log(LOG_PRI_ERR, "WDT thread is existing");
    return 0;
  }
  auto shared = std::make_shared<Shared>();
  shared->wdt = wdt_;
  try {
    std::thread(Run, shared).detach();
  } catch (const std::system_error&) {
    Log(LOG_PRI_ERR, "Creating WDT thread error. System will be closed.");
    return 0;
  }
  // Set only once the thread exists, so a failed creation leaves the way open for another start.
  shared_ = std::move(shared);
  Log(LOG_PRI_INFO, "WDT thread created.");
  return 1;
}

void WdtThread::StopWdtThread() {
  if (!shared_) return;
  shared_->state.store(kStopRequested);
  bool ended = false;
  for (int i = 0; i < 20 && !ended; ++i) {
    zem::os::SleepMs(500);
    ended = shared_->state.load() == kEnded;
  }
  WdtPing(wdt_.get());
  if (ended) {
    Log(LOG_PRI_INFO, "WDT thread closed.");
  } else {
    // The thread keeps its own reference to what it uses and ends once its reload returns.
    Log(LOG_PRI_ERR, "Can't close WdtThread within %d sec", 10);
    Log(LOG_PRI_INFO, "WDT thread terminated.");
    zem::os::SleepMs(500);
  }
  shared_.reset();
}

}  // namespace zem::supervisor
