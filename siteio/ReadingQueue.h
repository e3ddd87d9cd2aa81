// The sensor manager's queue of readings, from the probe network's thread to the worker.
//
// A ProducerQueue (common/ProducerQueue.h) with this policy: Push waits while more than
// kHighWater readings are queued, in steps of 100 ms
// (zem::os::SleepMs, so a manual clock reaches it), at most the set wait time; after that
// the reading replaces the newest queued reading of its PNetID, or is appended when none
// is queued. Each such episode (until the queue is back at the high-water mark) is
// logged once. The queue therefore holds at most kHighWater + 1 readings plus one per
// unit whose producer gave up waiting.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "common/ProducerQueue.h"
#include "platform/os/OsTypes.h"

namespace zem::siteio {

struct SensorReading {
  std::int32_t pnetId = 0;
  std::array<double, 4> level{};
  std::array<std::int32_t, 4> status{};
  std::array<bool, 4> valid{};
};

class CReadingQueue {
 public:
  static constexpr std::size_t kHighWater = 200;
  static constexpr DWORD kWaitStepMs = ProducerQueueBase::kHoldStepMs;

  explicit CReadingQueue(DWORD maxWaitMs);

  void Push(const SensorReading& reading);
  std::optional<SensorReading> Pop() { return queue_.Pop(); }
  void Clear() { queue_.Clear(); }
  std::size_t Size() const { return queue_.Size(); }
  void SetMaxWait(DWORD ms) { queue_.SetHoldMs(ms); }

 private:
  ProducerQueue<SensorReading> queue_;
};

}  // namespace zem::siteio
