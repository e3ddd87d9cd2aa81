/*
 * Runs the kx4 protocol over the channel of its base class and supervises the link. Start connects
 * the modules, hands the channel to the framer and starts the worker last; the worker then passes
 * frames from OnData to the command processor, while OnTimeout handles silence. commState_ and
 * alarmId_ carry the link state between the two, so that a loss or a return is reported once per
 * change. Teardown goes the other way: worker first, then channel and connections.
 */
#include "protocols/kx4/Kx4Engine.h"

#include <cstring>
#include <new>
#include <typeinfo>

#include "common/ModuleVersion.h"
#include "platform/log/Log.h"
#include "protocols/kx4/Kx4Settings.h"

namespace zem::protocols {
namespace {

constexpr const char* kKx4BuildText = "2018.02.12 12:55";
// One turn of the worker takes at most this many frames; the channel gives the rest
// another turn, so a stop is seen between turns even while a client floods.
constexpr int kKx4FramesPerTurn = 64;

}  // namespace

CKX4Engine::CKX4Engine() : CProtocolFrame("kx4") {
  SetWaitTimeout(kKx4WorkerTimeoutMs);
  SetDefaultPort(kKx4DefaultPort);
  ModuleVersion version(ZEM_THIS_MODULE);
  const char* fileVersion = SUCCEEDED(version.Load()) ? version.QueryValue(3) : "";
  logWMessage(LOG_PRI_INFO, "kx4: version %s - %s", fileVersion, kKx4BuildText);
}

CKX4Engine::~CKX4Engine() {
  // The worker uses the framer, the channel and the module connections, so it has to end before
  // they are taken away.
  StopWorker();
  framer_.SetChannel(nullptr);
  CProtocolFrame::Close(false);
  command_.CloseClients();
}

HRESULT CreateKx4Engine(IPOSEngine** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* engine = new (std::nothrow) CKX4Engine();
  if (!engine) return E_FAIL;
  // This is the reference the caller receives and gives back through Release.
  engine->refs_.AddRef();
  *out = engine;
  return S_OK;
}

HRESULT CKX4Engine::Init(const PosEngineConfig* config) {
  if (!config) return E_POINTER;
  if (config->size < sizeof(PosEngineConfig)) return E_INVALIDARG;
  acr_ = config->extras && std::strcmp(config->extras, "acr") == 0;
  command_.SetAcrMode(acr_);
  // With -1 the first frame counts as a restored link, while a silence before it is not reported
  // as a loss.
  commState_ = -1;
  command_.SetRestartFlag(1);
  // Resetting first keeps units of an earlier Init from surviving where the new text does not set
  // them.
  command_.Units() = UnitSet{};
  command_.Units().Parse(config->units);
  SetDefaultPort(kKx4DefaultPort);
  return Open(config->index, config->iface, config->listen);
}

long CKX4Engine::Release(int stale) {
  Close(stale != 0);
  const long left = static_cast<long>(refs_.Release(typeid(*this)));
  // The count is kept in a local because refs_ no longer exists once the object is deleted.
  if (left == 0) delete this;
  return left;
}

HRESULT CKX4Engine::Activate() {
  command_.SetRestartFlag(1);
  return Start();
}

HRESULT CKX4Engine::Deactivate() { return Stop(); }

HRESULT CKX4Engine::Open(int index, const char* iface, const char* listen) {
  const HRESULT hr = CProtocolFrame::Open(index, iface, listen);
  command_.SetLinkName(Iface());
  alarmChannel_ = index;
  alarmSourceId_ = 1;
  // The key is built from alarmChannel_ and alarmSourceId_, so both are set before the lookup. A
  // nonzero id found here is ended by the first frame.
  alarmId_ = FindActiveAlarm(NoCommunicationKey());
  return hr;
}

HRESULT CKX4Engine::Close(bool stale) {
  // The worker ends before the alarm and the reader's channel are touched.
  StopWorker();
  if (stale && alarmId_ != 0) EndNoCommunicationAlarm(true);
  framer_.SetChannel(nullptr);
  return CProtocolFrame::Close(stale);
}

HRESULT CKX4Engine::Start() {
  framer_.SetChannel(nullptr);  // the frame replaces the channel
  HRESULT hr = CProtocolFrame::Start();
  // Nothing has been connected yet at this point, so the cleanup below is not needed.
  if (hr != S_OK) return hr;
  command_.Access().SetSettings(ReadKx4AccessSettings());
  hr = command_.OpenClients();
  if (hr == S_OK) {
    framer_.SetChannel(Channel());
    zem::os::Event* data = Channel()->StartMonitor();
    hr = data ? S_OK : E_FAIL;
    if (hr == S_OK) {
      SetDataEvent(data);
      // The worker starts last because its handlers use the connections and the data event set up
      // above.
      hr = StartWorker();
    }
  }
  if (hr != S_OK) {
    // No partial service: the listener goes too, so peers are refused, not left waiting.
    CProtocolFrame::Stop();
    framer_.SetChannel(nullptr);
    command_.CloseClients();
  }
  return hr;
}

HRESULT CKX4Engine::Stop() {
  const HRESULT hr = CProtocolFrame::Stop();  // the worker first, then the channel
  StopWorker();
  framer_.SetChannel(nullptr);
  // Released only after the worker has stopped, since a running Dispatch could still be using
  // them.
  command_.CloseClients();
  return hr;
}

int CKX4Engine::LogFacility() const { return acr_ ? LOG_FAC_PUMP : LOG_FAC_POS; }

int CKX4Engine::OnStart() {
  logOpen("zem/kx4", kLogOptions, LogFacility());
  return 0;
}

void CKX4Engine::LinkRestored() {
  command_.NotifyPumps(kPumpLinkRestored);
  commState_ = 1;
  if (alarmId_ != 0) EndNoCommunicationAlarm(false);
  logWMessage(LOG_PRI_INFO, "communication restored with console");
}

void CKX4Engine::OnData() {
  for (int taken = 0; taken < kKx4FramesPerTurn; ++taken) {
    std::size_t length = 0;
    const HRESULT r = framer_.ReadFrame(RequestBuffer(), kKx4RequestCapacity, &length);
    if (r == kKx4NoMoreBytes) return;
    // Results are compared by value because kKx4NoMoreBytes (1) and kKx4BadBlockCheck (23) are
    // positive and would pass a SUCCEEDED test.
    if (r != S_OK && r != kKx4BadBlockCheck) continue;  // a too long frame: not answered
    // A frame with a bad block check also counts as a sign of life, so the link is restored before
    // the frame is judged.
    if (commState_ != 1) LinkRestored();
    command_.Dispatch(RequestBuffer(), length, r);
  }
}

void CKX4Engine::OnTimeout() {
  // Only the step from 1 to 0 is reported. A further silence finds 0 here and merely drops the
  // client.
  if (commState_ == 1) {
    logWMessage(LOG_PRI_WARNING, "no communication with console");
    command_.NotifyPumps(kPumpLinkLost);
    commState_ = 0;
    if (acr_) {
      // An alarm still open, such as one found by Open, is kept rather than raised twice. Outside
      // acr mode the branch below ends it instead.
      if (alarmId_ == 0 && alarmSourceId_ != 0) RaiseNoCommunicationAlarm();
    } else if (alarmId_ != 0) {
      EndNoCommunicationAlarm(false);
    }
  }
  DropClient();
}

AlarmKey CKX4Engine::NoCommunicationKey() const {
  return AlarmKey{kNoCommunicationType, kNoCommunicationSourceType, alarmSourceId_, alarmChannel_};
}

void CKX4Engine::RaiseNoCommunicationAlarm() {
  std::int32_t id = 0;
  // On failure alarmId_ stays 0, so the next loss of the link tries to raise the alarm again.
  if (SUCCEEDED(BeginAlarm(NoCommunicationKey(), kNoCommunicationClass, &id))) alarmId_ = id;
}

void CKX4Engine::EndNoCommunicationAlarm(bool fromClose) {
  const std::int32_t id = alarmId_;
  const HRESULT hr = EndAlarm(id, fromClose ? std::optional<std::int32_t>(1) : std::nullopt);
  if (hr == E_NOINTERFACE) return;  // no event manager now: a later end tries again
  if (FAILED(hr)) logWMessage(LOG_PRI_WARNING, "lost event %u", static_cast<unsigned>(id));
  // Also reached after a logged failure: the id is given up, and a later loss can raise a new
  // alarm.
  alarmId_ = 0;
}

}  // namespace zem::protocols
