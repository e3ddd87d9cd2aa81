#include "common/WorkerThread.h"

#include <system_error>

namespace zem {

struct CWorkerThread::Shared {
  zem::os::Event control{false, false};     // auto-reset: stop and pause requests
  zem::os::Event pauseAck{false, false};    // auto-reset: the worker is parked
  zem::os::Event finished{true, false};     // manual-reset: the thread procedure ended
  // Per thread, so a thread given up by a timed-out Stop still sees its own stop request
  // when a new Start has run meanwhile.
  std::atomic<bool> stopRequest{false};
  std::atomic<bool> pauseRequest{false};
};

CWorkerThread::CWorkerThread(zem::os::Event* wakeEvent, DWORD period) : wakeEvent_(wakeEvent), period_(period) {}

CWorkerThread::~CWorkerThread() { CWorkerThread::Stop(INFINITE); }

int CWorkerThread::Start() {
  std::lock_guard guard(lock_);
  if (thread_.joinable()) return -1;
  try {
    auto shared = std::make_shared<Shared>();
    thread_ = std::thread(&CWorkerThread::ThreadProc, this, shared);
    threadId_ = static_cast<unsigned long>(thread_.native_handle());
    shared_ = std::move(shared);
  } catch (const std::exception&) {
    shared_.reset();
    return -1;
  }
  return 0;
}

int CWorkerThread::Stop(DWORD timeoutMs) {
  std::lock_guard guard(lock_);
  if (thread_.joinable()) {
    shared_->stopRequest = true;
    shared_->control.Set();
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // stopped from its own hook: it ends when the hook returns
    } else if (shared_->finished.Wait(timeoutMs) == WAIT_OBJECT_0) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }
  shared_.reset();
  threadId_ = 0;
  return 0;
}

int CWorkerThread::Pause() {
  std::lock_guard guard(lock_);
  if (!thread_.joinable() || !shared_) return -1;
  shared_->pauseAck.Reset();
  shared_->pauseRequest = true;
  shared_->control.Set();
  // A worker that ended on its own never acknowledges; do not wait for it then.
  zem::os::Event* events[] = {&shared_->pauseAck, &shared_->finished};
  zem::os::WaitForAnyEvent(events, INFINITE);
  return 0;
}

int CWorkerThread::Resume() {
  std::lock_guard guard(lock_);
  if (!thread_.joinable() || !shared_) return -1;
  shared_->pauseRequest = false;
  shared_->control.Set();
  return 0;
}

void CWorkerThread::ThreadProc(CWorkerThread* self, std::shared_ptr<Shared> shared) {
  zem::os::Event* wake = self->wakeEvent_;
  zem::os::Event* control = &shared->control;
  self->OnStart();
  bool parked = false;
  for (;;) {
    DWORD r;
    if (parked) {
      r = control->Wait(INFINITE);
    } else if (wake) {
      r = zem::os::WaitForAnyEvent({control, wake}, self->period_);
    } else {
      r = control->Wait(self->period_);
    }
    if (r == WAIT_OBJECT_0) {
      if (shared->stopRequest) break;
      if (shared->pauseRequest) {
        parked = true;
        shared->pauseAck.Set();
      } else {
        parked = false;
      }
    } else if (r == WAIT_OBJECT_0 + 1) {
      self->OnSignal();
    } else {
      self->OnTimeout();
    }
  }
  self->OnExit();
  shared->finished.Set();
}

}  // namespace zem
