// The sensor manager's queue of readings, from the probe network's thread to the worker.
//
// Push waits while more than kHighWater readings are queued, in steps of 100 ms
// (zem::os::SleepMs, so a manual clock reaches it), at most the set wait time; after that
// the reading replaces the newest queued reading of its PNetID, or is appended when none
// is queued. Each such episode (until the queue is back at the high-water mark) is
// logged once. The queue therefore holds at most kHighWater + 1 readings plus one per
// unit whose producer gave up waiting.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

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
  static constexpr DWORD kWaitStepMs = 100;

  explicit CReadingQueue(DWORD maxWaitMs) : maxWaitMs_(maxWaitMs) {}

  void Push(const SensorReading& reading);
  std::optional<SensorReading> Pop();
  void Clear();
  std::size_t Size();
  void SetMaxWait(DWORD ms) { maxWaitMs_ = ms; }

 private:
  std::mutex mutex_;
  std::deque<SensorReading> readings_;
  DWORD maxWaitMs_;
  bool overflowLogged_ = false;
};

}  // namespace zem::siteio
