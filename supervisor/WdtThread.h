// The ping thread: reloads the hardware watchdog once a second and reports passes that
// took too long. Stopping asks the thread to end and waits at most 10 s; a thread that
// does not end is logged and left to end by itself, never killed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace zem::supervisor {

class CWdtSelector;

class WdtThread {
 public:
  enum State : int { kRunning = 0, kStopRequested = 1, kEnded = 2 };

  // The watchdog object may be null (every reload then logs its priority-3 line).
  explicit WdtThread(std::shared_ptr<CWdtSelector> wdt) : wdt_(std::move(wdt)) {}
  ~WdtThread();
  WdtThread(const WdtThread&) = delete;
  WdtThread& operator=(const WdtThread&) = delete;

  // 1 when the thread was created; 0 when one exists already or it cannot be created.
  int StartWdtThread();
  void StopWdtThread();
  bool Exists() const { return shared_ != nullptr; }

 private:
  struct Shared {
    std::shared_ptr<CWdtSelector> wdt;
    std::atomic<int> state{kRunning};
  };
  static void Run(std::shared_ptr<Shared> shared);

  std::shared_ptr<CWdtSelector> wdt_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace zem::supervisor
