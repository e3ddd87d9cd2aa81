// CTankManager and its peers: CMD_START and CMD_STOP, the sink connections, the sinks
// themselves and the line activity asked at CMD_INIT.
#include <cstdio>

#include "common/ComErrorHook.h"
#include "common/CreatePeer.h"
#include "common/EventSink.h"
#include "common/LookupInterfaceIid.h"
#include "common/interfaces/EventManager.h"
#include "common/interfaces/LldUnit.h"
#include "common/interfaces/Pnethub.h"
#include "common/interfaces/SalesUnit.h"
#include "common/interfaces/SiteUnit.h"
#include "platform/log/Log.h"
#include "tanks/PeerCalls.h"
#include "tanks/TankLogTag.h"
#include "tanks/TankManager.h"

namespace zem::tanks {

namespace {
// The event that ends a leak test report, the only alarm change the tanks follow.
constexpr std::int32_t kLeakTestReportType = 24;
// onAlarmChange compares this with the source type; an event from another source is dropped there
// even when its type matches.
constexpr std::int32_t kSourceTank = 1;

// The probe network's addresses and status words are 32-bit patterns.
std::uint32_t Word(std::int32_t value) { return static_cast<std::uint32_t>(value); }

// The IID that the peer's type library gives the event interface of that name; IID_NULL
// when it is not found (the peer is then used without its events).
IID EventsByName(const char* progId, const char* name) {
  // The lookup fills a CLSID too, but it goes unused here, because ConnectPeer creates the peer
  // from its ProgID.
  CLSID clsid;
  IID events = IID_NULL;
  LookupInterfaceIid(progId, name, &clsid, &events);
  return events;
}
}  // namespace

// ---- CMD_START / CMD_STOP ----------------------------------------------------------------

HRESULT CTankManager::StartModule() {
  // The worker runs before the peers connect, so an event that arrives while the later peers are
  // still being connected already has a thread to handle it. A peer that can't be reached doesn't
  // fail the start.
  worker_.Start();
  ConnectPeers();
  logMessage(LOG_PRI_INFO, "TNKU: CTankManager::Start thread id:0x%lx", worker_.ThreadId());
  state_ = kStateStarted;
  SaveTanksCalculatedData(1);
  TankListLock lock(*this);  // the worker's period check reads it
  periodCheck_.Start(kPeriodCheckMs);
  return S_OK;
}

HRESULT CTankManager::StopModule() {
  // The order matters: the sinks are cut off first so that the connected peers bring no new work,
  // then the worker is stopped with no time limit, and only then are the peer pointers it reads
  // released. Clearing the queue last also drops events that came in before the disconnect and
  // were not handled.
  DisconnectPeers();
  worker_.Stop(INFINITE);
  ReleasePeers();
  queue_.Clear();
  calculatedDataSaved_ = 0;
  SaveTanksCalculatedData(0);
  state_ = kStateInitialised;
  return S_OK;
}

// Each block builds a sink, binds its handlers and gives it to ConnectPeer, which keeps it in the
// peer's slot. The handlers capture a plain this pointer, so the manager has to outlive the
// connections; DisconnectPeers ends them.
void CTankManager::ConnectPeers() {
  auto pnet = com::MakeObject<EventSink<_IPNetHostEvents>>();
  pnet->On<&_IPNetHostEvents::onDataProbe>(
          [this](std::int32_t pnetId, std::int32_t status) { return onDataProbe(Word(pnetId), Word(status)); })
      .On<&_IPNetHostEvents::onDataDensity>(
          [this](std::int32_t pnetId, std::int32_t status) { return onDataDensity(Word(pnetId), Word(status)); });
  if (!ConnectPeer(kPNetHost, kPNetHostProgId, pnet->Identity(), pnet->Events()))
    logMessage(LOG_PRI_INFO, "TNKU: CTankManager::Start - can't open PNetHost");

  // The sales and line leak event interfaces are found by name in the peer's type library.
  auto sales =
      com::MakeObject<EventSink<_ISalesManagerEvents>>(EventsByName(kSalesManagerProgId, kSalesManagerEventsName));
  sales->On<&_ISalesManagerEvents::NewData>([this](std::int32_t tankId, auto&&...) { return onSalesData(tankId); })
      .On<&_ISalesManagerEvents::NewStatus>(
          [this](std::int32_t tankId, std::int32_t) { return onSalesStatus(tankId); });
  // The result is not needed: without the peer its slot has no object, and the check below leaves
  // salesManager_ alone.
  ConnectPeer(kSales, kSalesManagerProgId, sales->Identity(), sales->Events());
  {
    // The worker runs already and reads both under the tank-list lock.
    TankListLock lock(*this);
    if (peers_[kPNetHost].object) peers_[kPNetHost].object.As(&pnetHost_);
    if (peers_[kSales].object) peers_[kSales].object.As(&salesManager_);
  }

  auto site = com::MakeObject<EventSink<_ISiteEvents>>();
  site->On<&_ISiteEvents::SiteState>([this](std::int32_t open) { return onSiteState(open); });
  if (ConnectPeer(kSite, kSiteProgId, site->Identity(), site->Events())) {
    // Read after the sink is connected, so that a change following the connection arrives through
    // onSiteState.
    ReadSiteState();
  } else {
    // Without a Site peer the site counts as open.
    siteStateFlag_ = 1;
    logMessage(LOG_PRI_INFO, "TNKU: CTankManager::Start - can't open Site");
  }

  auto alarms = com::MakeObject<EventSink<_IEventManagerEvents>>();
  alarms->On<&_IEventManagerEvents::Change>(
      [this](std::int32_t type, std::int32_t sourceType, std::int32_t sourceId, std::int32_t channel,
             std::int32_t state) { return onAlarmChange(type, sourceType, sourceId, channel, state); });
  ConnectPeer(kEventManager, kEventManagerProgId, alarms->Identity(), alarms->Events());

  auto lld =
      com::MakeObject<EventSink<_ILldManagerEvents>>(EventsByName(kLldManagerProgId, kLldManagerEventsName));
  lld->On<&_ILldManagerEvents::TankActivity>(
      [this](std::int32_t tankId, std::int32_t state) { return onLLDActivityState(tankId, state); });
  ConnectPeer(kLld, kLldManagerProgId, lld->Identity(), lld->Events());
}

// True when the peer was created (its sink may still have failed to connect).
bool CTankManager::ConnectPeer(PeerIndex index, const char* progId, IUnknown* sink, const IID& events) {
  Peer& peer = peers_[index];
  com::ComPtr<IUnknown> object;
  // Leaves before the slot is touched, so a failed creation changes nothing in peers_.
  if (FAILED(CreatePeer(progId, &object))) return false;
  peer.object = object;
  peer.events = events;
  peer.sink = sink;
  // The slot gets a cookie only from a successful advise. With IID_NULL or a failed advise it has
  // none from here, and the object can still be called.
  DWORD cookie = kNoCookie;
  if (events != IID_NULL && SUCCEEDED(com::AdviseSink(object.get(), sink, events, &cookie))) peer.cookie = cookie;
  return true;
}

// Finds the method by its position in the peer's type description, takes the dispatch id from
// there and invokes it. The flag is set to open first, and each early return keeps that value.
void CTankManager::ReadSiteState() {
  // A failed call leaves the site open.
  siteStateFlag_ = 1;
  com::ComPtr<IDispatch> site;
  HRESULT hr = peers_[kSite].object.As(&site);
  const com::InterfaceInfo* info = SUCCEEDED(hr) ? DispatchDescription(site.get()) : nullptr;
  // The size must be greater than the index, or the element access below would run past the end of
  // the member list.
  if (!info || info->members.size() <= kSiteStateMethodIndex) {
    // When the interface was obtained but its description is absent or too short, hr still says
    // success, so E_NOTIMPL is reported instead.
    ComErrorHook(kTankLogTag, SUCCEEDED(hr) ? E_NOTIMPL : hr);
    return;
  }
  std::int32_t open = 1;
  hr = InvokeForInt(site.get(), info->members[kSiteStateMethodIndex].dispid, {}, &open);
  if (FAILED(hr)) {
    ComErrorHook(kTankLogTag, hr);
    return;
  }
  siteStateFlag_ = open != 0 ? 1 : 0;
}

// Only the event connections end here. The objects stay, since the worker may still be calling
// them until StopModule has stopped it. Resetting the cookie makes a second call do nothing.
void CTankManager::DisconnectPeers() {
  for (Peer& peer : peers_) {
    if (peer.cookie != kNoCookie && peer.object) com::UnadviseSink(peer.object.get(), peer.events, peer.cookie);
    peer.cookie = kNoCookie;
  }
}

void CTankManager::ReleasePeers() {
  // The typed pointers go first; they are further references to objects also held in peers_.
  pnetHost_ = nullptr;
  salesManager_ = nullptr;
  for (Peer& peer : peers_) {
    // If the release runs code that comes back to the manager, it finds the slot already empty.
    com::ComPtr<IUnknown> object;
    object.Swap(peer.object);  // cleared before it is released
    peer.sink = nullptr;
    object = nullptr;
  }
}

// ---- CMD_INIT: the line activity ---------------------------------------------------------

void CTankManager::InitLldActivity() {
  // A separate object for this one round of questions, not the one in peers_; it is released when
  // the method returns.
  com::ComPtr<IDispatch> lld;
  CreatePeer(CLSID_LldManager, &lld);
  bool failed = false;
  for (const auto& tank : tanks_) {
    // Done for every tank, also after a failure, so no activity from before survives.
    tank->ClearLldActivity();
    if (!lld || failed) continue;
    std::int32_t active = 0;
    const HRESULT hr = InvokeForInt(lld.get(), DISPID_LLDMANAGER_ISTANKACTIVE, {tank->Id()}, &active);
    if (FAILED(hr)) {
      ComErrorHook(kTankLogTag, hr);
      // One failure ends the asking, so the error is reported once. If the third of five tanks
      // fails, the first two keep their answers and the last two are only cleared.
      failed = true;
    } else if (active != 0) {
      tank->SetLldActivity(true);
    }
  }
}

// ---- the sinks ---------------------------------------------------------------------------

template <class Match>
com::ComPtr<CTank> CTankManager::SinkTank(Match&& match) const {
  // The view is loaded once, so the whole search runs over one list, without the tank-list lock.
  // The result holds its own reference to the tank.
  const auto view = sinkView_.load();
  if (!view) return nullptr;
  for (const auto& tank : *view)
    if (match(*tank)) return tank;
  return nullptr;
}

HRESULT CTankManager::onDataProbe(std::uint32_t pnetId, std::uint32_t status) {
  auto tank = SinkTank([pnetId](const CTank& t) { return t.ProbeAddress() == pnetId; });
  if (!tank) return E_FAIL;
  // The status word itself becomes the pending flags. They are set before the wake-up, so that the
  // woken worker finds them.
  tank->SetPendingFlags(status);
  wake_.Set();
  return S_OK;
}

HRESULT CTankManager::onDataDensity(std::uint32_t pnetId, std::uint32_t status) {
  int slot = -1;
  // The predicate also writes slot. The search stops at the first match, so slot then belongs to
  // the tank returned.
  auto tank = SinkTank([&](const CTank& t) { return (slot = t.DensitySlotOf(pnetId)) >= 0; });
  if (!tank) return E_FAIL;
  // Only bit 0 or bit 31 makes work for the worker: a status of 0x2 returns S_OK with nothing
  // pending, while an unknown meter has already failed above.
  if ((status & (0x1u | 0x80000000u)) == 0) return S_OK;
  tank->SetPendingFlags(slot == kReferenceMeterSlot ? TANK_DATA_REFERENCE_DENSITY : TANK_DATA_DENSITY);
  wake_.Set();
  return S_OK;
}

HRESULT CTankManager::onSalesData(std::int32_t tankId) {
  auto tank = SinkTank([tankId](const CTank& t) { return t.Id() == tankId; });
  if (!tank) return E_FAIL;
  tank->SetPendingFlags(TANK_DATA_SALES_DATA);
  wake_.Set();
  return S_OK;
}

HRESULT CTankManager::onSalesStatus(std::int32_t tankId) {
  auto tank = SinkTank([tankId](const CTank& t) { return t.Id() == tankId; });
  if (!tank) return E_FAIL;
  tank->SetPendingFlags(TANK_DATA_SALES_STATUS);
  wake_.Set();
  return S_OK;
}

HRESULT CTankManager::onSiteState(std::int32_t open) {
  // Takes effect at once, without queue or wake-up; non-zero values become 1, as in ReadSiteState.
  siteStateFlag_ = open != 0 ? 1 : 0;
  return S_OK;
}

HRESULT CTankManager::onAlarmChange(std::int32_t type, std::int32_t sourceType, std::int32_t sourceId,
                                    std::int32_t channel, std::int32_t state) {
  if (type != kLeakTestReportType || sourceType != kSourceTank || state != EVENT_STATE_ENDED) return S_OK;
  PushEvent(TankManagerEvent::AlarmChange(type, sourceType, sourceId, channel, state), "onAlarmChange");
  return S_OK;
}

HRESULT CTankManager::onLLDActivityState(std::int32_t tankId, std::int32_t state) {
  // The tank id is not looked up here, so an event for an unknown tank is queued as well.
  PushEvent(TankManagerEvent::LldActivity(tankId, state), "onLLDActivityState");
  return S_OK;
}

void CTankManager::PushEvent(const TankManagerEvent& event, const char* what) {
  const CTankEventQueue::PushResult pushed = queue_.Push(event);
  // Reaching the bound only adds a notice; the worker is woken either way.
  if (pushed.atBound) logMessage(LOG_PRI_NOTICE, "%s queue size exceeded %d", what, static_cast<int>(pushed.count));
  wake_.Set();
}

}  // namespace zem::tanks
