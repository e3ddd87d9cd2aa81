// The reading side of the "LOG" queue: the datagram socket "<root>/run/LOG".
//
// An intake thread moves datagrams into an in-process queue of at most 4096 messages
// (the queue's limit), so the number of waiting messages can be told (CurrentMessages)
// together with the highest number held at one time. While it is full the intake stops
// reading, and writers wait for room on the socket as they would on a full queue.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zem::logserver {

class LogQueueReader {
 public:
  static constexpr std::size_t kMaxMessages = 4096;
  static constexpr std::size_t kMaxMessageBytes = 1024;

  LogQueueReader() = default;
  ~LogQueueReader();
  LogQueueReader(const LogQueueReader&) = delete;
  LogQueueReader& operator=(const LogQueueReader&) = delete;

  // Binds the queue socket (replacing a stale one) and starts the intake thread.
  bool Open();
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // The next message, waiting up to timeoutMs; nullopt on time-out or when closed.
  std::optional<std::string> Pop(int timeoutMs);

  long CurrentMessages() const;
  long MaxMessages() const;

 private:
  void Intake();

  int fd_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex lock_;
  std::condition_variable ready_;
  std::condition_variable room_;
  bool stopping_ = false;
  std::deque<std::string> messages_;
  std::size_t highWater_ = 0;
  bool closed_ = false;
};

// Writes one message into the queue of the current root, waiting at most 100 ms for room.
bool WriteLogQueue(std::string_view message);

}  // namespace zem::logserver
