/*
 * Moves messages from the queue socket into the held ring on a thread of its own and hands them to
 * the receiver in batches. Run waits for room, reads without the lock and pushes under it; Take
 * copies the oldest messages out but leaves them in the ring until Release or the next Take pops
 * them. One mutex guards the ring, its marks and the counters. The calls on marks pass straight
 * through to the table under that mutex.
 */
#include "logserver/LogIntake.h"

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/log/Log.h"

namespace zem::logserver {

LogIntake::~LogIntake() { Close(); }

bool LogIntake::Open() {
  std::lock_guard<std::mutex> lock(lock_);
  if (held_.IsOpen()) return true;
  // The ring comes first: its exclusive lock fails while another process holds the file, before
  // the queue socket is touched.
  if (!held_.Open(zem::log::QueuePath() + ".held")) return false;
  if (!reader_.Open()) {
    const int e = errno;
    held_.Close();
    errno = e;
    return false;
  }
  stopping_ = false;
  taken_ = 0;
  highWater_ = held_.size();
  if (held_.size() > 0) heldEvent_.Set();  // left by a previous server
  thread_ = std::thread([this] { Run(); });
  return true;
}

void LogIntake::Close() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (!held_.IsOpen()) return;
    // The thread may be waiting on the socket or on room_, so both are woken. The flag is set
    // first, so that it finds the stop when it looks.
    stopping_ = true;
    reader_.Wake();
    room_.notify_all();
  }
  // Joined without the lock, which the thread needs to see stopping_.
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(lock_);
  if (reader_.IsOpen() && held_.room() > 0) {
    zem::log::QueueBatch rest;
    if (reader_.Read(rest, held_.room()) > 0) held_.Push(rest);
  }
  reader_.Close();
  held_.Close();
  // A batch taken but not released is not popped, so it stays in the file for the next Open.
  taken_ = 0;
  ready_.notify_all();
  heldEvent_.Set();
}

bool LogIntake::IsOpen() const {
  std::lock_guard<std::mutex> lock(lock_);
  return held_.IsOpen();
}

void LogIntake::Run() {
  zem::log::QueueBatch read;
  for (;;) {
    std::size_t room;
    {
      std::unique_lock<std::mutex> lock(lock_);
      room_.wait(lock, [this] { return stopping_ || held_.room() > 0; });
      if (stopping_) return;
      // At most one batch per read: a crash loses no more than the read in hand and
      // what the socket holds.
      room = std::min(held_.room(), kBatchMessages);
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
    held_.Push(read);
    read.clear();
    if (held_.size() > highWater_) highWater_ = held_.size();
    ready_.notify_one();
    heldEvent_.Set();
  }
}

void LogIntake::Reopen(int error) {
  // Called without the lock, so the handler may call methods of this class that take it.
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
    // True means a stop; false means the second has passed and the socket is tried again. A
    // notification for room alone does not end the wait.
    if (room_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) return;
  }
}

void LogIntake::ReleaseLocked() {
  // Makes a second release harmless: a Take after Release pops nothing more.
  if (taken_ == 0) return;
  held_.Pop(taken_);
  taken_ = 0;
  room_.notify_one();
}

bool LogIntake::Take(zem::log::QueueBatch& batch, int timeoutMs) {
  std::unique_lock<std::mutex> lock(lock_);
  // Asking for the next batch counts as having written the last one. A caller that has not
  // finished with it must not call Take yet.
  ReleaseLocked();
  batch.clear();
  // A stop ends the wait early. Messages still held are handed out even then; once closed, the
  // ring counts as empty and the result is false.
  ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return stopping_ || held_.size() > 0; });
  taken_ = held_.CopyTo(batch, kBatchMessages);
  return taken_ > 0;
}

void LogIntake::Release() {
  std::lock_guard<std::mutex> lock(lock_);
  ReleaseLocked();
}

std::uint64_t LogIntake::TakenPosition() const {
  std::lock_guard<std::mutex> lock(lock_);
  return held_.OldestPosition();  // the batch taken is the oldest held until released
}

int LogIntake::ClaimEntry(const std::string& file) {
  std::lock_guard<std::mutex> lock(lock_);
  return held_.Marks().Claim(file, SequenceOf(held_.OldestPosition(), 0));
}

void LogIntake::ReleaseEntry(int entry) {
  std::lock_guard<std::mutex> lock(lock_);
  held_.Marks().Release(entry);
}

RecordSequence LogIntake::Through(int entry) const {
  std::lock_guard<std::mutex> lock(lock_);
  return held_.Marks().Through(entry);
}

std::optional<WriteStart> LogIntake::Interrupted(int entry) const {
  std::lock_guard<std::mutex> lock(lock_);
  return held_.Marks().Interrupted(entry);
}

void LogIntake::BeginWrite(int entry, RecordSequence through, const WriteStart& start) {
  std::lock_guard<std::mutex> lock(lock_);
  held_.Marks().BeginWrite(entry, through, start);
}

void LogIntake::EndWrite(int entry, bool written) {
  std::lock_guard<std::mutex> lock(lock_);
  held_.Marks().EndWrite(entry, written);
}

long LogIntake::CurrentMessages() const {
  std::lock_guard<std::mutex> lock(lock_);
  // The socket adds one however much it holds, so a full ring with writers waiting reports 4096 +
  // 1 = 4097.
  return static_cast<long>(held_.size() + (reader_.HasWaiting() ? 1 : 0));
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
