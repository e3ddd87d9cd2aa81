/*
 * Runs one detached thread that visits channels at the times they ask for. Add lists a channel and
 * lowers due_; Run sleeps until due_, takes the whole list, calls OnTurnWatch on each channel that
 * still exists and lists again those that return a positive next time. The list holds weak
 * pointers, so being listed does not keep a channel alive.
 */
#include "platform/com/RpcTurnWatch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/com/RpcChannel.h"

namespace zem::com::rpc {
namespace {

constexpr long long kNoVisitDue = std::numeric_limits<long long>::max();
// What the thread waits for while it is not waiting: a listing needs no wake-up call.
constexpr long long kWatchAwake = std::numeric_limits<long long>::min();

std::chrono::steady_clock::time_point TurnTimePoint(long long us) {
  return std::chrono::steady_clock::time_point(std::chrono::microseconds(us));
}

class TurnWatch {
 public:
  // The first call starts the thread. Later ones wake it only for an earlier time: if it sleeps
  // toward 5000, a due time of 3000 wakes it and 7000 does not. While it is awake no signal is
  // needed, since it reads due_ again under the lock before it sleeps.
  void Add(std::weak_ptr<Channel> ch, long long dueUs) {
    std::lock_guard lock(mu_);
    listed_.push_back(std::move(ch));
    due_ = std::min(due_, dueUs);
    if (!started_) {
      started_ = true;
      std::thread([this] { Run(); }).detach();
    } else if (dueUs < waitingUntil_) {
      cv_.notify_one();
    }
  }

  std::uint64_t WakeUps() const { return wakeUps_.load(std::memory_order_relaxed); }

 private:
  void Run() {
    std::vector<std::weak_ptr<Channel>> visit, keep;
    std::unique_lock lock(mu_);
    for (;;) {
      while (listed_.empty() || TurnNowUs() < due_) {
        waitingUntil_ = listed_.empty() ? kNoVisitDue : due_;
        // An untimed wait, because the largest microsecond count would overflow when converted to
        // the clock's finer unit.
        if (waitingUntil_ == kNoVisitDue) cv_.wait(lock);
        else cv_.wait_until(lock, TurnTimePoint(waitingUntil_));
        waitingUntil_ = kWatchAwake;
        wakeUps_.fetch_add(1, std::memory_order_relaxed);
      }
      // From here on Add fills a fresh list with its own due_, so nothing listed during the visits
      // is lost.
      visit.swap(listed_);
      due_ = kNoVisitDue;
      // Channels are visited without this lock: they list themselves under their own.
      lock.unlock();
      const long long now = TurnNowUs();
      long long next = kNoVisitDue;
      keep.clear();
      for (auto& w : visit) {
        auto ch = w.lock();
        if (!ch) continue;
        if (const long long at = ch->OnTurnWatch(now); at > 0) {
          next = std::min(next, at);
          keep.push_back(std::move(w));
        }
      }
      visit.clear();
      lock.lock();
      for (auto& w : keep) listed_.push_back(std::move(w));
      // Add may have set an earlier time during the visits, so the smaller one counts.
      due_ = std::min(due_, next);
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::weak_ptr<Channel>> listed_;
  long long due_ = kNoVisitDue;             // the earliest time a listed channel needs a look
  long long waitingUntil_ = kWatchAwake;    // what the sleeping thread waits for
  bool started_ = false;
  std::atomic<std::uint64_t> wakeUps_{0};
};

TurnWatch& W() {
  static auto* w = new TurnWatch;  // its thread runs until the process ends
  return *w;
}

}  // namespace

long long TurnNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void WatchTurn(std::weak_ptr<Channel> ch, long long dueUs) { W().Add(std::move(ch), dueUs); }

std::uint64_t TurnWatchWakeUps() { return W().WakeUps(); }

}  // namespace zem::com::rpc
