// A bounded first-in first-out queue from producer threads to one worker, its policy a
// parameter.
//
// A producer that finds the queue full (policy.fullAt items queued) is held in steps of
// 100 ms (zem::os::SleepMs, so a manual clock reaches it) while it stays full, at most
// policy.holdMs. Then its item folds into a queued one of its own unit when the fold
// function finds one (newest first), else it is appended while fewer than
// policy.capacity are queued, else dropped.
//
// A full episode begins with the first push that finds the queue full and ends with the
// pop that leaves fewer than policy.episodeEndsBelow items, or with Clear. The queue logs
// nothing: a push's outcome says when an episode began and when the first item of one was
// dropped, and a pop says how many the episode it ended dropped, so that each module
// writes its own texts once per episode.
#pragma once

#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>

#include "platform/os/OsTypes.h"

namespace zem {

struct ProducerQueuePolicy {
  std::size_t fullAt = 1;
  DWORD holdMs = 0;
  std::size_t capacity = std::numeric_limits<std::size_t>::max();
  std::size_t episodeEndsBelow = 1;
};

struct PushOutcome {
  enum Kind { kAppended, kFolded, kDropped };
  Kind kind = kAppended;
  std::size_t queued = 0;  // items queued after the push
  DWORD heldMs = 0;        // how long the producer was held
  bool episodeBegan = false;
  bool firstDropOfEpisode = false;
  bool Kept() const { return kind != kDropped; }
};

// A fold function's answer for one queued item, asked newest first: not the new item's
// unit (ask the next older), folded (done), or the unit's but not to be folded (append).
enum class FoldStep { kNext, kFolded, kAppend };

// The policy's state and the hold, for every item type.
class ProducerQueueBase {
 public:
  static constexpr DWORD kHoldStepMs = 100;

  ProducerQueueBase(const ProducerQueueBase&) = delete;
  ProducerQueueBase& operator=(const ProducerQueueBase&) = delete;

  // A producer already held sees the new policy at its next step.
  void SetPolicy(const ProducerQueuePolicy& policy);
  void SetHoldMs(DWORD ms);
  ProducerQueuePolicy Policy() const;
  std::size_t Size() const;
  bool Empty() const { return Size() == 0; }
  // Items folded and dropped since the queue was made.
  std::size_t Folded() const;
  std::size_t Dropped() const;

 protected:
  explicit ProducerQueueBase(const ProducerQueuePolicy& policy) : policy_(policy) {}
  ~ProducerQueueBase() = default;

  virtual std::size_t QueuedLocked() const = 0;
  // Holds the producer (the lock released while it sleeps) while the queue is full, at
  // most the hold time; how long it was held.
  DWORD HoldWhileFull(std::unique_lock<std::mutex>& lock) const;
  bool FullLocked() const { return QueuedLocked() >= policy_.fullAt; }
  bool BelowCapacityLocked() const { return QueuedLocked() < policy_.capacity; }
  // The outcome of a push that found the queue full, beginning an episode if none runs.
  PushOutcome FullPushLocked(DWORD heldMs);
  PushOutcome& FoldedLocked(PushOutcome& outcome);
  PushOutcome& DroppedLocked(PushOutcome& outcome);
  // After a pop: the number the ended episode dropped (0 when it ended none).
  std::size_t AfterPopLocked();
  void ClearedLocked();

  mutable std::mutex lock_;

 private:
  ProducerQueuePolicy policy_;
  bool episode_ = false;
  std::size_t episodeDrops_ = 0;
  std::size_t folded_ = 0;
  std::size_t dropped_ = 0;
};

template <class Item>
class ProducerQueue final : public ProducerQueueBase {
 public:
  using Fold = FoldStep (*)(Item& queued, const Item& newer);

  explicit ProducerQueue(const ProducerQueuePolicy& policy, Fold fold = nullptr)
      : ProducerQueueBase(policy), fold_(fold) {}

  PushOutcome Push(const Item& item) {
    std::unique_lock lock(lock_);
    const DWORD held = HoldWhileFull(lock);
    if (!FullLocked()) {
      items_.push_back(item);
      return {PushOutcome::kAppended, items_.size(), held};
    }
    PushOutcome outcome = FullPushLocked(held);
    for (auto it = items_.rbegin(); fold_ && it != items_.rend(); ++it) {
      const FoldStep step = fold_(*it, item);
      if (step == FoldStep::kFolded) return FoldedLocked(outcome);
      if (step == FoldStep::kAppend) break;
    }
    if (!BelowCapacityLocked()) return DroppedLocked(outcome);
    items_.push_back(item);
    outcome.queued = items_.size();
    return outcome;
  }

  // The oldest item. droppedInEpisode: what the full episode that this pop ended dropped.
  std::optional<Item> Pop(std::size_t* droppedInEpisode = nullptr) {
    std::lock_guard lock(lock_);
    if (droppedInEpisode) *droppedInEpisode = 0;
    if (items_.empty()) return std::nullopt;
    std::optional<Item> item(std::move(items_.front()));
    items_.pop_front();
    const std::size_t dropped = AfterPopLocked();
    if (droppedInEpisode) *droppedInEpisode = dropped;
    return item;
  }

  // Empties the queue and ends its episode silently; a held producer appends at its next step.
  void Clear() {
    std::lock_guard lock(lock_);
    items_.clear();
    ClearedLocked();
  }

 private:
  std::size_t QueuedLocked() const override { return items_.size(); }

  std::deque<Item> items_;
  Fold fold_;
};

}  // namespace zem
