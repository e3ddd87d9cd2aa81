// CVORND: the peers' event sinks and handlers, the worker and its hooks, the events and
// the lines file.
#include <mutex>

#include "common/PNetDataStatus.h"
#include "platform/log/Log.h"
#include "pumpline/VornLinesFile.h"
#include "pumpline/Vornd.h"

namespace zem::vorn {

// ---- sinks --------------------------------------------------------------------------------

// The sinks forward to the manager until Unadvise detaches them; a firing that is under
// way when the manager lets go finishes before Unadvise returns.
void CVORND::Advise() {
  std::lock_guard lock(peersLock_);
  // An advise that fails is passed over: the module runs without that peer's data.
  if (pnetHost_ && !pnetLink_.Advised()) {
    pnetSink_ = com::MakeObject<EventSink<_IPNetHostEvents>>();
    pnetSink_->On<&_IPNetHostEvents::onDataLIM>(
        [this](std::int32_t pnetId, std::int32_t status) { OnLimData(pnetId, status); });
    pnetLink_.Advise(pnetHost_.get(), pnetSink_->Identity(), pnetSink_->Events());
  }
  if (tankManager_ && !tankLink_.Advised()) {
    tankSink_ = com::MakeObject<EventSink<_ITankManagerEvents>>();
    tankSink_
        ->On<&_ITankManagerEvents::NewData>(
            [this](std::int32_t tankId, std::int32_t status) { OnTankData(tankId, status); })
        .On<&_ITankManagerEvents::NewConfiguration>(
            [this](std::int32_t tankId, std::int32_t status) { OnConfTank(tankId, status); });
    tankLink_.Advise(tankManager_.get(), tankSink_->Identity(), tankSink_->Events());
  }
}

void CVORND::Unadvise() {
  pnetLink_.Unadvise();
  tankLink_.Unadvise();
  com::ComPtr<EventSink<_IPNetHostEvents>> pnetSink;
  com::ComPtr<EventSink<_ITankManagerEvents>> tankSink;
  {
    std::lock_guard lock(peersLock_);
    pnetSink.Swap(pnetSink_);
    tankSink.Swap(tankSink_);
  }
  // A firing that took the sink before the unadvise may still be in it: wait for it.
  if (pnetSink) pnetSink->Detach();
  if (tankSink) tankSink->Detach();
}

HRESULT CVORND::PauseWorker() {
  Unadvise();
  const HRESULT hr = Pause();
  if (FAILED(hr)) Advise();
  return hr;
}

HRESULT CVORND::ResumeWorker() {
  const HRESULT hr = Resume();
  if (SUCCEEDED(hr)) Advise();
  return hr;
}

// ---- handlers -----------------------------------------------------------------------------

void CVORND::Queue(const VornMessage& message, std::uint32_t read) {
  queue_.Push(message, read);
  if (dataEventActive_.load()) dataEvent_.Set();
}

void CVORND::OnLimData(std::int32_t pnetId, std::int32_t status) {
  com::ComPtr<IPNetHost> host;
  {
    std::lock_guard lock(peersLock_);
    host = pnetHost_;
  }
  if (!host) return;
  std::uint32_t read = 0;
  const VornMessage m = ReadLimMessage(host.get(), pnetId, status, &read);
  Queue(m, read);
}

void CVORND::OnTankData(std::int32_t tankId, std::int32_t status) {
  com::ComPtr<ITankManager> tanks;
  {
    std::lock_guard lock(peersLock_);
    tanks = tankManager_;
  }
  constexpr std::uint32_t kTankDataBits = TANK_DATA_PRODUCT | TANK_DATA_WATER | TANK_DATA_NO_PROBE_DATA;
  if (!tanks || !(static_cast<std::uint32_t>(status) & kTankDataBits)) return;
  std::uint32_t read = 0;
  const VornMessage m = ReadTankMessage(tanks.get(), tankId, status, &read);
  Queue(m, read);
}

void CVORND::OnConfTank(std::int32_t tankId, std::int32_t status) {
  {
    std::lock_guard lock(peersLock_);
    if (!tankManager_) return;
  }
  debugMessage(kZoneEvents, "VORND::OnConfTank(%u, %x)", static_cast<unsigned>(tankId), static_cast<unsigned>(status));
  std::lock_guard lock(objectLock_);
  for (auto& [id, tank] : tanks_) tank->ResetCache();
}

// ---- events -------------------------------------------------------------------------------

void CVORND::Fire(DISPID dispid, std::int32_t id, std::int32_t value) {
  // The connection point copies its sinks under its lock and calls them outside it.
  events_->Fire(dispid, {com::Variant::I4(id), com::Variant::I4(value)});
}

void CVORND::FireOnChange(std::int32_t lineId, std::int32_t status) { Fire(DISPID_VORNEVENTS_ONCHANGE, lineId, status); }
void CVORND::FireOnTank(std::int32_t tankId, std::int32_t state) { Fire(DISPID_VORNEVENTS_ONTANK, tankId, state); }
void CVORND::FireOnSelect(std::int32_t lineId, std::int32_t state) { Fire(DISPID_VORNEVENTS_ONSELECT, lineId, state); }

void CVORND::SetDataEvent() {
  wakeRequested_.store(true);
  if (dataEventActive_.load()) dataEvent_.Set();
}

void CVORND::InhibitChanged(CVORNLine* line) {
  if (LineById(line->Id()).get() != line) return;  // a line the manager let go
  linesDirty_.store(true);
  if (dataEventActive_.load()) dataEvent_.Set();
}

// ---- the worker ---------------------------------------------------------------------------

int CVORND::OnStart() {
  logOpen("vornd", kLogOptions, LOG_FAC_VORN);
  dataEvent_.Reset();
  CEventThread::SetDataEvent(&dataEvent_);
  dataEventActive_.store(true);
  // An Inhibit that changed while the worker was stopped is newer than the file.
  if (linesDirty_.exchange(false))
    WriteLines();
  else
    ReadLines();
  SetWaitTimeout(kWorkerTimeoutMs);
  if (!queue_.Empty()) dataEvent_.Set();
  return 0;
}

void CVORND::OnData() {
  const bool wrote = linesDirty_.exchange(false);
  if (wrote) WriteLines();
  std::optional<VornMessage> m = queue_.Pop();
  const bool wake = wakeRequested_.exchange(false);
  if (!m) {
    if (wrote && !wake) return;  // woken only to write the lines file
    m = VornMessage::WakeUp();
  }
  for (const auto& [id, line] : lines_) line->OnData(*m);
  if (!queue_.Empty()) dataEvent_.Set();
}

void CVORND::OnTimeout() {
  for (const auto& [id, line] : lines_) line->OnTimeout();
}

void CVORND::OnExit() {
  SetWaitTimeout(INFINITE);
  dataEventActive_.store(false);
  CEventThread::SetDataEvent(nullptr);
  linesDirty_.store(false);
  WriteLines();
}

void CVORND::WriteLines() {
  std::vector<LineInhibit> records;
  {
    std::lock_guard lock(objectLock_);
    for (const auto& [id, line] : lines_)
      records.push_back({static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(line->InhibitValue())});
  }
  written_.store(WriteLinesFile(records));
}

void CVORND::ReadLines() {
  std::vector<LineInhibit> records;
  ReadLinesFile(&records);
  for (const LineInhibit& r : records) {
    if (r.lineId == 0 || r.lineId > static_cast<std::uint32_t>(INT32_MAX)) continue;
    if (auto line = LineById(static_cast<std::int32_t>(r.lineId))) line->RestoreInhibit(r.inhibit != 0);
  }
  written_.store(false);
}

}  // namespace zem::vorn
