// The manager's message queue: the handlers of the probe network host's and the tank
// inventory's events append (on the peers' threads), the worker takes the oldest.
//
// Bounded, and the handlers never wait: past the limit a message merges into the queued
// one of its LIM unit or tank (the status bits ORed, each register, level or volume
// taken from the newer message when it read it), so a slow worker sees every unit's and
// tank's latest state. A message whose unit or tank has none queued is still appended up
// to twice the limit and dropped past that, and so is a LIM message that cannot be
// folded into its unit's queued one: a status 0, or a unit's return after a loss. The
// first merge of an episode (until the queue is empty again) is logged once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "pumpline/VornMessage.h"

namespace zem::vorn {

class VornMessageQueue {
 public:
  static constexpr std::size_t kDefaultLimit = 1024;

  explicit VornMessageQueue(std::size_t limit = kDefaultLimit) : limit_(limit ? limit : 1) {}

  void SetLimit(std::size_t limit);
  // `read` says which values the message holds (VornMessage's read bits).
  void Push(const VornMessage& message, std::uint32_t read);
  std::optional<VornMessage> Pop();
  bool Empty() const;
  std::size_t Size() const;
  void Clear();
  // Messages merged and dropped since the queue was made.
  std::size_t Merged() const;
  std::size_t Dropped() const;

 private:
  struct Entry {
    VornMessage message;
    std::uint32_t read;
  };
  static bool Mergeable(const Entry& queued, const Entry& newer);
  static void Merge(Entry& into, const Entry& newer);

  mutable std::mutex mu_;
  std::deque<Entry> entries_;
  std::size_t limit_;
  bool episode_ = false;
  std::size_t merged_ = 0, dropped_ = 0;
};

}  // namespace zem::vorn
