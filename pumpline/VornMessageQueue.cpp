#include "pumpline/VornMessageQueue.h"

#include "common/PNetDataStatus.h"
#include "platform/log/Log.h"

namespace zem::vorn {
namespace {

using Entry = VornMessageQueue::Entry;

void Merge(Entry& into, const Entry& newer) {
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

bool Mergeable(const Entry& queued, const Entry& newer) {
  if (queued.message.MessageType() != VornMessage::kLim) return true;
  // A unit's status 0 (heard again, its enable state is sent anew) and its return after
  // a loss are steps of their own: folded into a neighbour they would be lost, and the
  // line would keep the unit lost or without its enable state.
  const std::uint32_t older = queued.message.Status(), status = newer.message.Status();
  if (older == 0 || status == 0) return false;
  return !(older & pnet::PNET_LIM_LOST) || (status & pnet::PNET_LIM_LOST);
}

// A message merges into the newest queued one of its unit or tank, unless that may not be folded.
FoldStep MergeIntoItsUnit(Entry& queued, const Entry& newer) {
  if (queued.message.MessageType() != newer.message.MessageType() || queued.message.Id() != newer.message.Id())
    return FoldStep::kNext;
  if (!Mergeable(queued, newer)) return FoldStep::kAppend;
  Merge(queued, newer);
  return FoldStep::kFolded;
}

// Full at the limit (at least 1); past it a message that merges into none is appended up
// to twice the limit.
ProducerQueuePolicy PolicyOf(std::size_t limit) {
  if (limit == 0) limit = 1;
  return {.fullAt = limit, .holdMs = 0, .capacity = 2 * limit, .episodeEndsBelow = 1};
}

}  // namespace

VornMessageQueue::VornMessageQueue(std::size_t limit) : queue_(PolicyOf(limit), MergeIntoItsUnit) {}

void VornMessageQueue::SetLimit(std::size_t limit) { queue_.SetPolicy(PolicyOf(limit)); }

void VornMessageQueue::Push(const VornMessage& message, std::uint32_t read) {
  if (queue_.Push({message, read}).episodeBegan)
    logMessage(LOG_PRI_WARNING, "vornd: message queue full (%zu), merging messages of a unit or tank",
               queue_.Policy().fullAt);
}

std::optional<VornMessage> VornMessageQueue::Pop() {
  std::optional<Entry> entry = queue_.Pop();
  if (!entry) return std::nullopt;
  return entry->message;
}

}  // namespace zem::vorn
