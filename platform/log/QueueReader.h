// The reading end of the "LOG" queue: the datagram socket "<root>/run/LOG" bound by the
// log server (and by tests that stand in for it). Messages are read in batches, one
// system call for all that wait, straight into fixed slots of a QueueBatch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zem::log {

// Messages read from the queue. Each slot holds one message followed by two NULs, so a
// message that lacks its final empty record still ends one.
class QueueBatch {
 public:
  static constexpr std::size_t kMaxMessageBytes = 1024;
  static constexpr std::size_t kSlotBytes = kMaxMessageBytes + 2;

  std::size_t size() const { return sizes_.size(); }
  bool empty() const { return sizes_.empty(); }
  // Message i with its two NULs.
  std::string_view operator[](std::size_t i) const {
    return {bytes_.data() + i * kSlotBytes, sizes_[i] + 2};
  }
  // Message i as it was sent.
  std::string_view Message(std::size_t i) const { return {bytes_.data() + i * kSlotBytes, sizes_[i]}; }
  void clear() { sizes_.clear(); }
  // Appends the messages of another batch (copies them).
  void Append(const QueueBatch& other);
  // Appends one message (cut to kMaxMessageBytes).
  void Add(std::string_view message);

 private:
  friend class QueueReader;
  // Room for n more messages; returns the first free slot.
  char* Reserve(std::size_t n);
  void Commit(std::size_t length);

  std::vector<char> bytes_;
  std::vector<std::uint32_t> sizes_;
};

class QueueReader {
 public:
  enum class WaitResult { Ready, Woken, TimedOut, Failed };

  QueueReader() = default;
  ~QueueReader();
  QueueReader(const QueueReader&) = delete;
  QueueReader& operator=(const QueueReader&) = delete;

  // Binds the queue of the current root (replacing a stale socket file), writers: the
  // system's user only. False with errno set when it cannot be bound.
  bool Open();
  // Closes the socket and removes the file it bound.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Socket() const { return fd_; }

  // Waits until a message waits (Ready), Wake is called (Woken), the time runs out
  // (timeoutMs < 0: never) or the socket fails (Failed, errno set).
  WaitResult Wait(int timeoutMs);
  // Ends a Wait of another thread now, or the next one when none waits. Safe from any
  // thread while the reader is open.
  void Wake();

  // Reads at most max waiting messages without waiting and appends them to batch: the
  // number read, 0 when none waits, -1 on a socket error (errno set).
  int Read(QueueBatch& batch, std::size_t max);
  // True when a message waits in the socket.
  bool HasWaiting() const;

 private:
  int fd_ = -1;
  int wake_ = -1;     // eventfd
  std::string path_;  // the bound path
};

}  // namespace zem::log
