// The job queue of a Report object: report requests in order, taken by its one worker.
// A condition variable over the list, with a cooperative stop: after Stop the worker still
// takes the jobs queued so far and ends once the queue is empty; jobs queued after the worker
// has ended are dropped with the queue.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace zem::reports {

// One queued IReport::Request.
struct ReportJob {
  std::string user;
  std::int32_t reportTemplate = 0;
  std::int32_t outputMedia = 0;  // 0: the console printer; else the action of the recipients
  std::int32_t alarmId = 0;      // lParam1: 0, or the alarm handed to the template
  std::int32_t param2 = 0;
  std::string param3;
};

class ReportJobQueue {
 public:
  void Push(ReportJob job);
  // The next job; waits for one. nullopt once Stop was asked and the queue is empty.
  std::optional<ReportJob> Take();
  // Take no longer waits: the worker drains the queue and ends.
  void Stop();
  bool Stopped() const;
  std::size_t Size() const;

 private:
  mutable std::mutex lock_;
  std::condition_variable ready_;
  std::deque<ReportJob> jobs_;
  bool stop_ = false;
};

}  // namespace zem::reports
