/*
 * Drives a linked list of channels, each with one protocol engine, through the host's module
 * commands. CMD_INIT fetches the tank and sensor managers and loads the service rows, CMD_START
 * connects the event sinks and activates the channels, and CMD_STOP and CMD_FINI undo these in
 * turn. A manager's event with status 0 leads to Reload, which stops the gateway, renews the list
 * and starts it again if it was running. The list and the state are guarded by lock_.
 */
#include "protocols/posgate/Pos.h"

#include "common/ModuleVersion.h"
#include "common/interfaces/InterfaceManager.h"
#include "platform/com/Activation.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/log/Log.h"

namespace zem::posgate {

namespace {

constexpr const char* kBuildText = "2016.01.12";

// The running module by ProgID from the host, as the interface T.
template <class T>
HRESULT GetModule(IInterfaceManager* manager, const char* progId, zem::com::ComPtr<T>* out) {
  zem::com::ComPtr<IDispatch> module;
  HRESULT hr = manager->GetInterfaceVB(zem::com::Bstr(progId), module.put());
  if (FAILED(hr)) return hr;
  // The host can report success and still hand out no module, which counts as a failure here.
  if (!module) return E_NOINTERFACE;
  return module.As(out);
}

}  // namespace

CPOS::CPOS() {
  zem::ModuleVersion version(ZEM_THIS_MODULE);
  const char* fileVersion = SUCCEEDED(version.Load()) ? version.QueryValue(3) : "";
  logMessage(LOG_PRI_INFO, "pos: version %s - %s", fileVersion ? fileVersion : "", kBuildText);
  // Captures a bare this, so both sinks have to be detached before the object goes away.
  auto reloadOnNewConfiguration = [this](std::int32_t, std::int32_t status) {
    if (status == 0) Reload();
  };
  tankSink_ = zem::com::MakeObject<EventSink<_ITankManagerEvents>>();
  tankSink_->On<&_ITankManagerEvents::NewConfiguration>(reloadOnNewConfiguration);
  sensorSink_ = zem::com::MakeObject<EventSink<_ISensorManagerEvents>>();
  sensorSink_->On<&_ISensorManagerEvents::NewConfiguration>(reloadOnNewConfiguration);
}

CPOS::~CPOS() {
  // A reload under way on a manager's firing thread ends before the teardown.
  tankSink_->Detach();
  sensorSink_->Detach();
  // Taken after the Detach calls: a reload under way needs this lock to finish, so waiting for it
  // with the lock held would deadlock.
  std::lock_guard guard(lock_);
  DisconnectSinks();
  RemoveAllChannels();
  tankManager_ = nullptr;
  sensorManager_ = nullptr;
  CoDisconnectObject(static_cast<IPOS*>(this), 0);
}

HRESULT CPOS::InterfaceSupportsErrorInfo(REFIID riid) { return riid == IPOS::kIid ? S_OK : S_FALSE; }

// ---- Module commands ---------------------------------------------------------------------

HRESULT CPOS::Start(std::int32_t nCmd) {
  std::lock_guard guard(lock_);
  // CMD_INIT may be repeated while initialised, but not while running.
  if (nCmd == CMD_INIT) return state_ == kStateRunning ? POS_E_WRONG_STATE : Initialise();
  if (nCmd == CMD_START) return state_ == kStateInitialised ? Activate() : POS_E_WRONG_STATE;
  return POS_E_WRONG_STATE;
}

HRESULT CPOS::Stop(std::int32_t nCmd) {
  std::lock_guard guard(lock_);
  if (nCmd == CMD_STOP) return state_ == kStateRunning ? Deactivate() : POS_E_WRONG_STATE;
  if (nCmd == CMD_FINI) return state_ == kStateRunning ? POS_E_WRONG_STATE : Finish();
  return POS_E_WRONG_STATE;
}

HRESULT CPOS::Reload() {
  std::lock_guard guard(lock_);
  logMessage(LOG_PRI_INFO, "pos: reload");
  const std::int32_t was = state_;
  // The result is ignored: a gateway that is not running answers POS_E_WRONG_STATE and nothing has
  // changed.
  Stop(CMD_STOP);
  // Mark and sweep: every channel is marked, and those still marked once the rows have been read
  // are removed, even if the reading failed.
  MarkAllStale();
  const HRESULT hr = LoadConfiguration();
  RemoveStaleChannels();
  // Stop has left the state at initialised, which CMD_START requires. If the load did not return
  // S_OK, a gateway that was running stays stopped.
  if (hr == S_OK && was == kStateRunning) return Start(CMD_START);
  return hr;
}

HRESULT CPOS::Initialise() {
  zem::com::ComPtr<IInterfaceManager> host;
  HRESULT hr = CoCreateInstance(CLSID_InterfaceManager, nullptr, CLSCTX_ALL, IInterfaceManager::kIid,
                                host.put_void());
  if (hr == S_OK && !host) hr = E_POINTER;
  if (FAILED(hr)) {
    logMessage(LOG_PRI_WARNING, "pos: can not open InterfaceManager. error %X", static_cast<unsigned>(hr));
    return hr;
  }
  hr = GetModule(host.get(), kTankManagerProgId, &tankManager_);
  if (FAILED(hr)) {
    logMessage(LOG_PRI_ERR, "pos: Tank interface error %x", static_cast<unsigned>(hr));
    return hr;
  }
  hr = GetModule(host.get(), kSensorManagerProgId, &sensorManager_);
  if (FAILED(hr)) {
    logMessage(LOG_PRI_ERR, "pos: Sensor interface error %x", static_cast<unsigned>(hr));
    return hr;
  }
  hr = LoadConfiguration();
  if (hr == S_OK) state_ = kStateInitialised;
  return hr;
}

HRESULT CPOS::Activate() {
  // An event that arrives during activation waits in Reload for lock_, which the caller holds.
  ConnectSinks();
  // One failing channel does not hold up the rest: with results S_OK, E_FAIL, S_OK all three are
  // tried, E_FAIL is returned and the state still becomes running, so CMD_STOP can reach the
  // channels that did start.
  HRESULT first = S_OK;
  for (CPosChannel* channel = first_; channel; channel = channel->next) {
    const HRESULT hr = channel->Activate();
    if (hr != S_OK && first == S_OK) first = hr;
  }
  state_ = kStateRunning;
  return first;
}

HRESULT CPOS::Deactivate() {
  DisconnectSinks();
  HRESULT first = S_OK;
  for (CPosChannel* channel = first_; channel; channel = channel->next) {
    const HRESULT hr = channel->Deactivate();
    if (hr != S_OK && first == S_OK) first = hr;
  }
  state_ = kStateInitialised;
  return first;
}

HRESULT CPOS::Finish() {
  RemoveAllChannels();
  sensorManager_ = nullptr;
  tankManager_ = nullptr;
  state_ = kStateIdle;
  return S_OK;
}

// A failed connection is ignored: the gateway then follows no reload of that manager.
void CPOS::ConnectSinks() {
  // A cookie other than kNoCookie means connected, so a repeated call does not advise the same
  // sink twice.
  DWORD cookie = kNoCookie;
  if (tankManager_ && tankCookie_ == kNoCookie &&
      SUCCEEDED(zem::com::AdviseSink(tankManager_.get(), tankSink_->Identity(), tankSink_->Events(), &cookie)))
    tankCookie_ = cookie;
  cookie = kNoCookie;
  if (sensorManager_ && sensorCookie_ == kNoCookie &&
      SUCCEEDED(zem::com::AdviseSink(sensorManager_.get(), sensorSink_->Identity(), sensorSink_->Events(), &cookie)))
    sensorCookie_ = cookie;
}

void CPOS::DisconnectSinks() {
  if (tankManager_ && tankCookie_ != kNoCookie)
    zem::com::UnadviseSink(tankManager_.get(), _ITankManagerEvents::kIid, tankCookie_);
  tankCookie_ = kNoCookie;
  if (sensorManager_ && sensorCookie_ != kNoCookie)
    zem::com::UnadviseSink(sensorManager_.get(), _ISensorManagerEvents::kIid, sensorCookie_);
  sensorCookie_ = kNoCookie;
}

// ---- The channel list --------------------------------------------------------------------

CPosChannel* CPOS::FindChannel(const std::string& iface, const std::string& proto) const {
  // Compares exact text with the names the channel stored, which LoadEngine cuts to kMaxIfaceChars
  // and kMaxProtoChars.
  for (CPosChannel* channel = first_; channel; channel = channel->next)
    if (channel->Iface() == iface && channel->Proto() == proto) return channel;
  return nullptr;
}

void CPOS::AddChannel(const std::string& proto, const PosEngineConfig& record) {
  auto* channel = new CPosChannel(this, row_);
  // A channel joins the list once its engine has loaded, so the list holds no half-built entries.
  // It goes to the tail, and activation follows that order.
  if (channel->LoadEngine(proto, record) != S_OK) {
    delete channel;
    return;
  }
  channel->prev = last_;
  if (last_)
    last_->next = channel;
  else
    first_ = channel;
  last_ = channel;
  ++count_;
}

void CPOS::RemoveChannel(CPosChannel* channel) {
  bool listed = false;
  // A channel outside the list is not unlinked, which would overwrite first_ and last_; it is just
  // logged and deleted.
  for (CPosChannel* c = first_; c; c = c->next) listed = listed || c == channel;
  if (listed) {
    (channel->prev ? channel->prev->next : first_) = channel->next;
    (channel->next ? channel->next->prev : last_) = channel->prev;
    channel->prev = channel->next = nullptr;
    --count_;
  }
  logMessage(LOG_PRI_INFO, "pos: unregister POS%d [%s]", channel->Index(), channel->Proto().c_str());
  delete channel;
}

void CPOS::MarkAllStale() {
  for (CPosChannel* channel = first_; channel; channel = channel->next) channel->MarkStale();
}

void CPOS::RemoveStaleChannels() {
  for (CPosChannel* channel = first_; channel;) {
    // Read before the removal, which deletes the channel and its next pointer with it.
    CPosChannel* next = channel->next;
    if (channel->Stale()) RemoveChannel(channel);
    channel = next;
  }
}

void CPOS::RemoveAllChannels() {
  while (first_) RemoveChannel(first_);
}

}  // namespace zem::posgate
