#include "sales/SalesQueue.h"

#include <cstring>

#include "platform/log/Log.h"
#include "platform/os/Clock.h"
#include "platform/os/Tick.h"

namespace zem::sales {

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

bool CSalesQueue::Push(const SalesMessage& message) {
  std::unique_lock lock(mutex_);
  const DWORD start = zem::os::GetTickCount();
  while (messages_.size() > kHighWater) {
    const DWORD waited = zem::os::GetTickCount() - start;
    if (waited >= maxWaitMs_) return PushFull(message, waited);
    lock.unlock();
    zem::os::SleepMs(kWaitStepMs);
    lock.lock();
  }
  messages_.push_back(message);
  return true;
}

bool CSalesQueue::PushFull(const SalesMessage& message, DWORD waited) {
  if (!fullLogged_) {
    fullLogged_ = true;
    logMessage(LOG_PRI_WARNING, "sales: message queue full for %u ms, a unit's LIM state replaces its queued one",
               static_cast<unsigned>(waited));
  }
  if (message.Type() == kMsgLimState) {
    for (auto it = messages_.rbegin(); it != messages_.rend(); ++it) {
      if (it->Type() == kMsgLimState && it->w[2] == message.w[2]) {
        *it = message;
        return true;
      }
    }
  }
  if (messages_.size() < kHardCap) {
    messages_.push_back(message);
    return true;
  }
  if (dropped_++ == 0)
    logMessage(LOG_PRI_ERR, "sales: message queue holds %u messages, message type %u dropped",
               static_cast<unsigned>(messages_.size()), static_cast<unsigned>(message.Type()));
  return false;
}

std::optional<SalesMessage> CSalesQueue::Pop() {
  std::lock_guard lock(mutex_);
  if (messages_.empty()) return std::nullopt;
  SalesMessage m = messages_.front();
  messages_.pop_front();
  if (messages_.size() <= kHighWater) {
    fullLogged_ = false;
    if (dropped_ > 0) {
      logMessage(LOG_PRI_ERR, "sales: %u messages were dropped while the queue was full",
                 static_cast<unsigned>(dropped_));
      dropped_ = 0;
    }
  }
  return m;
}

void CSalesQueue::Clear() {
  std::lock_guard lock(mutex_);
  messages_.clear();
  fullLogged_ = false;
  dropped_ = 0;
}

std::size_t CSalesQueue::Size() {
  std::lock_guard lock(mutex_);
  return messages_.size();
}

void CSalesQueue::SetMaxWait(DWORD ms) {
  std::lock_guard lock(mutex_);
  maxWaitMs_ = ms;
}

}  // namespace zem::sales
