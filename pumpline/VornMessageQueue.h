// The manager's message queue: the handlers of the probe network host's and the tank
// inventory's events append (on the peers' threads), the worker takes the oldest.
//
// Bounded, and the handlers never wait: past the limit a message merges into the queued
// one of its LIM unit or tank (the status bits ORed, each register, level or volume
// taken from the newer message when it read it), so a slow worker sees every unit's and
// tank's latest state. A message whose unit or tank has none queued is still appended up
// to twice the limit and dropped past that, and so is a LIM message that cannot be
// folded into its unit's queued one: a status 0, or a unit's return after a loss. The
// first merge of an episode (until the queue is empty again) is logged once. A
// ProducerQueue (common/ProducerQueue.h) that never holds its producers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "common/ProducerQueue.h"
#include "pumpline/VornMessage.h"

namespace zem::vorn {

class VornMessageQueue {
 public:
  static constexpr std::size_t kDefaultLimit = 1024;

  explicit VornMessageQueue(std::size_t limit = kDefaultLimit);

  void SetLimit(std::size_t limit);
  // `read` says which values the message holds (VornMessage's read bits).
  void Push(const VornMessage& message, std::uint32_t read);
  std::optional<VornMessage> Pop();
  bool Empty() const { return queue_.Empty(); }
  std::size_t Size() const { return queue_.Size(); }
  void Clear() { queue_.Clear(); }
  // Messages merged and dropped since the queue was made.
  std::size_t Merged() const { return queue_.Folded(); }
  std::size_t Dropped() const { return queue_.Dropped(); }

  // A queued message and the values it read.
  struct Entry {
    VornMessage message;
    std::uint32_t read;
  };

 private:
  ProducerQueue<Entry> queue_;
};

}  // namespace zem::vorn
