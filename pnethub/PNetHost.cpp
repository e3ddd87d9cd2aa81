// CPNetHost: the module commands, discovery and the time-sync broadcast.
#include "pnethub/PNetHost.h"

#include "common/ModuleVersion.h"
#include "common/PNetDataStatus.h"
#include "platform/log/Log.h"
#include "pnethub/Configuration.h"
#include "probenet/LinkClock.h"
#include "probenet/PNetSettings.h"
#include "probenet/PNetWriterRule.h"

namespace zem::pnethub {
namespace {

// Drives the network's life cycle: Start loads the configuration and runs the line workers, Stop
// ends them or clears the network, and Reload chains both around a new load. state_ decides which
// command is accepted, and control_ serialises the commands. Discovery takes a mutex of its own
// and is gated by the network's discovery count. Events raised by the network come back through
// the callback given to it at construction and leave through the connection point.
constexpr const char* kBuildLabel = "2019.01.16 12:45 -always upgrade !!! -notrace";

}  // namespace

// network_ is the last member declared, so it is built after everything its callback uses and
// destroyed before it.
CPNetHost::CPNetHost(NetworkMakers makers)
    : events_(&AddConnectionPoint(_IPNetHostEvents::kIid)),
      network_([this](DISPID d, std::int32_t a, std::int32_t b) { Fire(d, a, b); }, std::move(makers)) {
  ModuleVersion version(ZEM_THIS_MODULE);
  // A failed Load leaves the version blank in the log and does not stop construction.
  const char* fileVersion = SUCCEEDED(version.Load()) ? version.QueryValue(3) : "";
  logMessage(LOG_PRI_INFO, "pnethub: version %s - %s", fileVersion, kBuildLabel);
}

CPNetHost::~CPNetHost() {
  // Workers are stopped in any module state before the network they work on is cleared.
  for (auto& line : network_.Interfaces()) line->StopThread();
  network_.ClearAll();
}

void CPNetHost::Fire(DISPID dispid, std::int32_t first, std::int32_t second) {
  // delivering_ is what Stop reads to name the sink that is being called at that moment.
  events_->Fire(dispid, {com::Variant::I4(first), com::Variant::I4(second)},
                [this](IDispatch* sink) { delivering_ = sink; });
}

bool CPNetHost::Allowed(const char* member) { return pnet::AllowPNetWriter(member); }

// ---- module commands ----

HRESULT CPNetHost::Reload() {
  // The check comes before the lock, so a refused call neither waits nor touches the network.
  if (!Allowed("IPNetHost::Reload")) return E_ACCESSDENIED;
  std::lock_guard<std::recursive_mutex> guard(control_);
  logMessage(LOG_PRI_INFO, "pnethub: reload");
  // Read before Stop, which moves the state from 2 to 1.
  const bool wasStarted = Started();
  // The result is ignored: a host that is not started answers kPNetWrongState here and the reload
  // goes on.
  Stop(CMD_STOP);
  // Mark, load, sweep: objects the load finds again stay the same objects, and those left stale
  // are removed.
  network_.MarkAllStale();
  const HRESULT hr = LoadConfiguration(network_);
  network_.Sweep(true);
  // After a failed load the lines stay stopped and the caller gets the load's error.
  if (SUCCEEDED(hr) && wasStarted) return Start(CMD_START);
  return hr;
}

HRESULT CPNetHost::Start(std::int32_t nCmd) {
  std::lock_guard<std::recursive_mutex> guard(control_);
  const int state = state_.load();
  if (nCmd == CMD_INIT) {
    // A configured host may load again, a started one may not; a failed load leaves the state as
    // it was.
    if (state == 2) return kPNetWrongState;
    const HRESULT hr = LoadConfiguration(network_);
    if (SUCCEEDED(hr)) state_ = 1;
    return hr;
  }
  if (nCmd != CMD_START || state != 1) return kPNetWrongState;
  // A count left by an earlier run would make Discover refuse, so it is reset before any worker
  // runs.
  network_.ResetDiscoveries();
  HRESULT result = S_OK;
  // A failing line does not keep the others from starting; the first failure is returned, yet the
  // state still becomes 2, which CMD_STOP needs to stop those that did start.
  for (auto& line : network_.Interfaces()) {
    const HRESULT hr = line->StartThread();
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  state_ = 2;
  return result;
}

HRESULT CPNetHost::Stop(std::int32_t nCmd) {
  std::lock_guard<std::recursive_mutex> guard(control_);
  const int state = state_.load();
  if (nCmd == CMD_STOP) {
    if (state != 2) return kPNetWrongState;
    // Logged ahead of the thread stops, because a sink still busy with an event can hold them up.
    if (IDispatch* sink = delivering_.load())
      logMessage(LOG_PRI_CRIT, "pnethub: locked by 0x%p", static_cast<void*>(sink));
    LogSentinelCount();
    HRESULT result = S_OK;
    for (auto& line : network_.Interfaces()) {
      const HRESULT hr = line->StopThread();
      if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    state_ = 1;
    return result;
  }
  // CMD_FINI is also accepted in state 0; an unknown command is refused here as well.
  if (nCmd != CMD_FINI || state == 2) return kPNetWrongState;
  network_.ClearAll();
  state_ = 0;
  return S_OK;
}

// ---- discovery, time sync, sentinels ----

HRESULT CPNetHost::Discover(std::int32_t PNetID) {
  if (!Allowed("IPNetHost::Discover")) return E_ACCESSDENIED;
  // Keeps the count check and the request together, so two callers cannot both see a count of
  // zero.
  std::lock_guard<std::mutex> guard(discover_);
  if (network_.DiscoveryCount() != 0) return E_ACCESSDENIED;
  const auto id = static_cast<std::uint32_t>(PNetID);
  if (id == 0) {
    // Only a running worker ends its walk; a line without one would hold the counter.
    for (auto& line : network_.Interfaces())
      if (line->WorkerRunning()) line->RequestDiscovery();
    logMessage(LOG_PRI_INFO, "discover request");
    return S_OK;
  }
  // An unknown unit gives E_FAIL and is still logged; ID 0x561000 prints as V1.
  NodeRef<CPNetUnitCore> unit = network_.FindUnitById(id, true);
  const HRESULT hr = unit ? unit->Discover(-1) : E_FAIL;
  logMessage(LOG_PRI_INFO, "discover request to %c%X, result %x", pnet::UnitLetter(id), pnet::UnitDigit(id),
             static_cast<unsigned>(hr));
  return hr;
}

HRESULT CPNetHost::get_DiscoverState(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = network_.DiscoveryCount() != 0 ? 1 : 0;
  return S_OK;
}

HRESULT CPNetHost::MeasureTimeSync(std::uint32_t newVal) {
  if (!Allowed("IPNetHost::MeasureTimeSync")) return E_ACCESSDENIED;
  // Read once before the loop, so each line is given the same tick however long the others take.
  const std::uint32_t tick = pnet::GetLinkClock().Now();
  HRESULT result = S_OK;
  for (auto& line : network_.Interfaces()) {
    const HRESULT hr = line->TimeSync(newVal, tick);
    if (FAILED(hr) && SUCCEEDED(result)) result = hr;
  }
  return result;
}

HRESULT CPNetHost::LogSentinelCount() {
  for (auto& line : network_.Interfaces())
    logMessage(LOG_PRI_INFO, "pnethub: PNET%d [%s] last at %d", line->Number(), line->Name().c_str(),
               static_cast<int>(line->Sentinel()));
  return S_OK;
}

// Firmware images and the units' upgrades join with the firmware upgrade.
HRESULT CPNetHost::UploadFirmware(std::int32_t, const com::Bstr&) { return E_NOTIMPL; }

HRESULT CPNetHost::get_UploadFirmwareState(std::int32_t, std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = 0;
  return E_NOTIMPL;
}

}  // namespace zem::pnethub
