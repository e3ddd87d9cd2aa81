// The log server's intake of the "LOG" queue: a thread reads messages in batches into the
// held messages, and the receiving thread takes them from there a batch at a time.
//
// The queue holds at most kCapacity messages: those read from the socket and not yet
// written. They are held in a file-backed ring (HeldMessages), so a server killed in the
// middle of a flood finds them again when it restarts: a crash loses only what the socket
// itself held and the read in hand (at most one batch). The batch being written at the
// kill is written again, except to the file targets whose marks (WrittenRecords) say
// their files have it. While the ring is full the intake reads nothing and writers wait
// for room in the socket (at most their time-out). A socket error other than "empty" is
// reported and the socket opened afresh.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

#include "logserver/HeldMessages.h"
#include "logserver/WrittenRecords.h"
#include "platform/log/QueueReader.h"
#include "platform/os/Event.h"

namespace zem::logserver {

class LogIntake final : public WrittenRecords {
 public:
  static constexpr std::size_t kCapacity = HeldMessages::kCapacity;
  static constexpr std::size_t kBatchMessages = 256;

  // onError runs on the intake thread with the errno of a failed read, before the queue
  // is opened again.
  explicit LogIntake(std::function<void(int error)> onError = {}) : onError_(std::move(onError)) {}
  ~LogIntake() override;
  LogIntake(const LogIntake&) = delete;
  LogIntake& operator=(const LogIntake&) = delete;

  // Maps the held messages (keeping what a previous server left), binds the queue socket
  // (replacing a stale one) and starts the intake thread.
  bool Open();
  // Stops the intake; what waits in the socket then is held too, as far as there is room.
  void Close();
  bool IsOpen() const;

  // Signalled (auto-reset) when the intake holds a new batch, when it opens with messages
  // left by a previous server, and when it closes.
  zem::os::Event& HeldEvent() { return heldEvent_; }

  // The receiving thread's turn: releases the batch it took last and takes up to
  // kBatchMessages of the oldest held messages, waiting up to timeoutMs for one. False on
  // time-out or when closed (batch then empty).
  bool Take(zem::log::QueueBatch& batch, int timeoutMs);
  // The batch taken last is written: its messages leave the queue.
  void Release();
  // The ring position of the first message of the batch taken last.
  std::uint64_t TakenPosition() const;

  // The file targets' marks, kept with the held messages; no-ops while closed.
  int ClaimEntry(const std::string& file) override;
  void ReleaseEntry(int entry) override;
  RecordSequence Through(int entry) const override;
  std::optional<WriteStart> Interrupted(int entry) const override;
  void BeginWrite(int entry, RecordSequence through, const WriteStart& start) override;
  void EndWrite(int entry, bool written) override;

  // Messages in the queue: held (the batch being written among them) plus one when the
  // socket holds more.
  long CurrentMessages() const;
  // The highest number of messages held at one time.
  long MaxMessages() const;
  // The queue socket, for diagnostics and tests (-1 when closed).
  int Socket() const;

 private:
  void Run();
  void Reopen(int error);
  void ReleaseLocked();

  std::function<void(int)> onError_;
  zem::log::QueueReader reader_;
  std::thread thread_;
  mutable std::mutex lock_;
  std::condition_variable ready_;  // messages to take, or closed
  std::condition_variable room_;   // room to read more, or stopping
  bool stopping_ = false;
  HeldMessages held_;           // guarded by lock_; open while the intake is
  std::size_t taken_ = 0;       // the oldest held messages, in the receiving thread's batch
  std::size_t highWater_ = 0;
  zem::os::Event heldEvent_{false, false};
};

}  // namespace zem::logserver
