#include "reports/ReportJobQueue.h"

namespace zem::reports {

void ReportJobQueue::Push(ReportJob job) {
  {
    std::lock_guard guard(lock_);
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

std::optional<ReportJob> ReportJobQueue::Take() {
  std::unique_lock guard(lock_);
  ready_.wait(guard, [this] { return stop_ || !jobs_.empty(); });
  // After a stop the jobs already queued are still taken; the worker ends at an empty queue.
  if (jobs_.empty()) return std::nullopt;
  ReportJob job = std::move(jobs_.front());
  jobs_.pop_front();
  return job;
}

void ReportJobQueue::Stop() {
  {
    std::lock_guard guard(lock_);
    stop_ = true;
  }
  ready_.notify_all();
}

bool ReportJobQueue::Stopped() const {
  std::lock_guard guard(lock_);
  return stop_;
}

std::size_t ReportJobQueue::Size() const {
  std::lock_guard guard(lock_);
  return jobs_.size();
}

}  // namespace zem::reports
