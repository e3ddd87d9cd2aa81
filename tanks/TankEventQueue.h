// The manager's queue of peer events that the worker handles outside the tank-list lock:
// alarm changes (kind 1) and line activity (kind 2), six 32-bit words each. Its own lock
// is held only around a push or a pop.
//
// At most kMaxWaiting records wait. A push that finds the queue at its bound keeps the
// newest record per tank and kind: it replaces the oldest waiting record of the same
// tank and kind (the new one goes to the end); with none it is dropped. Either way the
// caller logs the bound.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace zem::tanks {

inline constexpr std::int32_t kEventAlarmChange = 1;
inline constexpr std::int32_t kEventLldActivity = 2;

struct TankManagerEvent {
  std::array<std::int32_t, 6> w{};

  static TankManagerEvent AlarmChange(std::int32_t type, std::int32_t sourceType, std::int32_t sourceId,
                                      std::int32_t channel, std::int32_t state) {
    return {{kEventAlarmChange, type, sourceType, sourceId, channel, state}};
  }
  static TankManagerEvent LldActivity(std::int32_t tankId, std::int32_t state) {
    return {{kEventLldActivity, tankId, state, 0, 0, 0}};
  }
  std::int32_t Kind() const { return w[0]; }
  // The tank the record is about.
  std::int32_t TankId() const { return Kind() == kEventAlarmChange ? w[3] : w[1]; }
};

class CTankEventQueue {
 public:
  static constexpr std::size_t kMaxWaiting = 201;

  struct PushResult {
    bool atBound = false;    // the queue was full: log it with `count`
    bool kept = true;        // false: dropped
    std::size_t count = 0;   // records waiting after the push
  };
  PushResult Push(const TankManagerEvent& event);
  bool Pop(TankManagerEvent* event);
  std::size_t Count() const;
  void Clear();

 private:
  mutable std::mutex lock_;
  std::deque<TankManagerEvent> records_;
};

}  // namespace zem::tanks
