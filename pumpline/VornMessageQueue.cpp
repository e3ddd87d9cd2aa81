#include "pumpline/VornMessageQueue.h"

#include "common/PNetDataStatus.h"
#include "platform/log/Log.h"

namespace zem::vorn {

void VornMessageQueue::SetLimit(std::size_t limit) {
  std::lock_guard lock(mu_);
  limit_ = limit ? limit : 1;
}

void VornMessageQueue::Merge(Entry& into, const Entry& newer) {
  VornMessage& m = into.message;
  const VornMessage& n = newer.message;
  m.w[2] |= n.w[2];
  const auto take = [&](std::uint32_t bit, std::initializer_list<int> words) {
    if (!(newer.read & bit)) return;
    for (int w : words) m.w[w] = n.w[w];
    into.read |= bit;
  };
  if (m.MessageType() == VornMessage::kLim) {
    take(VornMessage::kReadState, {4});
    take(VornMessage::kReadError, {5});
  } else {
    take(VornMessage::kReadDataStatus, {4});
    take(VornMessage::kReadProduct, {6, 7, 8, 9});
    take(VornMessage::kReadWater, {10, 11, 12, 13});
  }
}

bool VornMessageQueue::Mergeable(const Entry& queued, const Entry& newer) {
  if (queued.message.MessageType() != VornMessage::kLim) return true;
  // A unit's status 0 (heard again, its enable state is sent anew) and its return after
  // a loss are steps of their own: folded into a neighbour they would be lost, and the
  // line would keep the unit lost or without its enable state.
  const std::uint32_t older = queued.message.Status(), status = newer.message.Status();
  if (older == 0 || status == 0) return false;
  return !(older & pnet::PNET_LIM_LOST) || (status & pnet::PNET_LIM_LOST);
}

void VornMessageQueue::Push(const VornMessage& message, std::uint32_t read) {
  std::lock_guard lock(mu_);
  const Entry entry{message, read};
  if (entries_.size() < limit_) {
    entries_.push_back(entry);
    return;
  }
  if (!episode_) {
    episode_ = true;
    logMessage(LOG_PRI_WARNING, "vornd: message queue full (%zu), merging messages of a unit or tank", limit_);
  }
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->message.MessageType() == message.MessageType() && it->message.Id() == message.Id()) {
      if (!Mergeable(*it, entry)) break;
      Merge(*it, entry);
      ++merged_;
      return;
    }
  }
  if (entries_.size() < 2 * limit_) {
    entries_.push_back(entry);
    return;
  }
  ++dropped_;
}

std::optional<VornMessage> VornMessageQueue::Pop() {
  std::lock_guard lock(mu_);
  if (entries_.empty()) return std::nullopt;
  VornMessage m = entries_.front().message;
  entries_.pop_front();
  if (entries_.empty()) episode_ = false;
  return m;
}

bool VornMessageQueue::Empty() const {
  std::lock_guard lock(mu_);
  return entries_.empty();
}

std::size_t VornMessageQueue::Size() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

void VornMessageQueue::Clear() {
  std::lock_guard lock(mu_);
  entries_.clear();
  episode_ = false;
}

std::size_t VornMessageQueue::Merged() const {
  std::lock_guard lock(mu_);
  return merged_;
}

std::size_t VornMessageQueue::Dropped() const {
  std::lock_guard lock(mu_);
  return dropped_;
}

}  // namespace zem::vorn
