// CVORND: construction, the module commands, Reload, the getters and the tables.
#include "pumpline/Vornd.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "common/CreatePeer.h"
#include "common/ModuleVersion.h"
#include "common/PNetDataStatus.h"
#include "common/QueueSettings.h"
#include "common/WriterRule.h"
#include "platform/com/SafeArray.h"
#include "platform/log/Log.h"

namespace zem::vorn {

CVORND::CVORND() : CEventThread(EventThreadOptions::Reporting()) {
  // Fire goes through this plain pointer without a null check, so it is set before the object can
  // raise an event.
  events_ = &AddConnectionPoint(_IVORNDEvents::kIid);
  ModuleVersion version(ZEM_THIS_MODULE);
  // A version that cannot be loaded and a value that comes back null both end as an empty string,
  // because %s must not be given a null pointer.
  const char* fileVersion = SUCCEEDED(version.Load()) ? version.QueryValue(3) : "";
  logWMessage(LOG_PRI_INFO, "vornd: version %s - %s", fileVersion ? fileVersion : "",
              BuildDateText(__DATE__, __TIME__).c_str());
}

CVORND::~CVORND() {
  // The order matters: with the sinks gone no peer thread can queue into a dying object, and with
  // the worker gone no other thread walks lines_ without the lock. The lines still exist for the
  // write below, which takes their Inhibits.
  Unadvise();
  StopWorker(INFINITE);
  // written_ is false after a failed write, which is tried once more here. A manager whose worker
  // never ran has it true and writes only when an Inhibit was changed.
  if (!written_.load() || linesDirty_.exchange(false)) WriteLines();
  ReleaseLinesAndTanks();
  queue_.Clear();
}

// ---- module commands ----------------------------------------------------------------------

HRESULT CVORND::Start(std::int32_t nCmd) {
  if (!AllowWriter("IVORND::Start", kVornCommandsKey)) return E_ACCESSDENIED;
  std::lock_guard command(commandLock_);
  if (nCmd == CMD_INIT) {
    // CMD_INIT is also accepted when already initialised and then makes the peers and reads the
    // configuration again; only a running module refuses it.
    if (state_.load() == kRunning) return kWrongState;
    return InitModule();
  }
  // kWrongState is 4317, a positive value, so SUCCEEDED is true for it and a caller has to compare
  // with the value itself.
  if (nCmd != CMD_START || state_.load() != kInitialised) return kWrongState;
  if (FAILED(StartWorker(kThreadPriorityNormal))) return E_FAIL;
  state_.store(kRunning);
  // The sinks are connected after the worker exists. A report that arrives before OnStart has
  // installed the data event is not lost: it stays queued, and OnStart sets the event when it
  // finds the queue filled.
  Advise();
  return S_OK;
}

HRESULT CVORND::Stop(std::int32_t nCmd) {
  if (!AllowWriter("IVORND::Stop", kVornCommandsKey)) return E_ACCESSDENIED;
  std::lock_guard command(commandLock_);
  if (nCmd == CMD_STOP) {
    if (state_.load() != kRunning) return kWrongState;
    // Unadvise waits for a firing under way, so nothing more is queued by the peers once the
    // worker is being stopped.
    Unadvise();
    if (FAILED(StopWorker(INFINITE))) return E_FAIL;
    // What the worker did not take stays queued: the units' and tanks' latest reports,
    // which the next start hands to the lines.
    state_.store(kInitialised);
    return S_OK;
  }
  // CMD_FINI is refused only while running. Before any CMD_INIT it finds empty tables and null
  // peers and returns S_OK.
  if (nCmd != CMD_FINI || state_.load() == kRunning) return kWrongState;
  return FiniModule();
}

// Peers and configuration are collected in locals and taken over after the last step that can
// fail. A failed init therefore leaves the peers, the lines and the state as they were; only the
// queue limit may already be new.
HRESULT CVORND::InitModule() {
  com::ComPtr<IPNetHost> host;
  HRESULT hr = CreatePeer(CLSID_PNetHost, &host);
  if (FAILED(hr)) return hr;
  com::ComPtr<ITankManager> tanks;
  if (FAILED(hr = CreatePeer(CLSID_TankManager, &tanks))) return hr;
  queue_.SetLimit(QueueLimitSetting(kVornSettingsKey, VornMessageQueue::kDefaultLimit));
  VornConfiguration configuration;
  if (FAILED(hr = ReadConfiguration(&configuration))) return hr;
  {
    std::lock_guard lock(peersLock_);
    pnetHost_ = host;
    tankManager_ = tanks;
    // PNetHost() and TankManager() return these raw copies without taking peersLock_. They hold no
    // reference, so they are valid only as long as the ComPtr members beside them keep the peers.
    pnetRaw_.store(pnetHost_.get());
    tanksRaw_.store(tankManager_.get());
  }
  ApplyConfiguration(configuration, *this);
  state_.store(kInitialised);
  return S_OK;
}

HRESULT CVORND::FiniModule() {
  // An Inhibit changed since the stop wrote the file goes with its lines: the next
  // start reads the file, and new lines start from it.
  if (linesDirty_.exchange(false)) WriteLines();
  // Lines and tanks go first, while PNetHost() and TankManager() still return live peers.
  ReleaseLinesAndTanks();
  state_.store(kNotInitialised);
  com::ComPtr<IPNetHost> host;
  com::ComPtr<ITankManager> tanks;
  {
    std::lock_guard lock(peersLock_);
    pnetRaw_.store(nullptr);
    tanksRaw_.store(nullptr);
    host.Swap(pnetHost_);
    tanks.Swap(tankManager_);
  }
  return S_OK;  // the peers are released here, outside the lock
}

void CVORND::ReleaseLinesAndTanks() {
  std::map<std::int32_t, com::ComPtr<CVORNLine>> lines;
  {
    std::lock_guard lock(objectLock_);
    // After the swap a look-up from another thread finds no line, while the references are dropped
    // without objectLock_ held.
    lines.swap(lines_);
  }
  // A line that no client holds goes now, with its segments; they release its tanks.
  lines.clear();
  std::lock_guard lock(objectLock_);
  // A tank that no segment took goes with the table; one that a client's line still
  // uses goes with that line's last segment.
  for (auto& [id, tank] : tanks_)
    if (tank->RefCount() == 0) delete tank;
  tanks_.clear();
}

// Replaces the configuration by mark and sweep: the lines are marked stale, the new rows are
// applied to the same tables, and lines still stale afterwards are dropped. Lines that stay keep
// their object, so clients' pointers to them remain good. It does not change the module state and
// also works with no worker running.
HRESULT CVORND::Reload() {
  if (!AllowWriter("IVORND::Reload", kVornCommandsKey)) return E_ACCESSDENIED;
  std::lock_guard command(commandLock_);
  logMessage(LOG_PRI_INFO, "vornd: reload");
  const bool running = state_.load() == kRunning;
  if (running) {
    // PauseWorker disconnects the sinks and connects them again if the pause fails, so a refused
    // reload leaves the module receiving data as before.
    const HRESULT hr = PauseWorker();
    if (FAILED(hr)) {
      logMessage(LOG_PRI_ERR, "vornd: reload refused, the worker could not be paused: 0x%x", static_cast<unsigned>(hr));
      return hr;
    }
  }
  queue_.SetLimit(QueueLimitSetting(kVornSettingsKey, VornMessageQueue::kDefaultLimit));
  // Everything is read before anything changes: a database that cannot be read leaves
  // the lines as they are, and running.
  VornConfiguration configuration;
  const HRESULT hr = ReadConfiguration(&configuration);
  if (FAILED(hr)) {
    logMessage(LOG_PRI_ERR, "vornd: reload failed: 0x%x - the configuration is kept", static_cast<unsigned>(hr));
    if (running) ResumeWorker();
    return hr;
  }
  for (const auto& line : Lines()) line->MarkStale();
  {
    std::lock_guard lock(offLock_);
    // AddOffSignal only adds, so without this a signal removed from the database would still take
    // tanks off.
    offSignals_.clear();
  }
  ApplyConfiguration(configuration, *this);
  {
    std::lock_guard lock(objectLock_);
    // The loop runs over the copy from Lines(), because RemoveLine erases from lines_. The lock is
    // re-entrant, and holding it throughout keeps other threads from seeing a half-swept table.
    for (const auto& line : Lines()) line->DropIfStale();
  }
  if (running && SUCCEEDED(ResumeWorker())) {
    std::int32_t lines = 0;
    get_NumberOfLines(&lines);
    // Without lines there is nobody to hand the messages to, so the peers are not asked.
    if (lines > 0) Refresh();
  }
  debugMessage(kZoneEvents, "VORNLine::OnChange(0, %x)", VORN_CHANGE_RELOAD);
  FireOnChange(0, static_cast<std::int32_t>(VORN_CHANGE_RELOAD));
  return S_OK;
}

// Passes every LIM unit and known tank through the same handlers as the peers' events. The values
// are read on the calling thread and queued, and the worker hands them to the lines.
void CVORND::Refresh() {
  com::ComPtr<IPNetHost> host;
  {
    std::lock_guard lock(peersLock_);
    host = pnetHost_;
  }
  com::Variant list;
  if (host && SUCCEEDED(host->get_LMPeripherialList(&list)) && list.IsArray() && list.parray()) {
    const com::SafeArray* units = list.parray();
    for (std::size_t i = 0; i < units->TotalElements(); ++i) {
      com::Variant id;
      // An element that does not convert to a number is skipped and the rest are still refreshed.
      if (SUCCEEDED(units->At(i).ConvertTo(VT_I4, &id)))
        OnLimData(id.i4(), static_cast<std::int32_t>(pnet::PNET_LIM_STATE | pnet::PNET_LIM_ERROR));
    }
  }
  // The ids are copied first, so objectLock_ is not held while the tank manager is read.
  // OnTankData ignores a status with none of these three bits.
  for (std::int32_t id : TankIds())
    OnTankData(id, static_cast<std::int32_t>(TANK_DATA_PRODUCT | TANK_DATA_WATER | TANK_DATA_NO_PROBE_DATA));
}

// ---- tables -------------------------------------------------------------------------------

CVORNLine* CVORND::FindOrCreateLine(std::int32_t id) {
  std::lock_guard lock(objectLock_);
  // Indexing inserts an empty entry, which is filled under the same lock. The returned pointer is
  // borrowed: the table holds the reference.
  auto& line = lines_[id];
  if (!line) line = CVORNLine::Create(*this, id);
  return line.get();
}

CVORNTank* CVORND::FindOrCreateTank(std::int32_t id) {
  std::lock_guard lock(objectLock_);
  auto& tank = tanks_[id];
  // A new tank has no reference until a segment takes it; ReleaseLinesAndTanks deletes those still
  // at zero.
  if (!tank) tank = new CVORNTank(*this, id);
  return tank;
}

void CVORND::AddOffSignal(std::uint32_t signal) {
  std::lock_guard lock(offLock_);
  offSignals_.insert(signal);
}

bool CVORND::IsOffSignal(std::uint32_t signal) {
  std::lock_guard lock(offLock_);
  return offSignals_.count(signal) != 0;
}

void CVORND::TankReleased(CVORNTank* tank) {
  std::lock_guard lock(objectLock_);
  auto it = tanks_.find(tank->Id());
  // The pointer is compared too, since a tank kept alive by a client's line may be released after
  // a new tank with the same id was entered.
  if (it != tanks_.end() && it->second == tank) tanks_.erase(it);
}

void CVORND::RemoveLine(CVORNLine* line) {
  com::ComPtr<CVORNLine> reference;  // dropped after the lock
  // Locals are destroyed in reverse order, so the guard must come after the reference for the lock
  // to be released first.
  std::lock_guard lock(objectLock_);
  auto it = lines_.find(line->Id());
  if (it == lines_.end() || it->second.get() != line) return;
  reference = std::move(it->second);
  lines_.erase(it);
}

std::vector<com::ComPtr<CVORNLine>> CVORND::Lines() {
  std::lock_guard lock(objectLock_);
  std::vector<com::ComPtr<CVORNLine>> out;
  // Each copy adds a reference, so a line removed meanwhile stays alive for the caller.
  for (const auto& [id, line] : lines_) out.push_back(line);
  return out;
}

com::ComPtr<CVORNLine> CVORND::LineById(std::int32_t id) {
  std::lock_guard lock(objectLock_);
  auto it = lines_.find(id);
  return it != lines_.end() ? it->second : nullptr;
}

std::vector<std::int32_t> CVORND::TankIds() {
  std::lock_guard lock(objectLock_);
  std::vector<std::int32_t> out;
  for (const auto& [id, tank] : tanks_) out.push_back(id);
  return out;
}

std::vector<std::uint32_t> CVORND::OffSignals() {
  std::lock_guard lock(offLock_);
  return {offSignals_.begin(), offSignals_.end()};
}

// ---- getters ------------------------------------------------------------------------------

HRESULT CVORND::get_NumberOfLines(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard lock(objectLock_);
  *pVal = static_cast<std::int32_t>(lines_.size());
  return S_OK;
}

HRESULT CVORND::get_VORNLine(std::int32_t Id, IVORNLine** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  if (state_.load() != kRunning) return E_ACCESSDENIED;
  std::lock_guard lock(objectLock_);
  auto it = lines_.find(Id);
  if (it == lines_.end()) return E_NOINTERFACE;
  // QueryInterface adds a reference, which the caller has to release.
  return it->second->QueryInterface(IVORNLine::kIid, reinterpret_cast<void**>(pVal));
}

HRESULT CVORND::get_VORNLineAt(std::int32_t Idx, IVORNLine** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  if (state_.load() != kRunning) return E_ACCESSDENIED;
  std::lock_guard lock(objectLock_);
  if (Idx < 0 || static_cast<std::size_t>(Idx) >= lines_.size()) return E_NOINTERFACE;
  return std::next(lines_.begin(), Idx)->second->QueryInterface(IVORNLine::kIid, reinterpret_cast<void**>(pVal));
}

HRESULT CVORND::get_IsTankActive(std::int32_t Id, std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard lock(objectLock_);
  auto it = tanks_.find(Id);
  *pVal = it != tanks_.end() && it->second->PumpState() == VORN_TANK_PUMPING ? 1 : 0;
  return S_OK;
}

HRESULT CVORND::get_IsTankIdle(std::int32_t Id, std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard lock(objectLock_);
  auto it = tanks_.find(Id);
  // A pumping tank counts here as well as a selected one, so it gets 1 from this getter and from
  // get_IsTankActive.
  const int state = it != tanks_.end() ? it->second->PumpState() : 0;
  *pVal = state == VORN_TANK_SELECTED || state == VORN_TANK_PUMPING ? 1 : 0;
  return S_OK;
}

HRESULT CVORND::get_IsTankMaster(std::int32_t Id, std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = 0;
  std::lock_guard lock(objectLock_);
  // An unknown tank answers 0 at once; otherwise Id 0 could match a line that leaves master at its
  // initial 0.
  if (!tanks_.count(Id)) return S_OK;
  for (const auto& [id, line] : lines_) {
    std::int32_t master = 0;
    // A tank may feed several lines, and being master of one is enough.
    if (SUCCEEDED(line->get_MasterTank(&master)) && master == Id) {
      *pVal = 1;
      break;
    }
  }
  return S_OK;
}

HRESULT CVORND::get_IsLineActive(std::int32_t Id, std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = 0;
  if (state_.load() != kRunning) return E_ACCESSDENIED;
  std::lock_guard lock(objectLock_);
  auto it = lines_.find(Id);
  if (it == lines_.end()) return E_NOINTERFACE;
  return it->second->get_IsActive(pVal);
}

HRESULT CVORND::get_IsLineAtActive(std::int32_t Idx, std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = 0;
  if (state_.load() != kRunning) return E_ACCESSDENIED;
  std::lock_guard lock(objectLock_);
  if (Idx < 0 || static_cast<std::size_t>(Idx) >= lines_.size()) return E_NOINTERFACE;
  return std::next(lines_.begin(), Idx)->second->get_IsActive(pVal);
}

}  // namespace zem::vorn
