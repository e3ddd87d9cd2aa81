#include "siteio/ReadingQueue.h"

#include "platform/log/Log.h"

namespace zem::siteio {
namespace {

// Past the wait a reading replaces the newest queued reading of its unit.
FoldStep ReplaceReading(SensorReading& queued, const SensorReading& newer) {
  if (queued.pnetId != newer.pnetId) return FoldStep::kNext;
  queued = newer;
  return FoldStep::kFolded;
}

}  // namespace

CReadingQueue::CReadingQueue(DWORD maxWaitMs)
    : queue_({.fullAt = kHighWater + 1, .holdMs = maxWaitMs, .episodeEndsBelow = kHighWater + 1}, ReplaceReading) {}

void CReadingQueue::Push(const SensorReading& reading) {
  const PushOutcome outcome = queue_.Push(reading);
  if (outcome.episodeBegan)
    logMessage(LOG_PRI_WARNING, "snr: reading queue full for %u ms, a unit's reading replaces its queued one",
               static_cast<unsigned>(outcome.heldMs));
}

}  // namespace zem::siteio
