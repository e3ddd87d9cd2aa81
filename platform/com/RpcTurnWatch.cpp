#include "platform/com/RpcTurnWatch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/com/RpcChannel.h"

namespace zem::com::rpc {
namespace {

constexpr int kIdleTicksBeforeSleep = 200;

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
  std::uint64_t tick() const { return tick_.load(std::memory_order_relaxed); }

 private:
  void Run() {
    std::vector<std::weak_ptr<Channel>> visit, keep;
    int idleTicks = 0;
    std::unique_lock lock(mu_);
    for (;;) {
      if (listed_.empty() && idleTicks >= kIdleTicksBeforeSleep) {
        sleeping_ = true;
        cv_.wait(lock, [&] { return !listed_.empty(); });
        sleeping_ = false;
        idleTicks = 0;
      }
      cv_.wait_for(lock, std::chrono::milliseconds(kTurnTickMs));
      const std::uint64_t now = tick_.fetch_add(1, std::memory_order_relaxed) + 1;
      visit.swap(listed_);
      idleTicks = visit.empty() ? idleTicks + 1 : 0;
      // Channels are visited without this lock: they list themselves under their own.
      lock.unlock();
      keep.clear();
      for (auto& w : visit)
        if (auto ch = w.lock(); ch && ch->OnTurnTick(now)) keep.push_back(std::move(w));
      visit.clear();
      lock.lock();
      for (auto& w : keep) listed_.push_back(std::move(w));
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::weak_ptr<Channel>> listed_;
  bool started_ = false;
  bool sleeping_ = false;
  std::atomic<std::uint64_t> tick_{0};
};

TurnWatch& W() {
  static auto* w = new TurnWatch;  // its thread runs until the process ends
  return *w;
}

}  // namespace

std::uint64_t TurnTick() { return W().tick(); }
void WatchTurn(std::weak_ptr<Channel> ch) { W().Add(std::move(ch)); }

}  // namespace zem::com::rpc
