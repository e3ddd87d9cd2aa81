// CTankManager: construction, the module commands and their state table, the tank-list
// lock with its deferred events, and the list searches.
#include "tanks/TankManager.h"

#include <algorithm>

#include "common/ComErrorHook.h"
#include "common/CreateDirectoryPath.h"
#include "common/ModuleVersion.h"
#include "common/WriterRule.h"
#include "platform/com/CallerIdentity.h"
#include "platform/log/Log.h"
#include "platform/os/Paths.h"
#include "platform/os/Registry.h"
#include "tanks/TankWork.h"

namespace zem::tanks {

namespace {
constexpr const char* kBuildDate = "2011.06.14";
}

CTankManager::CTankManager() : hooks_(std::make_unique<TankWork>()), tmpFilePath_(kDefaultTmpFilePath),
                               worker_(*this) {
  events_ = &AddConnectionPoint(_ITankManagerEvents::kIid);
  worker_.SetWakeEvent(&wake_);
  worker_.SetPeriod(kWorkerPeriodMs);
  ModuleVersion version(ZEM_THIS_MODULE);
  const char* fileVersion = SUCCEEDED(version.Load()) ? version.QueryValue(3) : "";
  logMessage(LOG_PRI_INFO, "tnk: version %s - %s", fileVersion, kBuildDate);
}

CTankManager::~CTankManager() {
  if (!CalculatedDataSaved()) SaveTanksCalculatedData(0);
  worker_.Stop(INFINITE);
  queue_.Clear();
  DisconnectPeers();
  ReleasePeers();
  TankListLock lock(*this);
  ReleaseGroups();
  ReleaseTanks();
}

void CTankManager::SetHooks(std::unique_ptr<TankCycleHooks> hooks) {
  TankListLock lock(*this);
  hooks_ = hooks ? std::move(hooks) : std::make_unique<TankWork>();
}

std::string CTankManager::TmpFilePath() const {
  std::lock_guard lock(listLock_);
  return tmpFilePath_;
}

// ---- module commands ---------------------------------------------------------------------

bool CTankManager::AllowWriter(const char* member) {
  // The host drives the module commands in its own process: a Writers list limits the
  // programs of other processes only.
  if (!com::CurrentCaller().remote) {
    LogWriter(member);
    return true;
  }
  return zem::AllowWriter(member, kTankUnitKey);
}

HRESULT CTankManager::Start(std::int32_t nState) {
  if (!AllowWriter("ITankManager::Start")) return E_ACCESSDENIED;
  return StartCommand(nState);
}

HRESULT CTankManager::Stop(std::int32_t nState) {
  if (!AllowWriter("ITankManager::Stop")) return E_ACCESSDENIED;
  return StopCommand(nState);
}

HRESULT CTankManager::StartCommand(std::int32_t nState) {
  std::lock_guard command(commandLock_);
  const std::int16_t state = state_.load();
  if (state == kStateStarted) {
    logMessage(LOG_PRI_INFO, "TNKU: CTankManager::Start invalid operation 1");
    return kInvalidOperation;
  }
  if (nState == CMD_INIT) {
    const HRESULT hr = RunAbandonable([this] { return InitModule(); });
    if (SUCCEEDED(hr)) state_ = kStateInitialised;
    FireNewConfiguration(1);
    return hr;
  }
  if (nState != CMD_START) return kInvalidOperation;
  if (state == kStateNone) {
    logMessage(LOG_PRI_INFO, "TNKU: CTankManager::Start invalid operation 2");
    return kInvalidOperation;
  }
  return StartModule();
}

HRESULT CTankManager::StopCommand(std::int32_t nState) {
  std::lock_guard command(commandLock_);
  const std::int16_t state = state_.load();
  if (state == kStateNone) {
    logMessage(LOG_PRI_INFO, "TNKU: CTankManager::Stop invalid operation 1");
    return kInvalidOperation;
  }
  if (nState != CMD_STOP && nState != CMD_FINI) return kInvalidOperation;
  if (state == kStateInitialised) {
    if (nState == CMD_FINI) return FiniModule();
    logMessage(LOG_PRI_INFO, "TNKU: CTankManager::Stop invalid operation 2");
    return kInvalidOperation;
  }
  if (nState == CMD_STOP) return StopModule();
  logMessage(LOG_PRI_INFO, "TNKU: CTankManager::Stop invalid operation 3");
  return kInvalidOperation;
}

HRESULT CTankManager::Reload() {
  if (!AllowWriter("ITankManager::Reload")) return E_ACCESSDENIED;
  std::lock_guard command(commandLock_);
  logMessage(LOG_PRI_INFO, "zem/tnk: reload");
  StopCommand(CMD_STOP);
  StopCommand(CMD_FINI);
  HRESULT hr = StartCommand(CMD_INIT);
  if (FAILED(hr)) return hr;
  hr = StartCommand(CMD_START);
  if (FAILED(hr)) return hr;
  FireNewConfiguration(0);
  return S_OK;
}

HRESULT CTankManager::InitModule() {
  ReadTmpFilePath();
  TankListLock lock(*this);
  RunAbandonable([this] { return hooks_->LoadConfiguration(*this); });
  std::vector<std::int32_t> ids;
  const HRESULT hr = RunAbandonable([&] { return hooks_->LoadTanksConfiguration(*this, ids); });
  if (FAILED(hr)) {
    ReleaseGroups();
    ReleaseTanks();
    return hr;
  }
  LoadTanksCalculatedData(ids);
  Guarded([&] { hooks_->StartupRestore(*this, ids); });
  InitLldActivity();
  return S_OK;
}

void CTankManager::ReadTmpFilePath() {
  std::string path = kDefaultTmpFilePath;
  zem::os::RegKey key;
  std::string value;
  // A value that is too long, not a string or leaves the root counts as unreadable.
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kTankUnitKey, key) == ERROR_SUCCESS &&
      key.GetString("TmpFilePath", value) == ERROR_SUCCESS && value.size() <= kMaxTmpFilePath &&
      zem::os::MapPath(value).has_value())
    path = value;
  std::lock_guard lock(listLock_);
  tmpFilePath_ = path;
}

