/*
 * Runs descriptor events, queued jobs and a periodic sweep on one pool of threads around a single
 * epoll set. Watch stores an object under a fresh id and gives epoll that id; a thread in Run
 * takes one event, sees that another thread is waiting where the limit allows, and Handle turns
 * the id back into a job, the sweep or the object's OnReady. mu_ guards the map, the queue and the
 * thread counts. It is let go before a handler runs, so handlers may call back in here.
 */
#include "platform/com/RpcLoop.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace zem::com::rpc {
namespace {

constexpr std::size_t kMaxThreads = 256;
constexpr std::size_t kMaxIdle = 4;
constexpr std::uint64_t kJobs = 1;
constexpr std::uint64_t kTimer = 2;

class Loop {
 public:
  Loop()
      : ep_(::epoll_create1(EPOLL_CLOEXEC)),
        jobs_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE)),
        timer_(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)) {
    epoll_event e{};
    // Not one-shot: the eventfd stays readable while jobs are left and wakes further threads, so a
    // long job does not hold up the next.
    e.events = EPOLLIN;
    e.data.u64 = kJobs;
    ::epoll_ctl(ep_, EPOLL_CTL_ADD, jobs_, &e);
    e.data.u64 = kTimer;
    e.events = EPOLLIN | EPOLLONESHOT;
    ::epoll_ctl(ep_, EPOLL_CTL_ADD, timer_, &e);
    std::lock_guard lock(mu_);
    Spawn();
  }

  std::uint64_t Watch(int fd, std::shared_ptr<Watched> w) {
    std::uint64_t id;
    {
      std::lock_guard lock(mu_);
      id = nextId_++;
      // The entry must exist before epoll knows the descriptor: an event that found no entry would
      // be dropped, and the one-shot watch would stay disarmed.
      watched_[id] = std::move(w);
    }
    epoll_event e{};
    e.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    e.data.u64 = id;
    ::epoll_ctl(ep_, EPOLL_CTL_ADD, fd, &e);
    return id;
  }
  // Bytes that came while the descriptor was disarmed are reported at once, since epoll checks its
  // state again on a change.
  void Rearm(int fd, std::uint64_t id) {
    epoll_event e{};
    e.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    e.data.u64 = id;
    ::epoll_ctl(ep_, EPOLL_CTL_MOD, fd, &e);
  }
  void Disarm(int fd, std::uint64_t id) {
    epoll_event e{};
    e.events = EPOLLONESHOT;
    e.data.u64 = id;
    ::epoll_ctl(ep_, EPOLL_CTL_MOD, fd, &e);
  }
  void Unwatch(int fd, std::uint64_t id) {
    ::epoll_ctl(ep_, EPOLL_CTL_DEL, fd, nullptr);
    // Let go outside the lock: the last reference may run a destructor that calls in here.
    std::shared_ptr<Watched> gone;
    std::lock_guard lock(mu_);
    auto it = watched_.find(id);
    if (it == watched_.end()) return;
    gone = std::move(it->second);
    watched_.erase(it);
    // Release touches q_ without locking, so it is called while mu_ is still held.
    Release(std::move(gone));
  }
  // Drops w on a pool thread (never under mu_).
  void Release(std::shared_ptr<Watched>&& w) { q_.push_back([w = std::move(w)]() mutable { w.reset(); }), Wake(); }
  void Wake() {
    const std::uint64_t one = 1;
    if (::write(jobs_, &one, sizeof one) < 0) {
    }
  }
  void Post(std::function<void()> job) {
    {
      std::lock_guard lock(mu_);
      q_.push_back(std::move(job));
    }
    // Queue first, then wake: a thread woken too early would use up the count on an empty queue
    // and leave the job stranded.
    Wake();
  }
  void StartSweeps(int periodMs, void (*sweep)()) {
    {
      std::lock_guard lock(mu_);
      if (sweep_) return;
      sweep_ = sweep;
    }
    itimerspec t{};
    t.it_value.tv_sec = periodMs / 1000;
    t.it_value.tv_nsec = (periodMs % 1000) * 1000000L;
    // A zero first expiry would switch the timer off, so a period of 0 becomes 1 ms; 1500 gives 1
    // s and 500000000 ns.
    if (t.it_value.tv_sec == 0 && t.it_value.tv_nsec == 0) t.it_value.tv_nsec = 1000000L;
    t.it_interval = t.it_value;
    ::timerfd_settime(timer_, 0, &t, nullptr);
    epoll_event e{};
    e.events = EPOLLIN | EPOLLONESHOT;
    e.data.u64 = kTimer;
    ::epoll_ctl(ep_, EPOLL_CTL_MOD, timer_, &e);
  }

  // A sweep whose pointer Handle has already copied may still be running after this returns.
  void StopSweeps() {
    std::lock_guard lock(mu_);
    sweep_ = nullptr;
    itimerspec off{};
    ::timerfd_settime(timer_, 0, &off, nullptr);
  }

 private:
  void Spawn() {  // under mu_
    ++threads_;
    std::thread([this] { Run(); }).detach();
  }

  void Run() {
    std::unique_lock lock(mu_);
    for (;;) {
      ++idle_;
      lock.unlock();
      epoll_event e{};
      const int n = ::epoll_wait(ep_, &e, 1, -1);
      lock.lock();
      --idle_;
      if (n <= 0) continue;
      // Whatever this thread does next may block: another one keeps watching.
      if (idle_ == 0 && threads_ < kMaxThreads) Spawn();
      lock.unlock();
      Handle(e.data.u64);
      lock.lock();
      // This thread is not counted in idle_ here: with four others waiting it ends, with three it
      // waits again.
      if (idle_ >= kMaxIdle) {
        --threads_;
        return;
      }
    }
  }

  void Handle(std::uint64_t id) {
    if (id == kJobs) {
      std::uint64_t v = 0;
      // In semaphore mode a read takes one from the count, so one wake-up means one job. A thread
      // that lost the race reads nothing and goes back to waiting.
      if (::read(jobs_, &v, sizeof v) != sizeof v) return;
      std::function<void()> job;
      {
        std::lock_guard lock(mu_);
        if (q_.empty()) return;
        job = std::move(q_.front());
        q_.pop_front();
      }
      job();
      return;
    }
    if (id == kTimer) {
      std::uint64_t v = 0;
      // The read clears the expirations, or the timer would fire again as soon as it is armed;
      // ticks missed during a long sweep merge into one.
      if (::read(timer_, &v, sizeof v) < 0) {
      }
      void (*sweep)() = nullptr;
      {
        std::lock_guard lock(mu_);
        sweep = sweep_;
      }
      if (sweep) sweep();
      epoll_event e{};
      e.events = EPOLLIN | EPOLLONESHOT;
      e.data.u64 = kTimer;
      ::epoll_ctl(ep_, EPOLL_CTL_MOD, timer_, &e);
      return;
    }
    std::shared_ptr<Watched> w;
    {
      std::lock_guard lock(mu_);
      auto it = watched_.find(id);
      if (it == watched_.end()) return;
      // This reference keeps the object alive through OnReady, which may therefore still run after
      // an Unwatch on another thread.
      w = it->second;
    }
    w->OnReady();
  }

  const int ep_;
  const int jobs_;
  const int timer_;
  std::mutex mu_;
  std::unordered_map<std::uint64_t, std::shared_ptr<Watched>> watched_;
  // Starts above kJobs and kTimer, which share the same id space. Ids are not reused, so a late
  // event cannot reach a newer watch.
  std::uint64_t nextId_ = 16;
  std::deque<std::function<void()>> q_;
  void (*sweep_)() = nullptr;
  std::size_t idle_ = 0;
  std::size_t threads_ = 0;
};

Loop& L() {
  static Loop* loop = new Loop;  // threads run until the process ends
  return *loop;
}

}  // namespace

std::uint64_t Watch(int fd, std::shared_ptr<Watched> w) { return L().Watch(fd, std::move(w)); }
void Rearm(int fd, std::uint64_t id) { L().Rearm(fd, id); }
void Disarm(int fd, std::uint64_t id) { L().Disarm(fd, id); }
void Unwatch(int fd, std::uint64_t id) { L().Unwatch(fd, id); }
void Post(std::function<void()> job) { L().Post(std::move(job)); }
void StartSweeps(int periodMs, void (*sweep)()) { L().StartSweeps(periodMs, sweep); }
void StopSweeps() { L().StopSweeps(); }

}  // namespace zem::com::rpc
