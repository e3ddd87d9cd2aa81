/*
 * Runs one engine from its creation to its last Release and answers the requests that reach it.
 * Init stores the settings; Activate opens the channel and the clients and starts the worker. From
 * then on OnData reads a request together with its table row and hands both to Dispatch, which
 * runs the row's handler or falls back to NoHandler. Handlers use the database and the managers,
 * so these must be open before the worker starts and stay open until it has stopped.
 */
#include "protocols/tls350/TlsEngine.h"

#include <new>
#include <string>
#include <typeinfo>

#include "common/ModuleVersion.h"
#include "common/interfaces/InterfaceManager.h"
#include "common/interfaces/LldUnit.h"
#include "platform/com/Activation.h"
#include "platform/log/Log.h"
#include "protocols/tls350/TlsCommandTable.h"
#include "protocols/tls350/TlsSettings.h"

namespace zem::protocols {
namespace {

using zem::com::ComPtr;

// One turn of the worker takes at most this many requests (answered or discarded); the
// channel gives the rest another turn, so a stop is seen between turns even while a
// client floods.
constexpr int kRequestsPerTurn = 64;

}  // namespace

// The engine is its own reply builder: builder_ points at this object's CTlsReplyBuilder base.
// When the module's version can not be loaded, the banner is still logged, with an empty version
// text.
CTlsEngine::CTlsEngine(const TlsEngineBuild& build) : CProtocolFrame(build.name), build_(build), builder_(this) {
  SetWaitTimeout(kTlsWorkerTimeoutMs);
  SetDefaultPort(build_.defaultPort);
  ModuleVersion version(ZEM_THIS_MODULE);
  const char* fileVersion = SUCCEEDED(version.Load()) ? version.QueryValue(3) : "";
  logWMessage(LOG_PRI_INFO, "%s: version %s - %s", build_.name, fileVersion, build_.buildText);
}

// The worker has to end first, while the object is still whole: OnData and OnTimeout are overrides
// of this class and use the channel and the clients that are let go below.
CTlsEngine::~CTlsEngine() {
  StopWorker();
  SetChannel(nullptr);
  Close(false);
  CloseClients();
}

HRESULT CreateTlsEngine(const TlsEngineBuild& build, IPOSEngine** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* engine = new (std::nothrow) CTlsEngine(build);
  if (!engine) return E_FAIL;
  engine->refs_.AddRef();
  *out = engine;
  return S_OK;
}

HRESULT CTlsEngine::Init(const PosEngineConfig* config) {
  if (!config) return E_POINTER;
  if (config->size < sizeof(PosEngineConfig)) return E_INVALIDARG;
  // From 0, the first request served after Init logs that communication is restored.
  commState_ = 0;
  units_ = UnitSet{};
  units_.Parse(config->units);
  SetSecurityCode(config->extras);
  SetDefaultPort(build_.defaultPort);
  return Open(config->index, config->iface, config->listen);
}

// Each Release stops the worker and closes the channel, even when references are left; only the
// deletion waits for count 0. The count is returned from a local because no member may be read
// after the deletion.
long CTlsEngine::Release(int stale) {
  // The worker ends before the reader loses its channel: it may be reading from it.
  StopWorker();
  SetChannel(nullptr);
  Close(stale != 0);
  const long left = static_cast<long>(refs_.Release(typeid(*this)));
  if (left == 0) delete this;
  return left;
}

// The clients are opened and the data event is set before the worker starts, since a request may
// be waiting already and its handler needs them at once.
HRESULT CTlsEngine::Activate() {
  HRESULT hr = Start();
  if (hr != S_OK) return hr;
  // Read at each activation, so a changed setting takes effect at the next Activate.
  restrictSetCommands_ = ReadTlsSettings().restrictSetCommands;
  hr = OpenClients();
  if (hr == S_OK) {
    SetChannel(Channel());
    zem::os::Event* data = Channel()->StartMonitor();
    hr = data ? S_OK : E_FAIL;
    if (hr == S_OK) {
      SetDataEvent(data);
      hr = StartWorker();
    }
  }
  if (hr != S_OK) {
    // No partial service: the listener goes too, so peers are refused, not left waiting.
    Stop();
    SetChannel(nullptr);
    CloseClients();
  }
  return hr;
}

HRESULT CTlsEngine::Deactivate() {
  // The frame stops the worker before it shuts the channel and its data event.
  const HRESULT hr = Stop();
  SetChannel(nullptr);
  CloseClients();
  return hr;
}

// A success code with a null pointer counts as E_NOINTERFACE in both steps, so after S_OK the
// caller has a usable pointer. Other success codes become S_OK, because OpenClients and Activate
// compare for exactly that value.
HRESULT CTlsEngine::OpenModule(IInterfaceManager* manager, const char* progId, const IID& iid, void** out,
                               const char* what) {
  ComPtr<IDispatch> dispatch;
  HRESULT hr = manager->GetInterfaceVB(zem::com::Bstr(progId), dispatch.put());
  if (SUCCEEDED(hr) && !dispatch) hr = E_NOINTERFACE;
  if (SUCCEEDED(hr)) hr = dispatch->QueryInterface(iid, out);
  if (SUCCEEDED(hr) && !*out) hr = E_NOINTERFACE;
  if (FAILED(hr)) logWMessage(LOG_PRI_WARNING, "%s: can not open %s error %X", build_.clientsPrefix, what,
                              static_cast<unsigned>(hr));
  return FAILED(hr) ? hr : S_OK;
}

// Stops at the first failure and may leave earlier clients connected; Activate then calls
// CloseClients. The interface manager serves only to find the three modules, and this reference to
// it ends on return.
HRESULT CTlsEngine::OpenClients() {
  CloseClients();
  HRESULT hr = db_.CreateAndOpen();
  if (FAILED(hr)) {
    logWMessage(LOG_PRI_WARNING, "%s: can not open DB, error %X", build_.clientsPrefix, static_cast<unsigned>(hr));
    db_.Reset();
    return hr;
  }
  IInterfaceManager::Describe();
  ComPtr<IInterfaceManager> manager;
  hr = CoCreateInstance(CLSID_InterfaceManager, nullptr, CLSCTX_SERVER, IID_IInterfaceManager, manager.put_void());
  if (SUCCEEDED(hr) && !manager) hr = E_NOINTERFACE;
  if (FAILED(hr)) {
    logWMessage(LOG_PRI_WARNING, "%s: can not open InterfaceManager. error %X", build_.clientsPrefix,
                static_cast<unsigned>(hr));
    return hr;
  }
  ITankManager::Describe();
  ISensorManager::Describe();
  hr = OpenModule(manager.get(), kTankManagerProgId, ITankManager::kIid, tanks_.put_void(), "Tank interface.");
  if (hr == S_OK)
    hr = OpenModule(manager.get(), kSensorManagerProgId, ISensorManager::kIid, sensors_.put_void(), "Sensor interface");
  if (hr == S_OK)
    hr = OpenModule(manager.get(), kLldManagerProgId, IDispatch::kIid, lines_.put_void(), "LLd interface");
  return hr;
}

HRESULT CTlsEngine::CloseClients() {
  sensors_ = nullptr;
  lines_ = nullptr;
  tanks_ = nullptr;
  db_.Reset();
  return S_OK;
}

int CTlsEngine::OnStart() {
  const std::string identity = std::string("zem/") + build_.name;
  logOpen(identity.c_str(), kLogOptions, LOG_FAC_POS);
  return 0;
}

void CTlsEngine::OnData() {
  for (int taken = 0; taken < kRequestsPerTurn; ++taken) {
    unsigned length = 0;
    const TlsCommandRow* row = nullptr;
    const HRESULT hr = ReadFrame(RequestBuffer(), kRequestBufferSize, &length, GetCommandTable(), &row);
    if (hr == S_FALSE) return;
    // A discarded request uses up one of the turn's 64 takes just as an answered one does.
    if (hr != S_OK) continue;  // a discarded request
    Reset();
    Dispatch(RequestBuffer(), length, row);
    long idle = 0;
    // The exchange succeeds only from 0 to 1, so a run of requests logs this once, until OnTimeout
    // sets the state back.
    if (commState_.compare_exchange_strong(idle, 1)) logWMessage(LOG_PRI_INFO, "communication restored with pos");
  }
}

void CTlsEngine::OnTimeout() {
  long active = 1;
  if (commState_.compare_exchange_strong(active, 0)) logWMessage(LOG_PRI_WARNING, "no communication with pos");
  DropClient();
}

HRESULT CTlsEngine::NoHandler(const char* request, unsigned length) {
  if (length > 0 && IsTls250Form(request[0])) return builder_->Empty250(request, length);
  return builder_->SendUnknownReply(build_.unknownReply);
}

std::string CTlsEngine::PeerName() {
  CChannel* channel = ReaderChannel();
  std::string peer = channel ? channel->PeerName() : std::string();
  return peer.empty() ? std::string(Iface()) : peer;
}

bool CTlsEngine::AdmitSetCommand(const char* request, unsigned length) {
  const std::string peer = PeerName();
  const bool refused = restrictSetCommands_ && !RequestHadCode();
  const std::string text = PrintableRequest(request, length);
  if (refused)
    logWMessage(LOG_PRI_WARNING, "%s: set command %s from %s refused: no security code", build_.name, text.c_str(),
                peer.c_str());
  else
    logWMessage(LOG_PRI_NOTICE, "%s: set command %s from %s served", build_.name, text.c_str(), peer.c_str());
  return !refused;
}

HRESULT CTlsEngine::Dispatch(const char* request, unsigned length, const TlsCommandRow* row) {
  // Length 0 keeps NoHandler from reading the first character of a null or empty request, which so
  // gets the build's unknown-command reply.
  if (!request || length == 0) return NoHandler(request, 0);
  if (row && IsSetCommandRow(row) && !AdmitSetCommand(request, length)) row = nullptr;
  if (IsTls250Form(request[0])) {
    // A third character '8' gives 8 and passes, '9' gives 9 and gets the empty reply. The fixed
    // commands "003", "500" and "A80" give 3, 0 and 0, so they pass this test too.
    if (row && row->computer && TankDigit(request, length) < 9) return (this->*(row->computer))(request, length);
    return builder_->Empty250(request, length);
  }
  // Bit 0x20 is the case of an ASCII letter: 'i' is 0x69 and takes the computer slot, 'I' is 0x49
  // and takes the display slot.
  const bool computer = (request[0] & 0x20) != 0;
  const TlsCommandHandler handler = row ? (computer ? row->computer : row->display) : nullptr;
  if (handler) return (this->*handler)(request, length);
  return NoHandler(request, length);
}

const TlsCommandRow* CTlsEngine::GetCommandTable() { return kTlsCommandTable; }

}  // namespace zem::protocols