void CTankManager::LoadTanksCalculatedData(std::vector<std::int32_t>& ids) {
  for (const auto& tank : tanks_) {
    Guarded([&] { hooks_->ResetCalculated(*tank, 0); });
    if (FAILED(RunAbandonable([&] { return hooks_->LoadCalculated(*tank); }))) {
      auto it = std::find(ids.begin(), ids.end(), tank->Id());
      if (it != ids.end()) ids.erase(it);
    }
  }
}

HRESULT CTankManager::FiniModule() {
  {
    TankListLock lock(*this);
    if (!CalculatedDataSaved()) SaveTanksCalculatedData(0);
    ReleaseGroups();
    ReleaseTanks();
  }
  state_ = kStateNone;
  return S_OK;
}

HRESULT CTankManager::SaveTanksCalculatedData(int running) {
  CreateDirectoryPath(TmpFilePath());
  int failed = 0;
  {
    TankListLock lock(*this);
    for (const auto& tank : tanks_) {
      tank->SetRunningMark(static_cast<std::uint8_t>(running));
      if (FAILED(RunAbandonable([&] { return hooks_->SaveCalculated(*tank); }))) ++failed;
    }
  }
  if (failed == 0) calculatedDataSaved_ = 1;
  logMessage(LOG_PRI_INFO, "TNKU: CTankManager::SaveTanksCalculatedData");
  return S_OK;
}

// ---- the tank-list lock and the events ---------------------------------------------------

CTankManager::TankListLock::TankListLock(CTankManager& m) : m_(m) {
  m_.listLock_.lock();
  if (m_.listDepth_++ == 0) m_.listOwner_ = std::this_thread::get_id();
}

