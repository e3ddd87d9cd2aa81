// The messages the log server has read from the "LOG" queue and not yet written: a ring of
// at most kCapacity messages mapped from a file beside the queue socket. The file outlives
// the process, so a server that is killed finds the messages it held when it starts again
// (a datagram socket's own queue ends with its reader). The file targets' marks of what
// their files already have follow the ring in the file (WriteMarkTable). One process maps
// the file at a time (an exclusive lock). Not thread-safe: the intake guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "logserver/WriteMarkTable.h"
#include "platform/log/QueueReader.h"

namespace zem::logserver {

class HeldMessages {
 public:
  static constexpr std::size_t kCapacity = 4096;

  HeldMessages() = default;
  ~HeldMessages();
  HeldMessages(const HeldMessages&) = delete;
  HeldMessages& operator=(const HeldMessages&) = delete;

  // Maps the file, keeping the messages a previous process left in it; a file that holds
  // no valid ring starts empty. False with errno set when it cannot be opened, mapped or
  // locked (another process holds it).
  bool Open(const std::string& file);
  void Close();
  bool IsOpen() const { return header_ != nullptr; }

  std::size_t size() const;
  std::size_t room() const { return kCapacity - size(); }
  // Appends the messages of the batch as far as there is room.
  void Push(const zem::log::QueueBatch& batch);
  // Appends to batch up to max of the oldest messages, oldest first; the number appended.
  std::size_t CopyTo(zem::log::QueueBatch& batch, std::size_t max) const;
  // Forgets the n oldest messages.
  void Pop(std::size_t n);
  // The ring position of the oldest message (positions count every message ever held).
  std::uint64_t OldestPosition() const;
  // Emptied with the ring when the file holds none.
  WriteMarkTable& Marks() { return marks_; }
  const WriteMarkTable& Marks() const { return marks_; }

 private:
  struct Header;
  char* Slot(std::uint64_t position) const;

  int fd_ = -1;
  void* map_ = nullptr;
  Header* header_ = nullptr;
  char* slots_ = nullptr;
  WriteMarkTable marks_;
};

}  // namespace zem::logserver
