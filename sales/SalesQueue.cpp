/*
 * Packs pump, tank, group and relay events into flat records and passes them through a bounded
 * queue that logs its overload. The builders and their readers agree on nothing but word
 * positions, so moving a field here means moving it where the record is decoded. ProducerQueue
 * does the waiting, folding and dropping, by the limits and the fold rule given here. Push and Pop
 * add the log records.
 */
#include "sales/SalesQueue.h"

#include <cstring>

#include "platform/log/Log.h"

namespace zem::sales {

// Reads words i and i + 1, so i may be at most 12. For example, 1.0 is stored as 0 in word i and
// 0x3FF00000 in word i + 1. Copying the bits keeps a NaN intact.
double SalesMessage::Double(std::size_t i) const {
  const std::uint64_t u = static_cast<std::uint64_t>(w[i]) | (static_cast<std::uint64_t>(w[i + 1]) << 32);
  double v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

void SalesMessage::SetDouble(std::size_t i, double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  w[i] = static_cast<std::uint32_t>(u);
  w[i + 1] = static_cast<std::uint32_t>(u >> 32);
}

SalesMessage SalesMessage::PumpTransaction(std::int32_t pump, std::int32_t hose, double vend1, double vend2,
                                           double total1, double total2, double maximum) {
  SalesMessage m;
  m.w[0] = kMsgPumpTransaction;
  m.SetInt(2, pump);
  m.SetInt(3, hose);
  m.SetDouble(4, vend1);
  m.SetDouble(6, vend2);
  m.SetDouble(8, total1);
  m.SetDouble(10, total2);
  m.SetDouble(12, maximum);
  return m;
}

SalesMessage SalesMessage::TankTransaction(std::int32_t tank, double vend, double totalizer, double maximum) {
  SalesMessage m;
  m.w[0] = kMsgTankTransaction;
  m.SetInt(2, tank);
  m.SetDouble(4, vend);
  m.SetDouble(6, totalizer);
  m.SetDouble(8, maximum);
  return m;
}

// The hose comes before the pump status here, but after it in CSalesManager::PumpStatus. All four
// are plain integers, so the compiler does not notice swapped arguments.
SalesMessage SalesMessage::PumpStatus(std::int32_t pump, std::int32_t hose, std::int32_t pumpStatus,
                                      std::int32_t hoseStatus) {
  SalesMessage m;
  m.w[0] = kMsgPumpStatus;
  m.SetInt(2, pump);
  m.SetInt(3, hose);
  m.SetInt(4, pumpStatus);
  m.SetInt(5, hoseStatus);
  return m;
}

SalesMessage SalesMessage::TankStatus(std::int32_t tank, std::int32_t state) {
  SalesMessage m;
  m.w[0] = kMsgTankStatus;
  m.SetInt(2, tank);
  m.SetInt(3, state);
  return m;
}

SalesMessage SalesMessage::Group(bool open) {
  SalesMessage m;
  m.w[0] = kMsgGroup;
  m.w[2] = open ? 1 : 0;
  return m;
}

SalesMessage SalesMessage::LimState(std::int32_t pnetId, std::int32_t state) {
  SalesMessage m;
  m.w[0] = kMsgLimState;
  m.SetInt(2, pnetId);
  m.SetInt(3, state);
  return m;
}

namespace {

// Past the wait a unit's LIM state replaces its newest queued one; nothing else folds.
FoldStep ReplaceLimState(SalesMessage& queued, const SalesMessage& newer) {
  if (newer.Type() != kMsgLimState) return FoldStep::kAppend;
  if (queued.Type() != kMsgLimState || queued.w[2] != newer.w[2]) return FoldStep::kNext;
  // The newer state takes the older one's place in the queue, so it is applied ahead of messages
  // queued between the two.
  queued = newer;
  return FoldStep::kFolded;
}

}  // namespace

CSalesQueue::CSalesQueue(DWORD maxWaitMs)
    : queue_({.fullAt = kHighWater + 1, .holdMs = maxWaitMs, .capacity = kHardCap, .episodeEndsBelow = kHighWater + 1},
             ReplaceLimState) {}

bool CSalesQueue::Push(const SalesMessage& message) {
  const PushOutcome outcome = queue_.Push(message);
  if (outcome.episodeBegan)
    logMessage(LOG_PRI_WARNING, "sales: message queue full for %u ms, a unit's LIM state replaces its queued one",
               static_cast<unsigned>(outcome.heldMs));
  if (outcome.firstDropOfEpisode)
    logMessage(LOG_PRI_ERR, "sales: message queue holds %u messages, message type %u dropped",
               static_cast<unsigned>(outcome.queued), static_cast<unsigned>(message.Type()));
  return outcome.Kept();
}

std::optional<SalesMessage> CSalesQueue::Pop() {
  std::size_t dropped = 0;
  std::optional<SalesMessage> m = queue_.Pop(&dropped);
  // Push logs just the first drop of an episode; the number lost is logged here.
  if (dropped > 0)
    logMessage(LOG_PRI_ERR, "sales: %u messages were dropped while the queue was full", static_cast<unsigned>(dropped));
  return m;
}

}  // namespace zem::sales
