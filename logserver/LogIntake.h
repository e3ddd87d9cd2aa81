// The log server's intake of the "LOG" queue: a thread reads messages in batches and
// hands them to the receiving thread.
//
// The intake reads only as far ahead as the receiving thread has room: the messages read
// from the socket and not yet written (those handed over, those waiting to be) are at
// most kBatchMessages. Everything else stays in the socket, where writers wait for room
// (at most their time-out) and where a restarted server finds it; a crash loses at most
// one batch. A socket error other than "empty" is reported and the queue opened afresh.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/log/QueueReader.h"

namespace zem::logserver {

class LogIntake {
 public:
  static constexpr std::size_t kBatchMessages = 256;

  // onError runs on the intake thread with the errno of a failed read, before the queue
  // is opened again.
  explicit LogIntake(std::function<void(int error)> onError = {}) : onError_(std::move(onError)) {}
  ~LogIntake();
  LogIntake(const LogIntake&) = delete;
  LogIntake& operator=(const LogIntake&) = delete;

  // Binds the queue socket (replacing a stale one) and starts the intake thread.
  bool Open();
  void Close();
  bool IsOpen() const;

  // The receiving thread's turn: releases the batch it took last (written by now) and
  // takes the messages read meanwhile, waiting up to timeoutMs for one. False on
  // time-out or when closed (batch then empty).
  bool Take(zem::log::QueueBatch& batch, int timeoutMs);
  // Called before each message of the taken batch is dispatched: the messages not yet
  // dispatched count as waiting.
  void Dispatching();

  // Messages waiting: read and not yet dispatched, plus one when the socket holds more.
  long CurrentMessages() const;
  // The highest number of messages read and not yet dispatched at one time.
  long MaxMessages() const;
  // The queue socket, for diagnostics and tests (-1 when closed).
  int Socket() const;

 private:
  void Run();
  void Reopen(int error);

  std::function<void(int)> onError_;
  zem::log::QueueReader reader_;
  std::thread thread_;
  mutable std::mutex lock_;
  std::condition_variable ready_;  // messages to take, or closed
  std::condition_variable room_;   // room to read more, or stopping
  bool stopping_ = false;
  bool open_ = false;
  zem::log::QueueBatch pending_;  // read, not yet taken
  std::size_t taken_ = 0;         // messages in the receiving thread's batch
  std::size_t dispatched_ = 0;    // of those, dispatched (or being dispatched)
  std::size_t highWater_ = 0;
};

}  // namespace zem::logserver
