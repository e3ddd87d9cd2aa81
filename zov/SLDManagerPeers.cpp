// CSLDManager: the peers of CMD_START and the five sinks.
#include "common/CreatePeer.h"
#include "zov/SLDManager.h"

namespace zem::zov {
namespace {

// The pump line control is created as IUnknown, put into its running state and then asked
// for IVORND.
com::ComPtr<IVORND> CreatePumpLineControl() {
  com::ComPtr<IUnknown> unknown;
  if (FAILED(CreatePeer(kVorndProgId, &unknown)) || !unknown) return nullptr;
  com::ComPtr<IVORND> vornd;
  IVORND::Describe();  // a proxy from another process takes the typed form
  if (FAILED(unknown->QueryInterface(IVORND::kIid, vornd.put_void()))) return nullptr;
  return vornd;
}

}  // namespace

// A peer that cannot be created stays absent without a message: what depends on it does
// not run.
void CSLDManager::CreateStartPeers() {
  com::ComPtr<ITankManager> tanks;
  com::ComPtr<ISalesManager> sales;
  CreatePeer(kTankManagerProgId, &tanks);
  CreatePeer(kSalesManagerProgId, &sales);
  com::ComPtr<IVORND> vornd = CreatePumpLineControl();
  std::lock_guard lock(*lock_);
  tankManager_ = tanks;
  salesManager_ = sales;
  vornd_ = vornd;
}

void CSLDManager::ReleaseStartPeers() {
  com::ComPtr<ITankManager> tanks;
  com::ComPtr<ISalesManager> sales;
  com::ComPtr<IVORND> vornd;
  {
    std::lock_guard lock(*lock_);
    tanks.Swap(tankManager_);
    sales.Swap(salesManager_);
    vornd.Swap(vornd_);
  }
}

// Tank manager, engine, sales manager, event manager, pump line control; a connection that
// fails is passed over. The handlers join with the event intake.
void CSLDManager::AdviseSinks() {
  std::lock_guard lock(*lock_);
  if (tankManager_ && !tankLink_.Advised()) {
    tankSink_ = com::MakeObject<EventSink<_ITankManagerEvents>>();
    tankLink_.Advise(tankManager_.get(), tankSink_->Identity(), tankSink_->Events());
  }
  if (engine_ && !engineLink_.Advised()) {
    engineSink_ = com::MakeObject<EventSink<LEAKSTATLib::_IAlgorithmEvents>>();
    engineLink_.Advise(engine_.get(), engineSink_->Identity(), engineSink_->Events());
  }
  if (salesManager_ && !salesLink_.Advised()) {
    salesSink_ = com::MakeObject<EventSink<_ISalesManagerEvents>>();
    salesLink_.Advise(salesManager_.get(), salesSink_->Identity(), salesSink_->Events());
  }
  if (eventManager_ && !eventLink_.Advised()) {
    eventSink_ = com::MakeObject<EventSink<_IEventManagerEvents>>();
    eventLink_.Advise(eventManager_.get(), eventSink_->Identity(), eventSink_->Events());
  }
  if (vornd_ && !vornLink_.Advised()) {
    vornSink_ = com::MakeObject<EventSink<_IVORNDEvents>>();
    vornLink_.Advise(vornd_.get(), vornSink_->Identity(), vornSink_->Events());
  }
}

// Pump line control, event manager, sales manager, tank manager, engine; then the queued
// records are dropped. Handlers under way finish before their sink's Detach returns.
void CSLDManager::UnadviseSinks() {
  vornLink_.Unadvise();
  eventLink_.Unadvise();
  salesLink_.Unadvise();
  tankLink_.Unadvise();
  engineLink_.Unadvise();
  com::ComPtr<EventSink<_IVORNDEvents>> vorn;
  com::ComPtr<EventSink<_IEventManagerEvents>> events;
  com::ComPtr<EventSink<_ISalesManagerEvents>> sales;
  com::ComPtr<EventSink<_ITankManagerEvents>> tanks;
  com::ComPtr<EventSink<LEAKSTATLib::_IAlgorithmEvents>> engine;
  {
    std::lock_guard lock(*lock_);
    vorn.Swap(vornSink_);
    events.Swap(eventSink_);
    sales.Swap(salesSink_);
    tanks.Swap(tankSink_);
    engine.Swap(engineSink_);
  }
  if (vorn) vorn->Detach();
  if (events) events->Detach();
  if (sales) sales->Detach();
  if (tanks) tanks->Detach();
  if (engine) engine->Detach();
  queue_.Clear();
}

bool CSLDManager::HasPeer(Peer which) {
  std::lock_guard lock(*lock_);
  switch (which) {
    case Peer::kEventManager: return static_cast<bool>(eventManager_);
    case Peer::kTankManager: return static_cast<bool>(tankManager_);
    case Peer::kEngine: return static_cast<bool>(engine_);
    case Peer::kSalesManager: return static_cast<bool>(salesManager_);
    case Peer::kPumpLineControl: return static_cast<bool>(vornd_);
  }
  return false;
}

}  // namespace zem::zov
