// The sales manager's message queue: fourteen-word records from the callers' threads and
// the probe network's thread to the sales worker.
//
// A ProducerQueue (common/ProducerQueue.h) with this policy: Push waits while more than
// kHighWater messages are queued, in steps of 100 ms
// (zem::os::SleepMs, so a manual clock reaches it), at most the set wait time, so that no
// producer (the probe network's polling thread above all) stalls for long. After that a
// LIM message replaces the newest queued one of its unit, and other messages are
// appended up to kHardCap; past it they are dropped with an error record. Each such
// episode (until the queue is back at the high-water mark) is logged once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "common/ProducerQueue.h"
#include "platform/os/OsTypes.h"

namespace zem::sales {

enum SalesMessageType : std::uint32_t {
  kMsgPumpTransaction = 0,
  kMsgTankTransaction = 1,
  kMsgPumpStatus = 2,
  kMsgTankStatus = 3,
  kMsgGroup = 4,
  kMsgLimState = 5,
};

// Word 0 the type, word 1 unused, doubles in two words (low word first).
struct SalesMessage {
  std::array<std::uint32_t, 14> w{};

  std::uint32_t Type() const { return w[0]; }
  std::int32_t Int(std::size_t i) const { return static_cast<std::int32_t>(w[i]); }
  void SetInt(std::size_t i, std::int32_t v) { w[i] = static_cast<std::uint32_t>(v); }
  double Double(std::size_t i) const;
  void SetDouble(std::size_t i, double v);

  static SalesMessage PumpTransaction(std::int32_t pump, std::int32_t hose, double vend1, double vend2, double total1,
                                      double total2, double maximum);
  static SalesMessage TankTransaction(std::int32_t tank, double vend, double totalizer, double maximum);
  static SalesMessage PumpStatus(std::int32_t pump, std::int32_t hose, std::int32_t pumpStatus,
                                 std::int32_t hoseStatus);
  static SalesMessage TankStatus(std::int32_t tank, std::int32_t state);
  static SalesMessage Group(bool open);
  // Relay states in words 4 to 7, error codes in 8 to 11 (filled by the caller).
  static SalesMessage LimState(std::int32_t pnetId, std::int32_t state);
};

class CSalesQueue {
 public:
  static constexpr std::size_t kHighWater = 200;
  static constexpr std::size_t kHardCap = 2000;
  static constexpr DWORD kWaitStepMs = ProducerQueueBase::kHoldStepMs;

  explicit CSalesQueue(DWORD maxWaitMs);

  // False when the message was dropped.
  bool Push(const SalesMessage& message);
  std::optional<SalesMessage> Pop();
  void Clear() { queue_.Clear(); }
  std::size_t Size() const { return queue_.Size(); }
  void SetMaxWait(DWORD ms) { queue_.SetHoldMs(ms); }

 private:
  ProducerQueue<SalesMessage> queue_;
};

}  // namespace zem::sales
