// CSLDManager: the worker's schedule and the sample queue.
#include "platform/log/Log.h"
#include "zov/SLDManager.h"

namespace zem::zov {

void CSLDManager::OnStart() { logOpen("zem/zov", kLogOptions, LOG_FAC_TANK); }

void CSLDManager::OnSignal() { OnTimeout(); }

void CSLDManager::OnTimeout() {
  while (std::optional<SampleRecord> record = queue_.Pop()) ProcessRecord(*record);
  if (!tick_.Expired()) return;
  tick_.Start(kZovTickMs);
  const bool wasOffline = offline_.Active();
  offline_.Pass(*this);
  if (wasOffline && !offline_.Active()) RestoreTempData();
  if (pumpPoll_.Expired()) {
    pumpPoll_.Start(kZovPumpPollMs);
    QueuePumpPoll();
  }
  {
    std::lock_guard lock(*lock_);
    for (int i = 0; i < tanks_.Count(); ++i) tanks_.At(i)->CheckOverdue();
  }
  if (offline_.HandOverDue()) MergeOfflineReports();
}

// Records offered while offline mode is active or while Reload or CMD_STOP tear down are
// dropped, and so is one offered to a full queue.
bool CSLDManager::QueueSample(const SampleRecord& record) {
  if (offline_.Active() || stopping_.load()) return false;
  if (!queue_.Push(record).Kept()) return false;
  wake_.Set();
  return true;
}

// The pump-line poll record joins with the event intake.
void CSLDManager::QueuePumpPoll() {}

void CSLDManager::ProcessRecord(const SampleRecord& record) {
  std::lock_guard lock(*lock_);
  CZovTank* tank = tanks_.ById(record.tankId);
  if (!tank) return;
  switch (record.kind) {
    case SampleKind::kEngineReset:
      tank->ResetEngineTank();
      ResetCounters(record.tankId);
      break;
  }
}

}  // namespace zem::zov
