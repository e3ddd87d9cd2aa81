// CLldManager: the peers' sinks and handlers, the worker with its dispatch and time-out
// reads, and the events fired after the manager's lock is released.
#include <mutex>
#include <tuple>

#include "common/PNetDataStatus.h"
#include "lld/LldManager.h"
#include "lld/LldPeerReads.h"
#include "platform/log/Log.h"

namespace zem::lld {

// ---- sinks --------------------------------------------------------------------------------

// Each sink forwards to the manager until Unadvise detaches it; a firing under way when
// the manager lets go finishes before Unadvise returns.
void CLldManager::Advise() {
  std::lock_guard lock(peersLock_);
  // A connection that fails is passed over: the module runs without that peer's events.
  if (pnetHost_ && !pnetLink_.Advised()) {
    pnetSink_ = com::MakeObject<EventSink<_IPNetHostEvents>>();
    pnetSink_->On<&_IPNetHostEvents::onDataVLLD>(
        [this](std::int32_t id, std::int32_t status) { OnVlldData(id, status); });
    pnetLink_.Advise(pnetHost_.get(), pnetSink_->Identity(), pnetSink_->Events());
  }
  if (vornd_ && !vornLink_.Advised()) {
    vornSink_ = com::MakeObject<EventSink<_IVORNDEvents>>();
    vornSink_->On<&_IVORNDEvents::OnChange>([this](std::int32_t id, std::int32_t status) { OnVornChange(id, status); });
    vornLink_.Advise(vornd_.get(), vornSink_->Identity(), vornSink_->Events());
  }
  if (tankManager_ && !tankLink_.Advised()) {
    tankSink_ = com::MakeObject<EventSink<_ITankManagerEvents>>();
    tankSink_->On<&_ITankManagerEvents::NewTankTLTRequest>(
        [this](std::int32_t tank, std::int32_t type) { OnTltRequest(tank, type); });
    tankLink_.Advise(tankManager_.get(), tankSink_->Identity(), tankSink_->Events());
  }
}

void CLldManager::Unadvise() {
  pnetLink_.Unadvise();
  vornLink_.Unadvise();
  tankLink_.Unadvise();
  com::ComPtr<EventSink<_IPNetHostEvents>> pnetSink;
  com::ComPtr<EventSink<_IVORNDEvents>> vornSink;
  com::ComPtr<EventSink<_ITankManagerEvents>> tankSink;
  {
    std::lock_guard lock(peersLock_);
    pnetSink.Swap(pnetSink_);
    vornSink.Swap(vornSink_);
    tankSink.Swap(tankSink_);
  }
  if (pnetSink) pnetSink->Detach();
  if (vornSink) vornSink->Detach();
  if (tankSink) tankSink->Detach();
}

// ---- handlers -----------------------------------------------------------------------------

void CLldManager::Push(const LldInput& input) {
  queue_.Push(input);
  wake_.Set();
}

void CLldManager::OnVlldData(std::int32_t pnetId, std::int32_t status) {
  com::ComPtr<IPNetHost> host;
  {
    std::lock_guard lock(peersLock_);
    host = pnetHost_;
  }
  if (!host) return;
  if (status < 0) {
    if (auto r = ReadVlldData(host.get(), pnetId, true)) Push(*r);
    return;
  }
  if (status & pnet::PNET_DATA_FIRST)
    if (auto r = ReadVlldData(host.get(), pnetId, false)) Push(*r);
  if (status & pnet::PNET_DATA_IDENTITY)
    if (auto r = ReadVlldParameters(host.get(), pnetId)) Push(*r);
}

void CLldManager::OnVornChange(std::int32_t lineId, std::int32_t status) {
  if (lineId == 0 || !(static_cast<std::uint32_t>(status) & VORN_CHANGE_REREAD)) return;
  com::ComPtr<IVORND> vornd;
  {
    std::lock_guard lock(peersLock_);
    vornd = vornd_;
  }
  if (auto r = ReadVornLine(vornd.get(), lineId, static_cast<std::uint32_t>(status))) Push(*r);
}

// The tank inventory's thread does not wait for the manager's lock (a worker holding it
// may be reading a tank): the request is kept and the worker hands it to the lines.
void CLldManager::OnTltRequest(std::int32_t tankId, std::int32_t type) {
  {
    std::lock_guard lock(tltLock_);
    tltRequests_.emplace_back(tankId, type);
  }
  wake_.Set();
}

void CLldManager::ApplyTltRequests() {
  std::vector<std::pair<std::int32_t, std::int32_t>> requests;
  {
    std::lock_guard lock(tltLock_);
    requests.swap(tltRequests_);
  }
  if (requests.empty()) return;
  std::lock_guard lock(*lock_);
  for (const auto& [tankId, type] : requests)
    for (const auto& line : Lines())
      if (line->Config().tankId == tankId) line->SetTimedLeakTestStatus(type);
}

// ---- the worker ---------------------------------------------------------------------------

void CLldManager::OnStart() {
  logOpen("zem/lld", kLogOptions, LOG_FAC_LLD);
  logMessage(LOG_PRI_INFO, "getting up");
}

void CLldManager::OnExit() { logMessage(LOG_PRI_INFO, "shutting down"); }

void CLldManager::DispatchAll() {
  while (!queue_.Empty())
    if (auto r = queue_.Pop()) Dispatch(*r);
}

void CLldManager::Dispatch(const LldInput& input) {
  std::lock_guard lock(*lock_);
  if (input.type < kInputPumpLine || input.type > kInputVlldParameters) {
    logMessage(LOG_PRI_ERR, "LLD recived UNKNOW TYPE of data (Type %d, LineId %d )", input.type, input.id);
    return;
  }
  for (const auto& line : Lines()) {
    const LldLineConfig& c = line->Config();
    const int key = input.type == kInputPumpLine ? c.vornLine : c.sensorAddress;
    if (key == input.id) line->OnInput(input);
  }
}

void CLldManager::OnSignal() {
  ApplyTltRequests();
  DispatchAll();
  {
    std::lock_guard lock(*lock_);
    activity_.Tick();
  }
  FlushEvents();
}

void CLldManager::OnTimeout() {
  ApplyTltRequests();
  DispatchAll();
  std::vector<std::pair<int, int>> vlldReads;  // sensor addresses whose input timed out
  std::vector<int> vornReads;
  {
    std::lock_guard lock(*lock_);
    activity_.Tick();
    const auto lines = Lines();
    for (const auto& line : lines) line->Cycle();
    // Every line is looked at: an expired sensor input re-reads the sensor, an expired
    // pump line input re-reads the pump line, each once per time-out.
    for (const auto& line : lines) {
      if (line->VlldInputExpired()) {
        vlldReads.emplace_back(line->Config().sensorAddress, 0);
        line->RestartVlldTimer();
      }
      if (line->VornInputExpired()) {
        vornReads.push_back(line->Config().vornLine);
        line->RestartVornTimer();
      }
    }
  }
  com::ComPtr<IPNetHost> host;
  com::ComPtr<IVORND> vornd;
  {
    std::lock_guard lock(peersLock_);
    host = pnetHost_;
    vornd = vornd_;
  }
  for (const auto& [sensor, unused] : vlldReads)
    if (auto r = ReadVlldData(host.get(), sensor, false)) Dispatch(*r);
  for (int vornLine : vornReads)
    if (auto r = ReadVornLine(vornd.get(), vornLine, VORN_CHANGE_SELECTION)) Dispatch(*r);
  FlushEvents();
}

// ---- events -------------------------------------------------------------------------------

namespace {
thread_local std::vector<std::tuple<const void*, DISPID, std::int32_t, std::int32_t>> tPending;
}  // namespace

void CLldManager::Post(DISPID dispid, std::int32_t a, std::int32_t b) { tPending.emplace_back(this, dispid, a, b); }

void CLldManager::FireNewTest(int lineId, int result) { Post(DISPID_LLDEVENTS_NEWTEST, lineId, result); }

void CLldManager::FlushEvents() {
  std::vector<std::tuple<const void*, DISPID, std::int32_t, std::int32_t>> mine;
  for (auto it = tPending.begin(); it != tPending.end();) {
    if (std::get<0>(*it) == this) {
      mine.push_back(*it);
      it = tPending.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& [self, dispid, a, b] : mine) events_->Fire(dispid, {com::Variant::I4(a), com::Variant::I4(b)});
}

}  // namespace zem::lld
