#include "logserver/LogIntake.h"

#include <cerrno>
#include <chrono>

namespace zem::logserver {

LogIntake::~LogIntake() { Close(); }

bool LogIntake::Open() {
  std::lock_guard<std::mutex> lock(lock_);
  if (open_) return true;
  if (!reader_.Open()) return false;
  open_ = true;
  stopping_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void LogIntake::Close() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!open_) return;
    stopping_ = true;
    reader_.Wake();
    room_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(lock_);
  reader_.Close();
  open_ = false;
  ready_.notify_all();
}

bool LogIntake::IsOpen() const {
  std::lock_guard<std::mutex> lock(lock_);
  return open_;
}

void LogIntake::Run() {
  zem::log::QueueBatch read;
  for (;;) {
    std::size_t room;
    {
      std::unique_lock<std::mutex> lock(lock_);
      room_.wait(lock, [this] { return stopping_ || pending_.size() + taken_ < kBatchMessages; });
      if (stopping_) return;
      room = kBatchMessages - pending_.size() - taken_;
    }
    // The wait is outside the lock: the receiving thread takes and releases meanwhile.
    const auto woke = reader_.Wait(1000);
    if (woke == zem::log::QueueReader::WaitResult::Woken || woke == zem::log::QueueReader::WaitResult::TimedOut) {
      continue;
    }
    int n = woke == zem::log::QueueReader::WaitResult::Failed ? -1 : reader_.Read(read, room);
    if (n < 0) {
      Reopen(errno);
      continue;
    }
    if (n == 0) continue;
    std::lock_guard<std::mutex> lock(lock_);
    if (pending_.empty()) {
      pending_.swap(read);
    } else {
      pending_.Append(read);
    }
    read.clear();
    const std::size_t held = pending_.size() + taken_ - dispatched_;
    if (held > highWater_) highWater_ = held;
    ready_.notify_one();
  }
}

void LogIntake::Reopen(int error) {
  if (onError_) onError_(error);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (stopping_) return;
      reader_.Close();
      if (reader_.Open()) return;
    }
    // The path cannot be bound now: try again in a second, or end on a stop.
    std::unique_lock<std::mutex> lock(lock_);
    if (room_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) return;
  }
}

bool LogIntake::Take(zem::log::QueueBatch& batch, int timeoutMs) {
  std::unique_lock<std::mutex> lock(lock_);
  batch.clear();
  taken_ = 0;
  dispatched_ = 0;
  room_.notify_one();
  ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return stopping_ || !pending_.empty(); });
  if (pending_.empty()) return false;
  batch.swap(pending_);
  taken_ = batch.size();
  return true;
}

void LogIntake::Dispatching() {
  std::lock_guard<std::mutex> lock(lock_);
  ++dispatched_;
}

long LogIntake::CurrentMessages() const {
  std::lock_guard<std::mutex> lock(lock_);
  const std::size_t held = pending_.size() + taken_ - dispatched_;
  return static_cast<long>(held + (reader_.HasWaiting() ? 1 : 0));
}

long LogIntake::MaxMessages() const {
  std::lock_guard<std::mutex> lock(lock_);
  return static_cast<long>(highWater_);
}

int LogIntake::Socket() const {
  std::lock_guard<std::mutex> lock(lock_);
  return reader_.Socket();
}

}  // namespace zem::logserver
