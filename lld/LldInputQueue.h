// The manager's input queue: a ring of 128 records (one slot stays free, so at most 127
// wait), filled by the peers' event handlers on their threads and emptied by the worker.
// Pushes and pops are serialised by the queue's own lock.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <optional>

#include "lld/LldInput.h"

namespace zem::lld {

class CLldInputQueue {
 public:
  static constexpr std::size_t kSlots = 128;

  // False (the record dropped, with the full-buffer logs) when the ring is full.
  bool Push(const LldInput& input);
  // The oldest record; with an empty ring "GetData() called but LLD buffer is empty".
  std::optional<LldInput> Pop();
  std::size_t Size();
  bool Empty() { return Size() == 0; }
  void Clear();

 private:
  std::mutex mu_;
  std::array<LldInput, kSlots> ring_{};
  std::size_t writer_ = 0;
  std::size_t reader_ = 0;
};

}  // namespace zem::lld
