// CTankManager's worker: the passes on a wake-up and on a time-out, the queued peer
// events, and the once-a-second cycle with its minute rotation.
#include "common/ComErrorHook.h"
#include "platform/log/Log.h"
#include "platform/time/OleDate.h"
#include "tanks/TankManager.h"

namespace zem::tanks {

// Runs the tank manager's worker passes. A wake-up drains the queued events first, then takes the
// tank-list lock and handles pending probe data between two calls of the second cycle; a time-out
// runs just the cycle and the publishing. RunSecondCycle and MinuteRotation take no lock
// themselves, so their caller must hold it. The fields lastSecond_, lastMinute_ and rotationIndex_
// carry the pacing from one pass to the next.
void CTankManager::Worker::OnStart() { logOpen("zem/tnk", kLogOptions, LOG_FAC_TANK); }

void CTankManager::OnSignalPass() {
  const std::size_t waiting = queue_.Count();
  if (waiting > kLoopEventLogThreshold)
    logMessage(LOG_PRI_NOTICE, "LoopEvent queue size %d", static_cast<int>(waiting));
  // Must run before the lock below is taken: the handlers lock for themselves, and the leak-report
  // one needs a stretch without the lock.
  ProcessQueue();
  TankListLock lock(*this);
  RunSecondCycle();
  for (std::size_t i = tanks_.size(); i-- > 0;) {
    CTank& tank = *tanks_[i];
    const std::uint32_t flags = tank.TakePendingFlags();
    if (flags == 0) continue;
    std::uint32_t result = 0;
    Guarded([&] {
      result = hooks_->ProcessProbeData(tank, flags);
      hooks_->PublishData(tank);
    });
    if (result != 0) FireNewData(tank.Id(), result);
  }
  // Has no effect while the clock still shows the second already handled; it catches a second that
  // turned during the probe processing.
  RunSecondCycle();
  for (std::size_t i = tanks_.size(); i-- > 0;) Guarded([&] { hooks_->PublishData(*tanks_[i]); });
}

void CTankManager::OnTimeoutPass() {
  TankListLock lock(*this);
  RunSecondCycle();
  for (std::size_t i = tanks_.size(); i-- > 0;) Guarded([&] { hooks_->PublishData(*tanks_[i]); });
}

void CTankManager::ProcessQueue() {
  TankManagerEvent e;
  while (queue_.Pop(&e)) {
    if (e.Kind() == kEventAlarmChange) ProcessLeakReportEventEnd(e.w[1], e.w[2], e.w[3], e.w[4], e.w[5]);
    else if (e.Kind() == kEventLldActivity) ProcessLldActivity(e.w[1], e.w[2]);
  }
}

HRESULT CTankManager::ProcessLeakReportEventEnd(std::int32_t, std::int32_t, std::int32_t sourceId, std::int32_t,
                                                std::int32_t) {
  {
    TankListLock lock(*this);
    if (FindTankIndexById(sourceId) < 0) return E_FAIL;
  }
  // The report is read without the tank-list lock: a database pass.
  CZemTime reportEnd;
  bool found = false;
  Guarded([&] { found = hooks_->ReadLatestPassedStatisticalTest(sourceId, &reportEnd); });
  TankListLock lock(*this);
  // The list may have changed while the lock was released, so the tank is looked up again instead
  // of reusing an earlier index.
  const int index = FindTankIndexById(sourceId);
  if (index < 0) return E_FAIL;
  if (found) Guarded([&] { hooks_->EndLeakAlarmAfterReport(*tanks_[static_cast<std::size_t>(index)], reportEnd); });
  return S_OK;
}

HRESULT CTankManager::ProcessLldActivity(std::int32_t tankId, std::int32_t state) {
  TankListLock lock(*this);
  const int index = FindTankIndexById(tankId);
  if (index < 0) return E_FAIL;
  tanks_[static_cast<std::size_t>(index)]->SetLldActivity(state != 0);
  return S_OK;
}

void CTankManager::RunSecondCycle() {
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  zem::time::CalendarTime calendar;
  if (!zem::time::FileTimeToCalendar(now.user.Value(), &calendar)) return;
  const auto second = static_cast<std::int16_t>(calendar.second);
  const auto minute = static_cast<std::int16_t>(calendar.minute);
  // Passes can come several times a second; two of them at 12:00:07 give one cycle.
  if (second == lastSecond_) return;
  lastSecond_ = second;

  Guarded([&] { hooks_->CheckPeriodEnds(*this); });
  for (std::size_t i = tanks_.size(); i-- > 0;) {
    CTank& tank = *tanks_[i];
    Guarded([&] { hooks_->StoreInventoryIfRequested(*this, tank); });
    std::uint32_t result = 0;
    Guarded([&] {
      if (hooks_->DataDeadlineExpired(tank)) result = hooks_->ProcessProbeData(tank, kDataDeadlinePass);
    });
    bool densityUpdated = false;
    Guarded([&] { densityUpdated = hooks_->UpdateDensityIfDue(tank); });
    if (densityUpdated || result != 0) FireNewData(tank.Id(), TANK_DATA_PERIODIC);
    if (minute != lastMinute_) tank.SetNewMinute(true);
    Guarded([&] { hooks_->CheckThresholdAlarms(tank); });
    Guarded([&] { hooks_->GroupStep(*this, tank); });
    Guarded([&] { hooks_->SaveIfDue(tank); });
  }
  // Set after the loop so that each tank in it sees the minute change, not just the first one
  // handled.
  lastMinute_ = minute;
  MinuteRotation();
}

// Spreads the minute work over the cycles: each call serves at most one flagged tank, walking
// downward from the last position. With n = 3 and rotationIndex_ = 0 it tries 2, 1, 0; three
// flagged tanks take three cycles. An index too high for a shortened list restarts at n - 1.
void CTankManager::MinuteRotation() {
  const std::uint32_t n = static_cast<std::uint32_t>(tanks_.size());
  for (std::uint32_t attempt = 0; attempt < n; ++attempt) {
    rotationIndex_ = rotationIndex_ == 0 || rotationIndex_ > n - 1 ? n - 1 : rotationIndex_ - 1;
    CTank& tank = *tanks_[rotationIndex_];
    if (!tank.NewMinute()) continue;
    tank.SetNewMinute(false);
    Guarded([&] { hooks_->MinuteStep(*this, tank); });
    FireNewData(tank.Id(), TANK_DATA_PERIODIC);
    return;
  }
}

}  // namespace zem::tanks
