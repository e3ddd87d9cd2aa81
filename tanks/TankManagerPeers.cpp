// CTankManager and its peers: CMD_START and CMD_STOP, the sink connections, the sinks
// themselves and the line activity asked at CMD_INIT.
#include <cstdio>

#include "common/ComErrorHook.h"
#include "common/LookupInterfaceIid.h"
#include "common/interfaces/EventManager.h"
#include "common/interfaces/LldUnit.h"
#include "common/interfaces/Pnethub.h"
#include "common/interfaces/SalesUnit.h"
#include "common/interfaces/SiteUnit.h"
#include "platform/com/Activation.h"
#include "platform/log/Log.h"
#include "tanks/PeerCalls.h"
#include "tanks/TankLogTag.h"
#include "tanks/TankManager.h"

namespace zem::tanks {

namespace {
// The event that ends a leak test report, the only alarm change the tanks follow.
constexpr std::int32_t kLeakTestReportType = 24;
constexpr std::int32_t kSourceTank = 1;
}  // namespace

// ---- CMD_START / CMD_STOP ----------------------------------------------------------------

HRESULT CTankManager::StartModule() {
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
  DisconnectPeers();
  worker_.Stop(INFINITE);
  ReleasePeers();
  queue_.Clear();
  calculatedDataSaved_ = 0;
  SaveTanksCalculatedData(0);
  state_ = kStateInitialised;
  return S_OK;
}

void CTankManager::ConnectPeers() {
  if (!ConnectPeer(kPNetHost, kPNetHostProgId, _IPNetHostEvents::kIid))
    logMessage(LOG_PRI_INFO, "TNKU: CTankManager::Start - can't open PNetHost");
  // The sales and line leak event interfaces are found by name in the peer's type library.
  CLSID clsid;
  IID events = IID_NULL;
  LookupInterfaceIid(kSalesManagerProgId, kSalesManagerEventsName, &clsid, &events);
  ConnectPeer(kSales, kSalesManagerProgId, events);
  {
    // The worker runs already and reads both under the tank-list lock.
    TankListLock lock(*this);
    if (peers_[kPNetHost].object) peers_[kPNetHost].object.As(&pnetHost_);
    if (peers_[kSales].object) peers_[kSales].object.As(&salesManager_);
  }
  if (ConnectPeer(kSite, kSiteProgId, _ISiteEvents::kIid)) {
    ReadSiteState();
  } else {
    siteStateFlag_ = 1;
    logMessage(LOG_PRI_INFO, "TNKU: CTankManager::Start - can't open Site");
  }
  ConnectPeer(kEventManager, kEventManagerProgId, _IEventManagerEvents::kIid);
  events = IID_NULL;
  LookupInterfaceIid(kLldManagerProgId, kLldManagerEventsName, &clsid, &events);
  ConnectPeer(kLld, kLldManagerProgId, events);
}

// True when the peer was created (its sink may still have failed to connect).
bool CTankManager::ConnectPeer(PeerIndex index, const char* progId, const IID& events) {
  Peer& peer = peers_[index];
  com::ComPtr<IUnknown> object;
  if (FAILED(CreatePeer(progId, CLSCTX_SERVER, object.put()))) return false;
  peer.object = object;
  peer.events = events;
  peer.sink = com::MakeObject<CPeerSink>(
      [this, index](DISPID dispid, const std::vector<std::int32_t>& args) { return RouteEvent(index, dispid, args); });
  DWORD cookie = kNoCookie;
  if (events != IID_NULL && SUCCEEDED(com::AdviseSink(object.get(), peer.sink->Identity(), events, &cookie)))
    peer.cookie = cookie;
  return true;
}

void CTankManager::ReadSiteState() {
  // A failed call leaves the site open.
  siteStateFlag_ = 1;
  com::ComPtr<IDispatch> site;
  HRESULT hr = peers_[kSite].object.As(&site);
  const com::InterfaceInfo* info = SUCCEEDED(hr) ? DispatchDescription(site.get()) : nullptr;
  if (!info || info->members.size() <= kSiteStateMethodIndex) {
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

void CTankManager::DisconnectPeers() {
  for (Peer& peer : peers_) {
    if (peer.cookie != kNoCookie && peer.object) com::UnadviseSink(peer.object.get(), peer.events, peer.cookie);
    peer.cookie = kNoCookie;
  }
}

void CTankManager::ReleasePeers() {
  pnetHost_ = nullptr;
  salesManager_ = nullptr;
  for (Peer& peer : peers_) {
    com::ComPtr<IUnknown> object;
    object.Swap(peer.object);  // cleared before it is released
    peer.sink = nullptr;
    object = nullptr;
  }
}

// ---- CMD_INIT: the line activity ---------------------------------------------------------

void CTankManager::InitLldActivity() {
  com::ComPtr<IDispatch> lld;
  CoCreateInstance(CLSID_LldManager, nullptr, CLSCTX_SERVER, IID_IDispatch, lld.put_void());
  bool failed = false;
  for (const auto& tank : tanks_) {
    tank->ClearLldActivity();
    if (!lld || failed) continue;
    std::int32_t active = 0;
    const HRESULT hr = InvokeForInt(lld.get(), DISPID_LLDMANAGER_ISTANKACTIVE, {tank->Id()}, &active);
    if (FAILED(hr)) {
      ComErrorHook(kTankLogTag, hr);
      failed = true;
    } else if (active != 0) {
      tank->SetLldActivity(true);
    }
  }
}

// ---- the sinks ---------------------------------------------------------------------------

HRESULT CTankManager::RouteEvent(PeerIndex index, DISPID dispid, const std::vector<std::int32_t>& a) {
  auto arg = [&a](std::size_t i) { return i < a.size() ? a[i] : 0; };
  auto word = [&](std::size_t i) { return static_cast<std::uint32_t>(arg(i)); };
  switch (index) {
    case kPNetHost:
      if (dispid == DISPID_PNET_ONDATAPROBE) return onDataProbe(word(0), word(1));
      if (dispid == DISPID_PNET_ONDATADENSITY) return onDataDensity(word(0), word(1));
      return S_OK;
    case kSales:
      if (dispid == DISPID_SALESEVENTS_NEWDATA) return onSalesData(arg(0));
      if (dispid == DISPID_SALESEVENTS_NEWSTATUS) return onSalesStatus(arg(0));
      return S_OK;
    case kSite:
      return dispid == DISPID_SITEEVENTS_STATE ? onSiteState(arg(0)) : S_OK;
    case kEventManager:
      return dispid == DISPID_EVENTS_CHANGE ? onAlarmChange(arg(0), arg(1), arg(2), arg(3), arg(4)) : S_OK;
    case kLld:
      return dispid == DISPID_LLDEVENTS_TANKACTIVITY ? onLLDActivityState(arg(0), arg(1)) : S_OK;
    default:
      return S_OK;
  }
}

template <class Match>
com::ComPtr<CTank> CTankManager::SinkTank(Match&& match) const {
  const auto view = sinkView_.load();
  if (!view) return nullptr;
  for (const auto& tank : *view)
    if (match(*tank)) return tank;
  return nullptr;
}

HRESULT CTankManager::onDataProbe(std::uint32_t pnetId, std::uint32_t status) {
  auto tank = SinkTank([pnetId](const CTank& t) { return t.ProbeAddress() == pnetId; });
  if (!tank) return E_FAIL;
  tank->SetPendingFlags(status);
  wake_.Set();
  return S_OK;
}

HRESULT CTankManager::onDataDensity(std::uint32_t pnetId, std::uint32_t status) {
  int slot = -1;
  auto tank = SinkTank([&](const CTank& t) { return (slot = t.MeterSlotOf(pnetId)) >= 0; });
  if (!tank) return E_FAIL;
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
  PushEvent(TankManagerEvent::LldActivity(tankId, state), "onLLDActivityState");
  return S_OK;
}

void CTankManager::PushEvent(const TankManagerEvent& event, const char* what) {
  const CTankEventQueue::PushResult pushed = queue_.Push(event);
  if (pushed.atBound) logMessage(LOG_PRI_NOTICE, "%s queue size exceeded %d", what, static_cast<int>(pushed.count));
  wake_.Set();
}

}  // namespace zem::tanks
