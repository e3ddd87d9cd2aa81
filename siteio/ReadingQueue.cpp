#include "siteio/ReadingQueue.h"

#include "platform/log/Log.h"
#include "platform/os/Clock.h"
#include "platform/os/Tick.h"

namespace zem::siteio {

void CReadingQueue::Push(const SensorReading& reading) {
  std::unique_lock lock(mutex_);
  const DWORD start = zem::os::GetTickCount();
  while (readings_.size() > kHighWater) {
    const DWORD waited = zem::os::GetTickCount() - start;
    if (waited >= maxWaitMs_) {
      if (!overflowLogged_) {
        overflowLogged_ = true;
        logMessage(LOG_PRI_WARNING, "snr: reading queue full for %u ms, a unit's reading replaces its queued one",
                   static_cast<unsigned>(waited));
      }
      for (auto it = readings_.rbegin(); it != readings_.rend(); ++it) {
        if (it->pnetId == reading.pnetId) {
          *it = reading;
          return;
        }
      }
      readings_.push_back(reading);
      return;
    }
    lock.unlock();
    zem::os::SleepMs(kWaitStepMs);
    lock.lock();
  }
  readings_.push_back(reading);
}

std::optional<SensorReading> CReadingQueue::Pop() {
  std::lock_guard lock(mutex_);
  if (readings_.empty()) return std::nullopt;
  SensorReading r = readings_.front();
  readings_.pop_front();
  if (readings_.size() <= kHighWater) overflowLogged_ = false;
  return r;
}

void CReadingQueue::Clear() {
  std::lock_guard lock(mutex_);
  readings_.clear();
  overflowLogged_ = false;
}

std::size_t CReadingQueue::Size() {
  std::lock_guard lock(mutex_);
  return readings_.size();
}

}  // namespace zem::siteio
