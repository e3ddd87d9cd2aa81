// CLldManager: construction, the module commands, Reload, the configuration load, the
// recovery of alarms and reports, and the ILldManager members.
#include "lld/LldManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/CreatePeer.h"
#include "common/ModuleVersion.h"
#include "common/PNetDataStatus.h"
#include "common/WriterRule.h"
#include "lld/LldConfigRows.h"
#include "lld/LldSettings.h"
#include "platform/log/Log.h"

namespace zem::lld {

// lock_ is declared before lines_ in the class, so it already exists when the line table and the
// factory use it.
CLldManager::CLldManager()
    : CWorkerThread(nullptr, kPeriodMs),
      lines_(lock_,
             [this]() -> CLldLineItem* {
               // The line gets a reference, its host and the shared lock before the table receives
               // it.
               auto* line = new CLldLine();
               line->AddRef();
               line->SetHost(this, lock_);
               return line;
             }),
      activity_([this](int tankId, bool active) { Post(DISPID_LLDEVENTS_TANKACTIVITY, tankId, active ? 1 : 0); }) {
  events_ = &AddConnectionPoint(_ILldManagerEvents::kIid);
  SetWakeEvent(&wake_);
  ModuleVersion version(ZEM_THIS_MODULE);
  const char* fileVersion = SUCCEEDED(version.Load()) ? version.QueryValue(3) : "";
  // QueryValue can return null even after a successful load, and %s needs a string.
  logMessage(LOG_PRI_INFO, "lld: version %s - %s", fileVersion ? fileVersion : "",
             BuildDateText(__DATE__, __TIME__).c_str());
}

// Peer events are cut off first, then the worker is stopped, so nothing feeds or runs the lines
// while their alarms are detached and the table is emptied.
CLldManager::~CLldManager() {
  Unadvise();
  CWorkerThread::Stop(INFINITE);
  {
    std::lock_guard lock(*lock_);
    for (const auto& line : Lines()) line->DetachAlarms();
  }
  lines_.Clear();
}

// Hands out references, so the lines stay alive and the loop stays valid even if the table
// changes. Callers that already hold the lock may call it because the lock is recursive.
std::vector<com::ComPtr<CLldLine>> CLldManager::Lines() {
  std::lock_guard lock(*lock_);
  std::vector<com::ComPtr<CLldLine>> out;
  for (int i = 0; i < lines_.Count(); ++i) out.emplace_back(static_cast<CLldLine*>(lines_.At(i)));
  return out;
}

com::ComPtr<CLldLine> CLldManager::LineById(int id) {
  std::lock_guard lock(*lock_);
  return com::ComPtr<CLldLine>(static_cast<CLldLine*>(lines_.ById(id)));
}

// ---- module commands ----------------------------------------------------------------------

HRESULT CLldManager::Start(std::int32_t State) {
  // CMD_INIT is accepted in every state but running, also a second time; CMD_START only after an
  // init. kWrongState is a positive number, so FAILED does not catch it and a caller has to
  // compare the result.
  if (!AllowWriter("ILldManager::Start", kLldCommandsKey)) return E_ACCESSDENIED;
  std::lock_guard command(commandLock_);
  if (State == CMD_INIT) {
    if (state_.load() == kRunning) return kWrongState;
    return InitModule();
  }
  if (State != CMD_START || state_.load() != kInitialised) return kWrongState;
  // The worker runs before Advise connects the peers, so records can be handled as soon as they
  // arrive. If it does not start, the state stays kInitialised and CMD_START can be tried again.
  if (CWorkerThread::Start() != 0) return E_FAIL;
  state_.store(kRunning);
  Advise();
  std::lock_guard lock(*lock_);
  for (const auto& line : Lines()) line->SetTankManager(tankManager_.get());
  return S_OK;
}

HRESULT CLldManager::Stop(std::int32_t State) {
  if (!AllowWriter("ILldManager::Stop", kLldCommandsKey)) return E_ACCESSDENIED;
  std::lock_guard command(commandLock_);
  if (State == CMD_STOP) {
    if (state_.load() != kRunning) return kWrongState;
    // The order matters: no new peer events, then no worker, and only then the shutdown of the
    // lines. FlushEvents comes last because ShutdownLines holds the manager's lock, under which
    // events are only kept.
    Unadvise();
    CWorkerThread::Stop(INFINITE);
    ShutdownLines();
    FlushEvents();
    state_.store(kInitialised);
    return S_OK;
  }
  if (State != CMD_FINI || state_.load() == kRunning) return kWrongState;
  return FiniModule();
}

// The probe host and the pump line control are required; without the tank manager or the event
// manager the module still initialises, with a warning. A failed configuration load does not fail
// the command either.
HRESULT CLldManager::InitModule() {
  com::ComPtr<IPNetHost> host;
  HRESULT hr = CreatePeer(CLSID_PNetHost, &host);
  if (FAILED(hr)) {
    logMessage(LOG_PRI_ERR, "PNetHost creating interface error %x", static_cast<unsigned>(hr));
    return hr;
  }
  com::ComPtr<IVORND> vornd;
  if (FAILED(hr = CreatePeer(CLSID_VORND, &vornd))) {
    logMessage(LOG_PRI_ERR, "VORND creating interface error %x", static_cast<unsigned>(hr));
    return hr;
  }
  com::ComPtr<ITankManager> tanks;
  if (FAILED(hr = CreatePeer(CLSID_TankManager, &tanks)))
    logMessage(LOG_PRI_WARNING, "TankManager creating interface error %x", static_cast<unsigned>(hr));
  com::ComPtr<IEventManager> events;
  if (FAILED(hr = CreatePeer(CLSID_EventManager, &events)))
    logMessage(LOG_PRI_WARNING, "EventManager creating interface error %x", static_cast<unsigned>(hr));
  {
    // The peers are stored together, only after both required ones exist, so a failed init leaves
    // the members as they were. vornRaw_ lets Vornd() answer without taking peersLock_.
    std::lock_guard lock(peersLock_);
    pnetHost_ = host;
    vornd_ = vornd;
    tankManager_ = tanks;
    eventManager_ = events;
    vornRaw_.store(vornd_.get());
  }
  LoadConfiguration();
  // Needs the lines just loaded: alarms are restored into them, and whatever belongs to other
  // lines is closed.
  RecoverState();
  FlushEvents();
  state_.store(kInitialised);
  return S_OK;
}

// Undoes InitModule. The lines let go of the tank manager and their alarms before the peers are
// released, and the elements are destroyed after that.
HRESULT CLldManager::FiniModule() {
  com::ComPtr<IPNetHost> host;
  com::ComPtr<IVORND> vornd;
  com::ComPtr<ITankManager> tanks;
  com::ComPtr<IEventManager> events;
  {
    std::lock_guard lock(*lock_);
    for (const auto& line : Lines()) {
      line->SetTankManager(nullptr);
      line->DetachAlarms();
    }
  }
  {
    std::lock_guard lock(peersLock_);
    // Cleared before the owning reference moves out, so Vornd() gives null from here on. The swaps
    // put the peers into locals, whose release then happens outside peersLock_.
    vornRaw_.store(nullptr);
    host.Swap(pnetHost_);
    vornd.Swap(vornd_);
    tanks.Swap(tankManager_);
    events.Swap(eventManager_);
  }
  host = nullptr;
  vornd = nullptr;
  tanks = nullptr;
  events = nullptr;
  lines_.Clear();
  {
    std::lock_guard lock(*lock_);
    activity_.Clear();
  }
  queue_.Clear();
  state_.store(kCreated);
  return S_OK;
}

void CLldManager::ShutdownLines() {
  std::lock_guard lock(*lock_);
  for (const auto& line : Lines()) line->Shutdown();
}

// Replaces the configuration while the module keeps its state. A running worker is paused rather
// than stopped, and the peers are disconnected until the new lines are in place. Lines are shut
// down and their alarms detached before the load, since RecoverState attaches the alarms again.
HRESULT CLldManager::Reload() {
  if (!AllowWriter("ILldManager::Reload", kLldCommandsKey)) return E_ACCESSDENIED;
  std::lock_guard command(commandLock_);
  logMessage(LOG_PRI_INFO, "lld: reload");
  {
    std::lock_guard lock(*lock_);
    // Has to come before ShutdownLines, because a line's pending requests are written to its row
    // when it shuts down.
    for (const auto& line : Lines()) line->ClearRequests();
  }
  const bool running = state_.load() == kRunning;
  Unadvise();
  if (running) Pause();
  ShutdownLines();
  {
    std::lock_guard lock(*lock_);
    for (const auto& line : Lines()) line->DetachAlarms();
  }
  LoadConfiguration();
  RecoverState();
  if (running) {
    Resume();
    Advise();
    // Sensor and pump line numbers are copied under the lock and used after its release, because
    // the two handlers below read from the peers.
    std::vector<std::pair<int, int>> reads;  // (sensor, pump line)
    std::vector<int> tanks;
    {
      std::lock_guard lock(*lock_);
      for (const auto& line : Lines()) {
        line->SetTankManager(tankManager_.get());
        reads.emplace_back(line->Config().sensorAddress, line->Config().vornLine);
      }
      tanks = activity_.Tanks();
    }
    // No peer event arrived while the peers were disconnected, so the identity data and the pump
    // line's error and selection are read again for each line, as if the peers had just reported
    // them.
    for (const auto& [sensor, vornLine] : reads) {
      OnVlldData(sensor, static_cast<std::int32_t>(pnet::PNET_DATA_IDENTITY));
      OnVornChange(vornLine, static_cast<std::int32_t>(VORN_CHANGE_ERROR | VORN_CHANGE_SELECTION));
    }
    for (int tank : tanks) Post(DISPID_LLDEVENTS_TANKACTIVITY, tank, 1);
  }
  FlushEvents();
  return S_OK;
}

// ---- configuration ------------------------------------------------------------------------

HRESULT CLldManager::LoadConfiguration() {
  HRESULT result = S_OK;
  // Keeps the first failure but lets the remaining steps run: if the test rows fail and the
  // reports fail too, the test rows' code is returned.
  auto note = [&](HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  };
  note(lines_.LoadLines());
  note(testRows_.LoadTestRows());
  note(limits_.LoadTestLimits());
  note(lineData_.LoadLineData());
  note(reports_.Load());
  // A failed read leaves the previous limit in force.
  int limit = errCounterLimit_;
  if (SUCCEEDED(LoadErrorLimit(&limit))) errCounterLimit_ = limit;
  std::vector<int> ids;
  {
    std::lock_guard lock(*lock_);
    // The activity table is rebuilt from the loaded lines. Init runs after all tables are loaded,
    // since a line reaches them through its host.
    activity_.Clear();
    for (const auto& line : Lines()) {
      line->Init();
      activity_.Add(line->Config().id, line->Config().tankId);
      ids.push_back(line->Config().id);
    }
  }
  // Runs last because it needs the ids of all current lines; their rows stay, the others are
  // deleted.
  note(lineData_.DeleteAllBut(ids));
  LogConfiguration();
  return result;
}

void CLldManager::LogConfiguration() {
  std::lock_guard lock(*lock_);
  const LldStamp now = NowStamp();
  logMessage(LOG_PRI_NOTICE, "#{LLD;01;2;%ld;%lf}#", static_cast<long>(now.ct.Value() / kZemTimeUnitsPerSecond),
             now.date);
  for (const auto& line : Lines()) {
    const LldLineConfig& c = line->Config();
    logMessage(LOG_PRI_NOTICE, "#{LLD;02;%d;%d;%d;%d;%d;%d;%d}#", c.id, c.sensorAddress, c.tankId, 0, 0,
               c.visible ? 1 : 0, c.enabled ? 1 : 0);
    CLldLeakTest* t01 = line->Test(kTest01);
    CLldLeakTest* t02 = line->Test(kTest02);
    CLldLeakTest* cat = line->Test(kTestCatastrophic);
    // The test parameters are logged only when the line has all three tests; the records before
    // and after are written regardless.
    if (t01 && t02 && cat) {
      logMessage(LOG_PRI_NOTICE,
                 "#{LLD;03;%d;%d;%d;%d;%.5lf;%d;%d;%d;%d;%d;%d;%.5lf;%d;%d;%d;%d;%d;%d;%.5lf;%d;%d;%d}#", c.id,
                 t01->RepeatPeriod(), t01->NoTestPeriod(), t01->Duration(), t01->Threshold(), t01->ActivityDelay(),
                 t01->Retest(), t01->Flags(), t02->RepeatPeriod(), t02->NoTestPeriod(), t02->Duration(),
                 t02->Threshold(), t02->ActivityDelay(), t02->Retest(), t02->Flags(), cat->RepeatPeriod(),
                 cat->NoTestPeriod(), cat->Duration(), cat->Threshold(), cat->ActivityDelay(), cat->Retest(),
                 cat->Flags());
      logMessage(LOG_PRI_WARNING, "LLD %d configuration:", c.id);
      logMessage(LOG_PRI_WARNING, "   Test 0.1gph:");
      logMessage(LOG_PRI_WARNING, "      Threshold=%.5lf, RepeatPeriod=%d WarningPeriod=%d", t01->Threshold(),
                 t01->RepeatPeriod(), t01->NoTestPeriod());
      logMessage(LOG_PRI_WARNING, "   Test 0.2gph:");
      logMessage(LOG_PRI_WARNING, "      Threshold=%.5lf, RepeatPeriod=%d WarningPeriod=%d", t02->Threshold(),
                 t02->RepeatPeriod(), t02->NoTestPeriod());
    }
    logMessage(LOG_PRI_NOTICE, "#{LLD;04;%d;%d;%d;%.4lf;%.4lf;%d}#", c.id, c.stpOn, c.stpOff, c.margin,
               c.stabilizedFlow, c.catastrophicLimit);
  }
}

// Restores the alarms of the configured lines, then ends alarms and reports left by removed ones.
// Without an event manager it returns at once, so the reports are not closed either.
void CLldManager::RecoverState() {
  com::ComPtr<IEventManager> events;
  {
    std::lock_guard lock(peersLock_);
    events = eventManager_;
  }
  if (!events) return;
  std::vector<int> ids;
  {
    std::lock_guard lock(*lock_);
    for (const auto& line : Lines()) {
      line->RestoreAlarms(events.get());
      ids.push_back(line->Config().id);
    }
  }
  std::vector<LldAlarmRow> open;
  if (SUCCEEDED(OpenLineAlarms(&open))) {
    const LldStamp now = NowStamp();
    for (const LldAlarmRow& row : open) {
      if (std::find(ids.begin(), ids.end(), row.lineId) != ids.end()) continue;
      com::ComPtr<IEvent> event;
      std::int32_t state = 0;
      // An event that cannot be read, or whose state is already 2 or more, is skipped without
      // holding up the remaining rows.
      if (FAILED(events->get_ById(row.id, event.put())) || !event || FAILED(event->get_State(&state)) || state >= 2)
        continue;
      // Both forms of the end time come from the same stamp, and they are set together with the
      // status before End is called.
      event->put_EndTimeSystem(static_cast<std::int64_t>(now.ct.Value()));
      event->put_EndTimeUser(com::Variant::Date(now.date));
      event->put_EndStatus(1);
      event->End();
    }
  }
  reports_.CloseReportsOfRemovedLines(ids);
}

// ---- ILldManager --------------------------------------------------------------------------

HRESULT CLldManager::NumberOfLines(std::int32_t* pNumLines) {
  if (!pNumLines) return E_POINTER;
  std::lock_guard lock(*lock_);
  *pNumLines = lines_.Count();
  return S_OK;
}

// The result is null on failure. On success QueryInterface has added a reference, which the caller
// must release; the lock is held until then, so the line cannot leave the table in between.
HRESULT CLldManager::get_ById(std::int32_t Id, ILldLine** ppLine) {
  if (!ppLine) return E_POINTER;
  *ppLine = nullptr;
  std::lock_guard lock(*lock_);
  auto* line = static_cast<CLldLine*>(lines_.ById(Id));
  if (!line) return E_INVALIDARG;
  return line->QueryInterface(ILldLine::kIid, reinterpret_cast<void**>(ppLine));
}

HRESULT CLldManager::get_Line(std::int32_t Index, ILldLine** ppLine) {
  if (!ppLine) return E_POINTER;
  *ppLine = nullptr;
  std::lock_guard lock(*lock_);
  // Positions start at 0: with three lines, 0 to 2 are valid and 3 gives DISP_E_BADINDEX. A reload
  // can change which line a position means, so use the id to find the same line again.
  if (Index < 0 || Index >= lines_.Count()) return DISP_E_BADINDEX;
  return static_cast<CLldLine*>(lines_.At(Index))->QueryInterface(ILldLine::kIid, reinterpret_cast<void**>(ppLine));
}

HRESULT CLldManager::IsTankActive(std::int32_t TankId, std::int32_t* pState) {
  if (!pState) return E_POINTER;
  std::lock_guard lock(*lock_);
  *pState = activity_.IsTankActive(TankId) ? 1 : 0;
  return S_OK;
}

HRESULT CLldManager::ClearLeakAlarm(std::int32_t iEventId) {
  if (!AllowWriter("ILldManager::ClearLeakAlarm", kLldCommandsKey)) return E_ACCESSDENIED;
  std::lock_guard lock(*lock_);
  // The id is that of an event, not of a line, so each line is asked in turn until one accepts it.
  // If none does, the caller gets E_INVALIDARG.
  for (const auto& line : Lines())
    if (line->RequestClearLeak(iEventId)) return S_OK;
  return E_INVALIDARG;
}

}  // namespace zem::lld
