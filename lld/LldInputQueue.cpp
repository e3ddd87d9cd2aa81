#include "lld/LldInputQueue.h"

#include "platform/log/Log.h"

namespace zem::lld {

bool CLldInputQueue::Push(const LldInput& input) {
  std::size_t waiting = 0;
  {
    std::lock_guard lock(mu_);
    const std::size_t next = (writer_ + 1) % kSlots;
    if (next == reader_) {
      waiting = kSlots;
    } else {
      ring_[writer_] = input;
      writer_ = next;
      waiting = (writer_ + kSlots - reader_) % kSlots;
    }
  }
  if (waiting == kSlots) {
    logMessage(LOG_PRI_ERR, "LLD cyclic buffer is full");
    logMessage(LOG_PRI_ERR, "PutData() called but LLD buffer is full");
    return false;
  }
  if (waiting >= 25)
    logMessage(LOG_PRI_WARNING, "LLD has %d elements in input queue", static_cast<int>(waiting));
  else if (waiting >= 21)
    logMessage(LOG_PRI_INFO, "LLD has %d elements in input queue", static_cast<int>(waiting));
  return true;
}

std::optional<LldInput> CLldInputQueue::Pop() {
  {
    std::lock_guard lock(mu_);
    if (reader_ != writer_) {
      LldInput out = ring_[reader_];
      reader_ = (reader_ + 1) % kSlots;
      return out;
    }
  }
  logMessage(LOG_PRI_ERR, "GetData() called but LLD buffer is empty");
  return std::nullopt;
}

std::size_t CLldInputQueue::Size() {
  std::lock_guard lock(mu_);
  return (writer_ + kSlots - reader_) % kSlots;
}

void CLldInputQueue::Clear() {
  std::lock_guard lock(mu_);
  reader_ = writer_ = 0;
}

}  // namespace zem::lld
