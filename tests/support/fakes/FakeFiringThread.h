// The firing thread of the tank peers' stand-ins: jobs run in order on a thread of the
// stand-in's own, as the peers fire their events from their own workers. A stand-in
// records what each firing gave ("<event> <args> -> <sinks that succeeded>").
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zem::test {

class FakeFiringThread {
 public:
  FakeFiringThread() : thread_([this] { Run(); }) {}
  ~FakeFiringThread() {
    {
      std::lock_guard lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  FakeFiringThread(const FakeFiringThread&) = delete;
  FakeFiringThread& operator=(const FakeFiringThread&) = delete;

  void Post(std::function<void()> job) {
    {
      std::lock_guard lock(mu_);
      jobs_.push_back(std::move(job));
    }
    cv_.notify_all();
  }
  // True once every job posted so far has run.
  bool WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    return idle_.wait_for(lock, timeout, [this] { return jobs_.empty() && !running_; });
  }
  void Note(std::string line) {
    std::lock_guard lock(mu_);
    fired_.push_back(std::move(line));
  }
  std::vector<std::string> Fired() {
    std::lock_guard lock(mu_);
    return fired_;
  }
  void ClearFired() {
    std::lock_guard lock(mu_);
    fired_.clear();
  }

 private:
  void Run() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      running_ = true;
      lock.unlock();
      job();
      lock.lock();
      running_ = false;
      if (jobs_.empty()) idle_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_, idle_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::string> fired_;
  bool running_ = false;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace zem::test