CTankManager::TankListLock::~TankListLock() {
  std::vector<PendingEvent> due;
  if (--m_.listDepth_ == 0) {
    due.swap(m_.pending_);
    m_.listOwner_ = {};
  }
  m_.listLock_.unlock();
  for (const PendingEvent& e : due) m_.FireNow(e.dispid, e.args);
}

void CTankManager::Fire(DISPID dispid, std::vector<std::int32_t> args) {
  {
    std::lock_guard probe(listLock_);  // re-entrant: only a holder of the list lock queues
    if (listDepth_ > 0 && listOwner_ == std::this_thread::get_id()) {
      pending_.push_back({dispid, std::move(args)});
      return;
    }
  }
  FireNow(dispid, args);
}

void CTankManager::FireNow(DISPID dispid, const std::vector<std::int32_t>& args) {
  std::vector<com::Variant> values;
  values.reserve(args.size());
  for (std::int32_t v : args) values.push_back(com::Variant::I4(v));
  events_->Fire(dispid, values);
}

void CTankManager::FireNewData(std::int32_t tankId, std::uint32_t status) {
  Fire(DISPID_TANKEVENTS_NEWDATA, {tankId, static_cast<std::int32_t>(status)});
}
void CTankManager::FireNewTankTLTRequest(std::int32_t tankId, std::int32_t type) {
  Fire(DISPID_TANKEVENTS_NEWTANKTLTREQUEST, {tankId, type});
}
void CTankManager::FireNewReport(std::int32_t tankId, std::int32_t reportType, std::int32_t reportId) {
  Fire(DISPID_TANKEVENTS_NEWREPORT, {tankId, reportType, reportId});
}
void CTankManager::FireNewEndOfPeriodRequest(std::int32_t tankId, std::int32_t requestType) {
  Fire(DISPID_TANKEVENTS_NEWENDOFPERIODREQUEST, {tankId, requestType});
}
void CTankManager::FireNewConfiguration(std::int32_t status) {
  FireNow(DISPID_TANKEVENTS_NEWCONFIGURATION, {0, status});
}

// ---- the tank list -----------------------------------------------------------------------

void CTankManager::AddTank(com::ComPtr<CTank> tank) {
  TankListLock lock(*this);
  tanks_.push_back(std::move(tank));
  PublishList();
}

void CTankManager::RemoveTankAt(std::size_t index) {
  com::ComPtr<CTank> tank = tanks_[index];
  tank->MarkReleased();
  tanks_.erase(tanks_.begin() + static_cast<std::ptrdiff_t>(index));
  PublishList();
}

void CTankManager::ReleaseTanks() {
  while (!tanks_.empty()) RemoveTankAt(tanks_.size() - 1);
}

void CTankManager::ReleaseGroups() {
  for (const auto& group : groups_) group->Dissolve();
  groups_.clear();
}

void CTankManager::PublishList() {
  sinkView_.store(std::make_shared<const std::vector<com::ComPtr<CTank>>>(tanks_));
}

int CTankManager::FindGroupIndexById(std::int32_t id) const {
  for (std::size_t i = 0; i < groups_.size(); ++i)
    if (groups_[i]->Id() == id) return static_cast<int>(i);
  return -1;
}

int CTankManager::FindTankIndexById(std::int32_t id) const {
  for (std::size_t i = 0; i < tanks_.size(); ++i)
    if (tanks_[i]->Id() == id) return static_cast<int>(i);
  return -1;
}

int CTankManager::FindTankIndexByAddress(std::uint32_t address) const {
  for (std::size_t i = 0; i < tanks_.size(); ++i)
    if (tanks_[i]->ProbeAddress() == address) return static_cast<int>(i);
  return -1;
}

int CTankManager::FindTankIndexByDensityMeter(std::uint32_t address, int* slot) const {
  for (std::size_t i = 0; i < tanks_.size(); ++i) {
    const int s = tanks_[i]->DensitySlotOf(address);
    if (s >= 0) {
      if (slot) *slot = s;
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace zem::tanks
