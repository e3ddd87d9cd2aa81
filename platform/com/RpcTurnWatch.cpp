#include "platform/com/RpcTurnWatch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/com/RpcChannel.h"

namespace zem::com::rpc {
namespace {

// How long the watch keeps looking at an empty list before it sleeps until woken: a
// channel listed while it only sleeps out its time needs no wake-up call.
constexpr long long kIdleUsBeforeSleep = 200000;

class TurnWatch {
 public:
  void Add(std::weak_ptr<Channel> ch) {
    std::lock_guard lock(mu_);
    listed_.push_back(std::move(ch));
    if (!started_) {
      started_ = true;
      std::thread([this] { Run(); }).detach();
    } else if (sleeping_) {
      cv_.notify_one();
    }
  }

 private:
  void Run() {
    std::vector<std::weak_ptr<Channel>> visit, keep;
    long long idleSince = TurnNowUs();
    long long next = idleSince + kTurnHoldUs;
    std::unique_lock lock(mu_);
    for (;;) {
      if (listed_.empty() && next - idleSince >= kIdleUsBeforeSleep) {
        sleeping_ = true;
        cv_.wait(lock, [&] { return !listed_.empty(); });
        sleeping_ = false;
        next = TurnNowUs();  // the first look at once: the channel's time is no earlier
      }
      // A plain sleep: a channel listed meanwhile needs its first look no sooner than
      // kTurnHoldUs after it began, which is no sooner than next.
      lock.unlock();
      std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::microseconds(next)));
      lock.lock();
      visit.swap(listed_);
      // Channels are visited without this lock: they list themselves under their own.
      lock.unlock();
      const long long now = TurnNowUs();
      next = now + kTurnHoldUs;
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
      if (!listed_.empty()) idleSince = now;
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::weak_ptr<Channel>> listed_;
  bool started_ = false;
  bool sleeping_ = false;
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

void WatchTurn(std::weak_ptr<Channel> ch) { W().Add(std::move(ch)); }

}  // namespace zem::com::rpc
