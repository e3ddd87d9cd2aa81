// CSLDManager: construction, the module commands and Reload with the steps they run.
#include "zov/SLDManager.h"

#include "common/CreatePeer.h"
#include "common/ModuleVersion.h"
#include "platform/log/Log.h"
#include "zov/OrphanCleanup.h"

namespace zem::zov {

CSLDManager::CSLDManager() : CWorkerThread(nullptr, INFINITE) {
  events_ = &AddConnectionPoint(_ISLDManagerEvents::kIid);
  {
    ModuleVersion version(ZEM_THIS_MODULE);
    // A failed Load and a null from QueryValue both end as an empty text, because %s must not
    // receive a null pointer.
    const char* fileVersion = SUCCEEDED(version.Load()) ? version.QueryValue(3) : "";
    logMessage(LOG_PRI_INFO, "zov: version %s - %s", fileVersion ? fileVersion : "", kZovReleaseText);
  }
  // Handed over in the body because wake_ is a member and does not exist yet while the base class
  // is constructed.
  SetWakeEvent(&wake_);
  SetPeriod(kZovWorkerPeriodMs);
  // Both deadlines start almost expired, so the first worker pass runs the timed steps at once;
  // OnTimeout then restarts them with their real periods.
  tick_.Start(1);
  pumpPoll_.Start(1);
}

CSLDManager::~CSLDManager() {
  offline_.StopReplay();
  UnadviseSinks();
  CWorkerThread::Stop(INFINITE);
  // Must come before eventManager_ is cleared: without an event manager ReleaseTankAlarms returns
  // and the tanks keep their alarms attached.
  ReleaseTankAlarms();
  {
    std::lock_guard lock(*lock_);
    eventManager_ = nullptr;
    engine_ = nullptr;
  }
  ReleaseStartPeers();
  tanks_.Clear();
}

// ---- module commands ----------------------------------------------------------------------

HRESULT CSLDManager::Start(std::int32_t State) {
  // This mutex is not re-entrant, so nothing that runs inside a command may call Start, Stop or
  // Reload on the same thread.
  std::lock_guard command(commandLock_);
  if (State == CMD_START) {
    StartModule();
    return S_OK;
  }
  return InitModule();
}

HRESULT CSLDManager::Stop(std::int32_t State) {
  std::lock_guard command(commandLock_);
  // Only CMD_STOP is compared; any other value takes the CMD_FINI path, just as Start treats any
  // value but CMD_START as CMD_INIT.
  if (State == CMD_STOP)
    StopModule();
  else
    FiniModule();
  return S_OK;
}

// The engine and the event manager are what statistical leak detection cannot run
// without: a CMD_INIT that cannot create one of them fails and names it.
HRESULT CSLDManager::InitModule() {
  com::ComPtr<IEventManager> events;
  com::ComPtr<LEAKSTATLib::IAlgorithm> engine;
  const HRESULT eventsResult = CreatePeer(kEventManagerProgId, &events);
  if (FAILED(eventsResult))
    logMessage(LOG_PRI_ERR, "zov: cannot create %s (%08X)", kEventManagerProgId,
               static_cast<unsigned>(eventsResult));
  const HRESULT engineResult = CreatePeer(kAlgorithmProgId, &engine);
  if (FAILED(engineResult))
    logMessage(LOG_PRI_ERR, "zov: cannot create %s (%08X)", kAlgorithmProgId, static_cast<unsigned>(engineResult));
  // Tested only after both were tried, so the log names both missing peers. If both fail, the
  // event manager's code is returned, and neither peer is stored.
  if (FAILED(eventsResult)) return eventsResult;
  if (FAILED(engineResult)) return engineResult;
  {
    std::lock_guard lock(*lock_);
    eventManager_ = events;
    engine_ = engine;
  }
  // Needs engine_ in place: its last step applies each tank's configuration to the engine and does
  // nothing without one.
  LoadTanks();
  ReconcileAlarms();
  return S_OK;
}

void CSLDManager::StartModule() {
  // Qualified because Start(State) of this class hides the worker's Start.
  CWorkerThread::Start();
  // Before AdviseSinks, which passes over a peer that is null.
  CreateStartPeers();
  AdviseSinks();
  QueuePumpPoll();
}

void CSLDManager::StopModule() {
  // Read before StopReplay, so the choice to save follows the mode the command found on entry.
  const bool wasOffline = offline_.Active();
  stopping_.store(true);
  offline_.StopReplay();
  PowerDownEngine();
  UnadviseSinks();
  // Waits without the manager lock, since the worker takes that lock in its passes and could
  // otherwise never finish. The sinks are already gone, so no handler feeds it any more.
  CWorkerThread::Stop(INFINITE);
  if (!wasOffline) SaveTempData();
  {
    std::lock_guard lock(*lock_);
    engine_ = nullptr;
  }
  ReleaseStartPeers();
  stopping_.store(false);
  // The worker has ended and no longer hands reports over, so those still waiting are merged here.
  MergeOfflineReports();
}

void CSLDManager::FiniModule() {
  ReleaseTankAlarms();
  {
    std::lock_guard lock(*lock_);
    eventManager_ = nullptr;
  }
  // After a CMD_STOP the engine is already released and this returns at once; it matters when
  // CMD_FINI follows CMD_INIT directly.
  ResetEngine();
  tanks_.Clear();
}

HRESULT CSLDManager::Reload() {
  std::lock_guard command(commandLock_);
  logMessage(LOG_PRI_INFO, "zov: reload");
  const bool wasOffline = offline_.Active();
  stopping_.store(true);
  offline_.StopReplay();
  PowerDownEngine();
  UnadviseSinks();
  // Remembers whether this call paused the worker, so that Resume is called only to undo it. The
  // tables are then rebuilt without a pass in between.
  const bool paused = Pause() == 0;
  if (!wasOffline) SaveTempData();
  ReleaseTankAlarms();
  ResetEngine();
  // Must be cleared before LoadTanks, because RestoreTempData returns early while it is set and
  // the new tanks would stay without configuration.
  stopping_.store(false);
  LoadTanks();
  ReconcileAlarms();
  if (paused) Resume();
  // The peers of CMD_START were kept through the reload, so only the connections are made again,
  // now to the new tank table.
  AdviseSinks();
  QueuePumpPoll();
  return S_OK;
}

// ---- the steps ------------------------------------------------------------------------------

void CSLDManager::LoadTanks() {
  tanks_.Load();
  {
    std::lock_guard lock(*lock_);
    leakTests_.Load();
    complianceReports_.Load();
    detailReports_.Load();
  }
  LogStartupRecords();
  RestoreTempData();
}

void CSLDManager::ResetEngine() {
  // Works on its own reference, so Destroy runs outside the manager lock. The tanks are detached
  // afterwards, while engine_ itself stays for the next configuration.
  com::ComPtr<LEAKSTATLib::IAlgorithm> engine = Engine();
  if (!engine) return;
  engine->Destroy();
  std::lock_guard lock(*lock_);
  for (int i = 0; i < tanks_.Count(); ++i) tanks_.At(i)->DetachEngine();
}

void CSLDManager::PowerDownEngine() {
  if (offline_.Active()) return;
  std::lock_guard lock(*lock_);
  if (engine_) engine_->PowerDown();
}

void CSLDManager::ReconcileAlarms() {
  com::ComPtr<IEventManager> events = EventManagerPeer();
  TankIdList ids;
  if (events) {
    // The lock covers attaching the alarms and collecting the ids; the database statements below
    // run after it is released.
    std::lock_guard lock(*lock_);
    for (int i = 0; i < tanks_.Count(); ++i) {
      tanks_.At(i)->AttachAlarms(events.get());
      ids.push_back(tanks_.At(i)->TankId());
    }
  }
  if (events) EndOrphanedAlarms(events.get(), kTankAlarmObject, kOrphanAlarmStatement, ids);
  CloseOrphanedReports(false, kLeakDetectStatisticalType, kOrphanTankReportStatement, ids);
  CloseOrphanedReports(true, kLeakDetectStatisticalType, kOrphanZovReportStatement, ids);
}

void CSLDManager::ReleaseTankAlarms() {
  if (!EventManagerPeer()) return;
  std::lock_guard lock(*lock_);
  for (int i = 0; i < tanks_.Count(); ++i) tanks_.At(i)->DetachAlarms();
}

// The reports written while offline join the running report lists.
void CSLDManager::MergeOfflineReports() {
  std::lock_guard lock(*lock_);
  if (!offline_.HasReports()) return;
  // One record and one class object serve as buffers for every id. The flag matches the list being
  // filled: false for compliance, true for detail.
  CLeakReport record(false);
  CLeakReportClass complianceClass(false);
  std::int32_t id = 0;
  while (offline_.TakeComplianceReport(&id)) complianceReports_.LoadOne(id, record, complianceClass);
  CLeakReport detail(true);
  CLeakReportClass detailClass(true);
  while (offline_.TakeDetailReport(&id)) detailReports_.LoadOne(id, detail, detailClass);
}

// The state file joins with its own build; until then nothing is saved.
void CSLDManager::SaveTempData() {
  if (offline_.Active()) return;
}

// Runs from LoadTanks and again from the worker when offline mode ends. Offline, the tanks are
// only configured; their base dates are taken in that second run.
void CSLDManager::RestoreTempData() {
  if (stopping_.load()) return;
  std::lock_guard lock(*lock_);
  if (!engine_) return;
  const bool offline = offline_.Active();
  for (int i = 0; i < tanks_.Count(); ++i) tanks_.At(i)->ApplyConfiguration(engine_.get(), offline);
  if (offline) return;
  // The state file is read here once it has its build.
  for (int i = 0; i < tanks_.Count(); ++i) tanks_.At(i)->TakeBaseDate();
}

// The start-up records and counters join with their own build.
void CSLDManager::LogStartupRecords() {}
void CSLDManager::ResetCounters(std::int32_t) {}

// The test results join with their own build.
void CSLDManager::OnTestResult(std::int32_t, std::int32_t) {}

void CSLDManager::ClearLeakAutoReset() {
  std::lock_guard lock(*lock_);
  if (engine_) engine_->put_StatisticsLeakAutoReset(0);
}

std::unique_ptr<COfflineReplay> CSLDManager::MakeReplay() {
  if (replayFactory_) return replayFactory_();
  return std::make_unique<NoCollectedFiles>();
}

// The returned pointer holds its own reference, so the engine outlives a CMD_STOP that clears
// engine_ during the caller's work.
com::ComPtr<LEAKSTATLib::IAlgorithm> CSLDManager::Engine() {
  std::lock_guard lock(*lock_);
  return engine_;
}

com::ComPtr<IEventManager> CSLDManager::EventManagerPeer() {
  std::lock_guard lock(*lock_);
  return eventManager_;
}

}  // namespace zem::zov
