/*
 * Puts input records into a bounded queue and takes them out, logging when a record is dropped,
 * when the backlog grows and when a read finds nothing.
 */
#include "lld/LldInputQueue.h"

#include "platform/log/Log.h"

namespace zem::lld {

CLldInputQueue::CLldInputQueue() : queue_({.fullAt = kSlots - 1, .holdMs = 0, .capacity = kSlots - 1}) {}

bool CLldInputQueue::Push(const LldInput& input) {
  const PushOutcome outcome = queue_.Push(input);
  if (!outcome.Kept()) {
    logMessage(LOG_PRI_ERR, "LLD cyclic buffer is full");
    logMessage(LOG_PRI_ERR, "PutData() called but LLD buffer is full");
    return false;
  }
  // A backlog of 21 to 24 records is logged as info, from 25 on as a warning; the record is kept
  // either way.
  if (outcome.queued >= 25)
    logMessage(LOG_PRI_WARNING, "LLD has %d elements in input queue", static_cast<int>(outcome.queued));
  else if (outcome.queued >= 21)
    logMessage(LOG_PRI_INFO, "LLD has %d elements in input queue", static_cast<int>(outcome.queued));
  return true;
}

std::optional<LldInput> CLldInputQueue::Pop() {
  std::optional<LldInput> input = queue_.Pop();
  if (!input) logMessage(LOG_PRI_ERR, "GetData() called but LLD buffer is empty");
  return input;
}

}  // namespace zem::lld
