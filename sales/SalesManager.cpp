/*
 * Queues pump, tank and relay reports, applies them to the site model on a worker thread, and
 * fires events for what changed. Each message is dispatched, followed by a model tick and the
 * change events, and the worker also saves the state when the save deadline expires. The model is
 * guarded by lock_, and events are fired after it is released. commands_ serialises start, stop
 * and reload; where locks nest, fileLock_ is taken before lock_. A state file written with the
 * running mark set puts the site into restored mode on the next load.
 */
#include "sales/SalesManager.h"

#include <cmath>
#include <limits>

#include "common/CreatePeer.h"
#include "common/ModuleVersion.h"
#include "common/QueueSettings.h"
#include "common/WriterRule.h"
#include "platform/log/Log.h"
#include "sales/SalesStateFile.h"

namespace zem::sales {

using com::ComPtr;
using com::Variant;

namespace {

constexpr const char* kBuildDate = __DATE__ " " __TIME__;
constexpr std::uint32_t kLimNewData = 0x00000001;
constexpr std::uint32_t kLimConnectionChanged = 0x20000000;
constexpr std::uint32_t kLimConnectionLost = 0x80000000;

// The strict bounds keep the factor 1 + offset between 0 and 2, both excluded, so dividing a
// volume by it never divides by zero.
bool ValidOffset(double offset) { return offset > -1.0 && offset < 1.0; }  // NaN fails

}  // namespace

void CSalesManager::Worker::OnStart() {
  logOpen("zem/sales", kLogOptions, LOG_FAC_AUDIT);
  logMessage(LOG_PRI_INFO, "getting up");
}

void CSalesManager::Worker::OnExit() { logMessage(LOG_PRI_INFO, "shutting down"); }

CSalesManager::CSalesManager()
    : queue_(kDefaultQueueWaitMs), wake_(false, false), worker_(this, &wake_, kWorkerPeriodMs) {
  events_ = &AddConnectionPoint(_ISalesManagerEvents::kIid);
  ModuleVersion version(ZEM_THIS_MODULE);
  const char* fileVersion = SUCCEEDED(version.Load()) ? version.QueryValue(3) : "";
  logMessage(LOG_PRI_INFO, "sales: version %s - %s", fileVersion ? fileVersion : "", kBuildDate);
}

CSalesManager::~CSalesManager() {
  // The worker ends first: its periodic save writes the running mark 1, which would otherwise
  // overwrite the 0 of the final save.
  worker_.Stop(INFINITE);
  SaveState(0);
}

// ---- module protocol --------------------------------------------------------------------

HRESULT CSalesManager::Start(std::int32_t nState) {
  std::lock_guard command(commands_);
  // Any code but CMD_START is the preparing call: it loads the configuration and model without
  // starting the worker. CMD_START itself loads nothing, so it relies on that earlier call.
  if (nState != CMD_START) {
    queue_.SetMaxWait(QueueWaitSetting(kSalesSettingsKey, kDefaultQueueWaitMs));
    LoadConfig();
    return S_OK;
  }
  worker_.Start();
  // Without the host no LIM data arrive: a failure is not reported.
  ComPtr<IPNetHost> host;
  CreatePeer(kPNetHostProgId, &host);
  {
    // A block of its own, because Advise takes peers_ itself.
    std::lock_guard lock(peers_);
    pnetHost_ = host;
  }
  Advise();
  std::lock_guard lock(lock_);
  saveDeadline_.Start(kSaveIntervalMs);
  return S_OK;
}

HRESULT CSalesManager::Stop(std::int32_t nState) {
  std::lock_guard command(commands_);
  // The preparing call saves with mark 0 while the worker still runs; CMD_STOP then ends the
  // worker.
  if (nState != CMD_STOP) {
    SaveState(0);
    return S_OK;
  }
  // Cut off the source of new messages first, then drop the waiting ones, so the worker has little
  // left to finish.
  Unadvise();
  queue_.Clear();
  worker_.Stop(INFINITE);
  std::lock_guard lock(peers_);
  pnetHost_ = nullptr;
  return S_OK;
}

HRESULT CSalesManager::Reload() {
  std::lock_guard command(commands_);
  // Messages still queued are dropped, not carried over to the new model.
  Unadvise();
  queue_.Clear();
  worker_.Pause();
  // LoadConfig builds the model with totals at zero and reads them back from the file, so the
  // current totals must be on disk first. Mark 0 keeps the reload from looking like an interrupted
  // run.
  SaveState(0);
  queue_.SetMaxWait(QueueWaitSetting(kSalesSettingsKey, kDefaultQueueWaitMs));
  LoadConfig();
  worker_.Resume();
  Advise();
  return S_OK;
}

void CSalesManager::LoadConfig() {
  tables_.Load();  // a failed table keeps its earlier rows
  // All database reads happen before the locks are taken, so a slow database does not hold up
  // callers that need the model.
  std::vector<StpRowValues> stps;
  ReadStpRows(&stps);
  int unit = kUnitLitre;
  const HRESULT unitRead = ReadVolumeUnit(&unit);
  // No state file is written from the model between its rebuild (totals zero) and its
  // restore.
  std::lock_guard files(fileLock_);
  {
    // Held from Clear to the end of BuildModel, so no reader meets a half-built site.
    std::lock_guard lock(lock_);
    site_.Clear();
    // With no remembered number, the first transaction after a load cannot be refused as a repeat.
    lastTransaction_.reset();
    protocolClaimed_ = false;
    restoreFlag_ = 0;
    // Compared with S_OK, as S_FALSE, meaning no preference found, is a success code too.
    if (unitRead == S_OK) site_.SetVolumeUnit(unit);
    BuildModel(site_, tables_.Tanks(), stps, tables_.Hoses());
  }
  RestoreStateLocked();
}

// The caller must hold fileLock_ but not lock_, which is taken here. Without a main file it
// returns at once: the site mode is not set and nothing is written.
void CSalesManager::RestoreStateLocked() {
  const auto mainPath = SalesStatePath();
  const auto mainBytes = mainPath ? ReadStateFile(*mainPath) : std::nullopt;
  if (!mainBytes) return;
  SalesState state;
  int result = ParseSalesState(*mainBytes, &state);
  if (result != 0) {
    // Nothing of the damaged main file has reached the model.
    const auto backupPath = SalesBackupPath();
    // The backup is consulted only when the main file exists but cannot be parsed.
    const auto backupBytes = backupPath ? ReadStateFile(*backupPath) : std::nullopt;
    if (!backupBytes) return;
    result = ParseSalesState(*backupBytes, &state);
    if (result != 0) logMessage(LOG_PRI_WARNING, "SalesManager unable to read tmp file. error %d", result);
  }
  {
    std::lock_guard lock(lock_);
    if (result == 0) {
      ApplySalesState(state, site_);
      // The mark of the file decides the mode: 1 means its writer was still running when it was
      // saved. In restored mode cMeter::Book accepts totaliser differences above the jump limit,
      // so sales made in the meantime are booked.
      restoreFlag_ = state.running;
    }
    if (restoreFlag_ != 0) {
      site_.SetSiteMode(kSiteModeRestored);
      logMessage(LOG_PRI_WARNING, "SalesManager retrieved tmp file.");
    } else {
      site_.SetSiteMode(kSiteModeNormal);
    }
  }
  // Writes the mark 1 straight away, so if the process ends without a final save, the next load
  // sees an interrupted run.
  SaveStateLocked(1);
}

bool CSalesManager::SaveState(int running) {
  std::lock_guard files(fileLock_);
  return SaveStateLocked(running);
}

// The caller holds fileLock_, which keeps two saves from mixing their files.
bool CSalesManager::SaveStateLocked(int running) {
  std::vector<std::uint8_t> bytes;
  {
    // Only the encoding needs the model. The files are written after lock_ is released, so disk
    // time does not block callers.
    std::lock_guard lock(lock_);
    bytes = EncodeSalesState(site_, running);
  }
  const auto mainPath = SalesStatePath();
  if (!mainPath || !WriteStateFile(*mainPath, bytes)) return false;
  // The backup follows only after the main file was written, so the two are never being written at
  // the same time.
  const auto backupPath = SalesBackupPath();
  if (!backupPath || !WriteStateFile(*backupPath, bytes)) return false;
  // The deadline restarts only when both files were written.
  std::lock_guard lock(lock_);
  saveDeadline_.Start(kSaveIntervalMs);
  return true;
}

void CSalesManager::SaveIfDue() {
  bool due = false;
  {
    // Released before SaveState, which takes fileLock_ and then lock_ again; keeping it would
    // reverse the lock order.
    std::lock_guard lock(lock_);
    due = saveDeadline_.Expired();
  }
  // A failed write leaves the deadline expired: the next cycle tries again.
  if (due) SaveState(1);
}

void CSalesManager::Advise() {
  std::lock_guard lock(peers_);
  if (!pnetHost_) return;
  // The sink is created once and used again for each later connection, such as the one after a
  // reload.
  if (!sink_) {
    // Only onDataLIM is followed; the manager lives as long as the process.
    sink_ = com::MakeObject<EventSink<_IPNetHostEvents>>();
    sink_->On<&_IPNetHostEvents::onDataLIM>(
        [this](std::int32_t pnetId, std::int32_t status) { OnDataLim(pnetId, status); });
  }
  pnetLink_.Advise(pnetHost_.get(), sink_->Identity(), sink_->Events());
}

void CSalesManager::Unadvise() { pnetLink_.Unadvise(); }

ComPtr<IPNetHost> CSalesManager::PNetHost() {
  std::lock_guard lock(peers_);
  return pnetHost_;
}

// ---- the worker -------------------------------------------------------------------------

void CSalesManager::OnWorkerSignal() {
  DispatchQueued();
  SaveIfDue();
}

void CSalesManager::OnWorkerTimeout() {
  // Dispatch ticks the model and fires changes for each message, so a separate tick is needed only
  // when the queue was empty. That tick lets timers run out while no messages arrive.
  const std::size_t taken = DispatchQueued();
  SaveIfDue();
  if (taken != 0) return;
  {
    std::lock_guard lock(lock_);
    site_.Tick();
  }
  FireChanges();
}

std::size_t CSalesManager::DispatchQueued() {
  std::size_t n = 0;
  while (std::optional<SalesMessage> m = queue_.Pop()) {
    Dispatch(*m);
    ++n;
  }
  return n;
}

// Forwards pump messages as events first, then applies the message to the model, so listeners get
// the raw report before the totals it leads to. Doubles fill two slots each, hence the indexes 4,
// 6, 8.
void CSalesManager::Dispatch(const SalesMessage& m) {
  if (m.Type() == kMsgPumpTransaction)
    events_->Fire(DISPID_SALESEVENTS_PUMPTRANSACTION,
                  {Variant::I4(m.Int(2)), Variant::I4(m.Int(3)), Variant::R8(m.Double(4)), Variant::R8(m.Double(6)),
                   Variant::R8(m.Double(8)), Variant::R8(m.Double(10)), Variant::R8(m.Double(12))});
  else if (m.Type() == kMsgPumpStatus)
    events_->Fire(DISPID_SALESEVENTS_PUMPSTATUS,
                  {Variant::I4(m.Int(2)), Variant::I4(m.Int(4)), Variant::I4(m.Int(3)), Variant::I4(m.Int(5))});
  {
    // Taken only after the events above were fired, so a listener may call back into the manager.
    std::lock_guard lock(lock_);
    switch (m.Type()) {
      case kMsgPumpTransaction:
        site_.PumpTransaction(m.Int(2), m.Int(3), m.Double(4), m.Double(6), m.Double(8), m.Double(10), m.Double(12));
        break;
      case kMsgTankTransaction:
        site_.TankTransaction(m.Int(2), m.Double(4), m.Double(6), m.Double(8));
        break;
      case kMsgPumpStatus:
        // Slots 3 and 4 are passed in swapped order, as in the event above: the message stores the
        // hose before the pump status.
        site_.PumpStatus(m.Int(2), m.Int(4), m.Int(3), m.Int(5));
        break;
      case kMsgTankStatus:
        site_.TankStatus(m.Int(2), m.Int(3));
        break;
      case kMsgGroup:
        // Only the low byte is tested; a value other than 1 closes the group.
        if ((m.w[2] & 0xFF) == 1) site_.GroupOpen();
        else site_.GroupClose();
        break;
      case kMsgLimState: {
        const int relay[4] = {m.Int(4), m.Int(5), m.Int(6), m.Int(7)};
        site_.LimState(m.Int(2), m.Int(3), relay);
        break;
      }
      default:
        break;
    }
    site_.Tick();
  }
  FireChanges();
}

// Takes one change per round under the lock and fires it after release. Changes that arrive while
// a listener runs are picked up by a later round.
void CSalesManager::FireChanges() {
  for (;;) {
    cSite::TankData d;
    {
      std::lock_guard lock(lock_);
      if (!site_.TakeNextChange(&d)) return;
    }
    if (d.data)
      events_->Fire(DISPID_SALESEVENTS_NEWDATA, {Variant::I4(d.id), Variant::R8(d.totalizer),
                                                 Variant::R8(d.totalizerComp), Variant::R8(d.sale),
                                                 Variant::R8(d.saleComp), Variant::I4(d.dataType)});
    if (d.status) events_->Fire(DISPID_SALESEVENTS_NEWSTATUS, {Variant::I4(d.id), Variant::I4(d.statusValue)});
  }
}

// ---- queueing members -------------------------------------------------------------------

bool CSalesManager::Queue(const SalesMessage& message) {
  const bool queued = queue_.Push(message);
  // Set even when the push failed, because a full queue is work waiting for the worker.
  wake_.Set();
  return queued;
}

HRESULT CSalesManager::Transaction(std::uint32_t SeqNo, std::int32_t PumpNo, std::int32_t HoseNo, double VendVolume1,
                                   double VendVolume2, double Totalizer1, double Totalizer2, double MaxTotal) {
  if (!AllowWriter("ISalesManager::Transaction", kSalesSettingsKey)) return E_ACCESSDENIED;
  std::optional<LastTransaction> before;
  {
    std::lock_guard lock(lock_);
    // A repeat is the previous accepted call's number from the same pump; the engines'
    // numbers wrap after a few sales, so no longer history is kept.
    if (lastTransaction_ && lastTransaction_->seqNo == SeqNo && lastTransaction_->pump == PumpNo) {
      logMessage(LOG_PRI_WARNING, "Sales: Transaction %d/%d rejected", PumpNo, HoseNo);
      return DISP_E_BADINDEX;
    }
    // The number is recorded before queueing, in the same locked step as the check, so of two
    // simultaneous calls with the same number and pump only one gets through.
    before = lastTransaction_;
    lastTransaction_ = LastTransaction{SeqNo, PumpNo};
  }
  if (!Queue(SalesMessage::PumpTransaction(PumpNo, HoseNo, VendVolume1, VendVolume2, Totalizer1, Totalizer2,
                                           MaxTotal))) {
    // Dropped by a full queue: the caller learns it, and its resend is no repeat.
    std::lock_guard lock(lock_);
    // Undone only if no other call has replaced the entry since. Example: after number 7, number 8
    // is dropped and 7 is put back, so a second 8 is accepted.
    if (lastTransaction_ && lastTransaction_->seqNo == SeqNo && lastTransaction_->pump == PumpNo)
      lastTransaction_ = before;
    return E_FAIL;
  }
  return S_OK;
}

HRESULT CSalesManager::PumpStatus(std::int32_t PumpNo, std::int32_t PumpStatus, std::int32_t HoseNo,
                                  std::int32_t HoseStatus) {
  Queue(SalesMessage::PumpStatus(PumpNo, HoseNo, PumpStatus, HoseStatus));
  return S_OK;
}

HRESULT CSalesManager::TankTransaction(std::int32_t TankId, double VendVolume, double Totalizer, double MaxTotal) {
  Queue(SalesMessage::TankTransaction(TankId, VendVolume, Totalizer, MaxTotal));
  return S_OK;
}

HRESULT CSalesManager::TankStatus(std::int32_t TankId, std::int32_t State) {
  Queue(SalesMessage::TankStatus(TankId, State));
  return S_OK;
}

HRESULT CSalesManager::GroupOpen() {
  Queue(SalesMessage::Group(true));
  return S_OK;
}

HRESULT CSalesManager::GroupClose() {
  Queue(SalesMessage::Group(false));
  return S_OK;
}

void CSalesManager::OnDataLim(std::int32_t pnetId, std::int32_t status) {
  // Unsigned, because the connection-lost flag is the sign bit of the status. The flags are tested
  // independently, so one call can queue several messages.
  const auto bits = static_cast<std::uint32_t>(status);
  if (bits & kLimNewData) {
    SalesMessage m = SalesMessage::LimState(pnetId, 0);
    // The temporary pointer lives until the end of the full expression, so the host stays
    // referenced during the read even if Stop clears pnetHost_.
    if (ReadLimStates(PNetHost().get(), pnetId, &m)) Queue(m);
  }
  if (bits & kLimConnectionChanged) {
    // The second value tells the model what happened: 0 for new data, 1 for a changed connection,
    // -1 for a lost one. The loss carries no relay states, as nothing is read for it.
    SalesMessage m = SalesMessage::LimState(pnetId, 1);
    const ComPtr<IPNetHost> host = PNetHost();
    if (host && ReadLimStates(host.get(), pnetId, &m)) Queue(m);
  }
  if (bits & kLimConnectionLost) Queue(SalesMessage::LimState(pnetId, -1));
}

// Fills slots 4 to 7 with relay states and 8 to 11 with error codes. On failure the message may be
// partly filled, so it must be queued only after true.
bool CSalesManager::ReadLimStates(IPNetHost* host, std::int32_t pnetId, SalesMessage* m) {
  if (!host) return false;
  ComPtr<ILMPeripherial> lim;
  if (FAILED(host->get_LMPeripherial(pnetId, lim.put())) || !lim) return false;
  for (std::uint32_t j = 0; j < 4; ++j) {
    std::int32_t relay = 0;
    if (FAILED(lim->get_RelayState(j, &relay))) return false;
    m->SetInt(4 + j, relay);
  }
  std::int32_t errors = 0;
  if (FAILED(lim->get_ErrorRegister(&errors))) return false;
  for (int j = 0; j < 4; ++j) {
    std::int32_t code = 0;
    // Each relay has a bit in both halves of the register, highest bit first, and the upper half
    // wins. With 0x84, relay 0 gets 2 (bit 0x80), relay 1 gets 1 (bit 0x04), and the others 0.
    if (errors & (0x08 >> j)) code = 1;
    if (errors & (0x80 >> j)) code = 2;
    m->SetInt(8 + static_cast<std::size_t>(j), code);
  }
  return true;
}

// ---- reads and changes under the manager lock -------------------------------------------

HRESULT CSalesManager::Sale(std::int32_t TankId, double* pTotalizer, double* pTotalizerComp, double* pSale,
                            double* pSaleComp, std::int32_t* pDataType) {
  // All pointers are checked before the first is written. The outputs then get defaults, NaN
  // totals and zero sales, which stay in place with S_FALSE for an unknown tank.
  if (!pTotalizer || !pTotalizerComp || !pSale || !pSaleComp || !pDataType) return E_POINTER;
  *pTotalizer = *pTotalizerComp = -std::numeric_limits<double>::quiet_NaN();
  *pSale = *pSaleComp = 0.0;
  *pDataType = 0;
  std::lock_guard lock(lock_);
  const cTank* tank = site_.FindTank(TankId);
  if (!tank) return S_FALSE;
  *pTotalizer = tank->totalizer;
  *pTotalizerComp = tank->totalizerComp;
  *pSale = tank->lastSale;
  *pSaleComp = tank->lastSaleComp;
  *pDataType = tank->feedMode;
  return S_OK;
}

// Gives 0 for idle, 1 for busy, 2 for another group state and 3 with S_FALSE for an unknown tank.
HRESULT CSalesManager::Status(std::int32_t TankId, std::int32_t* pStatus) {
  if (!pStatus) return E_POINTER;
  *pStatus = 3;
  std::lock_guard lock(lock_);
  const cTank* tank = site_.FindTank(TankId);
  if (!tank) return S_FALSE;
  // Until the site is back in normal mode, a known tank is reported as busy whatever its group
  // status.
  if (site_.SiteMode() != kSiteModeNormal) {
    *pStatus = 1;
    return S_OK;
  }
  // A member of a manifold group is as busy as its group: the main tank holds the status.
  const int group = tank->Main()->groupStatus;
  *pStatus = group == kStateActive ? 1 : group == kStateIdle ? 0 : 2;
  return S_OK;
}

HRESULT CSalesManager::SetProtocol(std::int32_t Type) {
  if (!AllowWriter("ISalesManager::SetProtocol", kSalesSettingsKey)) return E_ACCESSDENIED;
  if (Type != 0 && Type != 1) return E_INVALIDARG;
  std::lock_guard lock(lock_);
  // The first caller keeps the protocol: even the same type is refused until UnsetProtocol or a
  // reload releases the claim.
  if (protocolClaimed_) return E_ACCESSDENIED;
  protocolClaimed_ = true;
  site_.SetProtocolMode(Type);
  return S_OK;
}

HRESULT CSalesManager::UnsetProtocol(std::int32_t Type) {
  std::lock_guard lock(lock_);
  // Only the type in force can be released. The mode itself stays as it was; just the claim is
  // given up.
  if (Type != site_.ProtocolMode()) return E_INVALIDARG;
  protocolClaimed_ = false;
  return S_OK;
}

// The model keeps factors, so the offset is derived again: 1.02 gives about 0.02, within
// floating-point rounding.
HRESULT CSalesManager::get_HoseOffset1(std::int32_t PumpNo, std::int32_t HoseNo, double* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard lock(lock_);
  const cHose* hose = site_.FindHose(PumpNo, HoseNo);
  if (!hose) return E_FAIL;
  *pVal = hose->meter1.factor - 1.0;
  return S_OK;
}

HRESULT CSalesManager::get_HoseOffset2(std::int32_t PumpNo, std::int32_t HoseNo, double* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard lock(lock_);
  const cHose* hose = site_.FindHose(PumpNo, HoseNo);
  if (!hose) return E_FAIL;
  *pVal = hose->meter2.factor - 1.0;
  return S_OK;
}

HRESULT CSalesManager::ChangeHoseOffsets(std::int32_t PumpNo, std::int32_t HoseNo, double Offset1, double Offset2) {
  if (!AllowWriter("ISalesManager::ChangeHoseOffsets", kSalesSettingsKey)) return E_ACCESSDENIED;
  if (!ValidOffset(Offset1) || !ValidOffset(Offset2)) return E_FAIL;
  {
    // An unknown hose writes nothing.
    std::lock_guard lock(lock_);
    if (!site_.FindHose(PumpNo, HoseNo)) return E_FAIL;
  }
  // The database is written first and without lock_. If that fails the model keeps its old
  // factors, so it does not run ahead of the table.
  if (FAILED(WriteHoseOffsets(PumpNo, HoseNo, Offset1, Offset2))) return E_FAIL;
  std::lock_guard lock(lock_);
  // The hose is looked up again by number, since a reload may have rebuilt the model during the
  // write.
  return site_.ChangeHoseOffsets(PumpNo, HoseNo, Offset1, Offset2) ? S_OK : E_FAIL;
}

// The callback runs under lock_, so it should be brief, must not call the manager's locking
// methods, and must not keep the reference.
void CSalesManager::InspectSite(const std::function<void(const cSite&)>& look) {
  std::lock_guard lock(lock_);
  look(site_);
}

int CSalesManager::SiteMode() {
  std::lock_guard lock(lock_);
  return site_.SiteMode();
}

int CSalesManager::ProtocolMode() {
  std::lock_guard lock(lock_);
  return site_.ProtocolMode();
}

}  // namespace zem::sales
