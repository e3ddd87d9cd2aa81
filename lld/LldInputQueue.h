// The manager's input queue: at most 127 records (a ring of 128 whose one slot stays
// free), filled by the peers' event handlers on their threads and emptied by the worker.
// A ProducerQueue (common/ProducerQueue.h) that neither holds its producers nor folds:
// a record past the 127 is dropped.
#pragma once

#include <cstddef>
#include <optional>

#include "common/ProducerQueue.h"
#include "lld/LldInput.h"

namespace zem::lld {

class CLldInputQueue {
 public:
  static constexpr std::size_t kSlots = 128;

  CLldInputQueue();

  // False (the record dropped, with the full-buffer logs) when the ring is full.
  bool Push(const LldInput& input);
  // The oldest record; with an empty ring "GetData() called but LLD buffer is empty".
  std::optional<LldInput> Pop();
  std::size_t Size() const { return queue_.Size(); }
  bool Empty() const { return queue_.Empty(); }
  void Clear() { queue_.Clear(); }

 private:
  ProducerQueue<LldInput> queue_;
};

}  // namespace zem::lld
