/*
 * Switches outputs of the board and the probe network and keeps their counts in a state file
 * across restarts. Commands load the outputs from the board and tb_output, then start a worker
 * that first restores the saved counts. Client requests act on the output at once under listLock_
 * and set countsChanged_, which makes the next tick save. state_ is 0 before CMD_INIT, 1 when
 * ready and 2 while running. Where both locks are needed, commands_ is taken before listLock_.
 */
#include "siteio/OutputManager.h"

#include "common/CreatePeer.h"
#include "common/DataAccessSession.h"
#include "common/ModuleVersion.h"
#include "common/VariantIdArray.h"
#include "common/WriterRule.h"
#include "platform/log/Log.h"
#include "siteio/OutputStateFile.h"
#include "siteio/RowValues.h"

namespace zem::siteio {

namespace {

constexpr const char* kOutputBuildDate = __DATE__ " " __TIME__;
constexpr int kOutputWorkerPriority = 2;  // above normal
constexpr std::int32_t kBoardOutputNumbers[] = {1, 2, 3, 4};

// Outputs in this address range are exempt from the site's logic setting: ApplySiteLogic leaves
// them alone.
bool KeepsPositiveLogic(std::int32_t address) {
  return address >= kFirstFixedLogicOutput && address <= kLastFixedLogicOutput;
}

}  // namespace

COutputManager::Worker::Worker(COutputManager* owner) : CEventThread(EventThreadOptions::Reporting()), owner_(owner) {
  SetWaitTimeout(kOutputTickMs);
}

int COutputManager::Worker::OnStart() {
  logOpen("zem/out", kLogOptions, LOG_FAC_IO);
  owner_->RestoreState();
  return 0;
}

COutputManager::COutputManager() : worker_(this) {
  AddConnectionPoint(_IOutputManagerEvents::kIid);
  ModuleVersion version(ZEM_THIS_MODULE);
  const char* fileVersion = SUCCEEDED(version.Load()) ? version.QueryValue(3) : "";
  logMessage(LOG_PRI_INFO, "out: version %s - %s", fileVersion ? fileVersion : "", kOutputBuildDate);
}

COutputManager::~COutputManager() {
  pnetLink_.Unadvise();
  worker_.StopWorker(INFINITE);
  // The worker has ended, so no later tick can save. SaveState sets stateSaved_ once a write
  // succeeds; this is the last chance when none has.
  if (!stateSaved_ && !outputs_.empty()) SaveState();
  BoardClose(board_);
}

// ---- module protocol --------------------------------------------------------------------

HRESULT COutputManager::Start(std::int32_t nCmd) {
  std::lock_guard lock(commands_);
  if (nCmd == CMD_INIT) return Init();
  if (nCmd == CMD_START) return StartRunning();
  return kModuleWrongState;
}

HRESULT COutputManager::Stop(std::int32_t nCmd) {
  std::lock_guard lock(commands_);
  if (nCmd == CMD_STOP) return StopRunning();
  if (nCmd == CMD_FINI) {
    if (state_ == 2) return kModuleWrongState;
    Fini();
    return S_OK;
  }
  return kModuleWrongState;
}

// A repeat while ready adds only what is absent. Without PNetHub the board outputs still work, so
// that is just logged; a database that cannot be opened fails the command and leaves state_
// unchanged.
HRESULT COutputManager::Init() {
  if (state_ == 2) return kModuleWrongState;
  if (board_ == zem::board::kNoBoard) board_ = BoardOpen();
  LoadBoardOutputs();
  if (!pnetHost_) {
    const HRESULT hr = CreatePeer(kPNetHostProgId, &pnetHost_);
    if (FAILED(hr))
      logMessage(LOG_PRI_WARNING, "out: PNetHub interface error %x, use onboard only", static_cast<unsigned>(hr));
  }
  const HRESULT hr = LoadDatabaseOutputs();
  if (SUCCEEDED(hr)) state_ = 1;
  return hr;
}

HRESULT COutputManager::StartRunning() {
  if (state_ != 1) return kModuleWrongState;
  Advise();
  worker_.StartWorker(kOutputWorkerPriority);
  state_ = 2;
  return S_OK;
}

HRESULT COutputManager::StopRunning() {
  if (state_ != 2) return kModuleWrongState;
  pnetLink_.Unadvise();
  worker_.StopWorker(kOutputWorkerStopMs);
  state_ = 1;
  return S_OK;
}

void COutputManager::Fini() {
  {
    // The outputs go first, as they were built with the board handle or the network host given up
    // below.
    std::lock_guard list(listLock_);
    outputs_.clear();
  }
  pnetHost_ = nullptr;
  BoardClose(board_);
  board_ = zem::board::kNoBoard;
  state_ = 0;
}

// Marks the outputs that need a table row to stay, lets LoadDatabaseOutputs clear the mark for
// each address it finds, then erases the rest. A module that was running starts again only if the
// load succeeded; otherwise it stays stopped and the error is returned.
HRESULT COutputManager::Reload() {
  logMessage(LOG_PRI_INFO, "out: reload");
  std::lock_guard lock(commands_);
  const std::int32_t was = state_;
  StopRunning();  // the worker writes the state file as it ends
  {
    std::lock_guard list(listLock_);
    for (auto& output : outputs_) {
      const bool board = dynamic_cast<CBoardOutput*>(output.get()) && output->Id() >= 1 && output->Id() <= 4;
      output->Mark(!board);
    }
  }
  const HRESULT loaded = LoadDatabaseOutputs();
  {
    std::lock_guard list(listLock_);
    std::erase_if(outputs_, [](const std::unique_ptr<COutput>& o) { return o->Marked(); });
  }
  if (SUCCEEDED(loaded) && was == 2) return StartRunning();  // reads the counts back
  return loaded;
}

void COutputManager::LoadBoardOutputs() {
  std::lock_guard list(listLock_);
  for (const std::int32_t n : kBoardOutputNumbers) {
    int state = 0;
    if (FindByAddress(n) || OutputGetState(board_, n, &state) != 0) continue;
    outputs_.push_back(std::make_unique<CBoardOutput>(n, board_));
    logMessage(LOG_PRI_INFO, "out: found on-board output %u.", static_cast<unsigned>(n));
  }
}

// sys_out_logic 1, or a value that cannot be read: positive logic.
bool COutputManager::ReadSiteLogic() {
  DataAccessSession db;
  bool positive = true;
  // Once read, only 1 means positive: 0 or 2 gives negative logic. A failed session, query or read
  // keeps the default.
  if (SUCCEEDED(db.CreateAndOpen()) && db.Query("SELECT sys_out_logic FROM tb_system") == S_OK) {
    std::int32_t logic = 1;
    if (SUCCEEDED(db.Row()->get_ValueInteger(com::Bstr("sys_out_logic"), &logic))) positive = logic == 1;
  }
  logMessage(LOG_PRI_NOTICE, "out: apply %s output logic", positive ? "positive" : "negative");
  return positive;
}

void COutputManager::ApplySiteLogic(COutput& output) const {
  if (!KeepsPositiveLogic(output.Address())) output.SetLogic(positiveLogic_);
}

HRESULT COutputManager::LoadDatabaseOutputs() {
  DataAccessSession db;
  HRESULT hr = db.Create();
  if (FAILED(hr)) {
    logMessage(LOG_PRI_CRIT, "out: DB access error: %x", static_cast<unsigned>(hr));
    return hr;
  }
  // Needed before the rows, because new network outputs are built with positiveLogic_ and known
  // ones get it from ApplySiteLogic. It uses a session of its own, so db need not be open yet.
  positiveLogic_ = ReadSiteLogic();
  if (FAILED(hr = db.Open())) return hr;
  std::lock_guard list(listLock_);
  hr = db.Query("SELECT * FROM tb_output");
  // There is no return here: without rows the loop is skipped, but the board outputs still get the
  // site logic below.
  if (hr != S_OK) logMessage(LOG_PRI_WARNING, "out: no outputs in DB. use on board");
  for (; hr == S_OK; hr = db.Next()) {
    IROWKX* row = db.Row();
    const std::int32_t id = RowInt(row, "out_id");
    const std::int32_t address = RowInt(row, "out_addr");
    if (id == 0 || address == 0) continue;
    const bool visible = RowFlag(row, "out_visible");
    const bool autoOff = RowFlag(row, "out_autooff");
    // The column is scaled by 1000, so 5 gives 5000 ms; without auto-off the delay is 0.
    const std::uint32_t delayMs = autoOff ? static_cast<std::uint32_t>(RowInt(row, "out_offdelay")) * 1000u : 0;
    COutput* output = FindByAddress(address);
    // The address ties a row to its output, and the row's id replaces the output's own, so
    // requests then find it by that id. An unlisted address above kLastBoardOutputAddress makes a
    // network output; a lower one is skipped, unlogged.
    if (output) {
      output->SetId(id);
      output->SetAutoOff(autoOff, delayMs);
      output->SetEnabled(visible);
      ApplySiteLogic(*output);
      output->Mark(false);
    } else if (address > kLastBoardOutputAddress) {
      outputs_.push_back(std::make_unique<CPNetOutput>(id, address, visible, positiveLogic_, pnetHost_));
      output = outputs_.back().get();
      output->SetAutoOff(autoOff, delayMs);
    } else {
      continue;
    }
    logMessage(LOG_PRI_INFO, "out: %s output %d as %x", visible ? "use" : "disable", id, static_cast<unsigned>(address));
    output->SetAvailable();
  }
  // Reaches the board outputs that have no row; those with one get the same value again.
  for (auto& output : outputs_)
    if (output->Address() >= 1 && output->Address() <= kLastBoardOutputAddress) ApplySiteLogic(*output);
  return S_OK;
}

COutput* COutputManager::FindByAddress(std::int32_t address) {
  for (auto& output : outputs_)
    if (output->Address() == address) return output.get();
  return nullptr;
}

// Callers hold listLock_. Should two outputs share an id, the first in the list is found.
COutput* COutputManager::FindById(std::int32_t id) {
  for (auto& output : outputs_)
    if (output->Id() == id) return output.get();
  return nullptr;
}

void COutputManager::Advise() {
  if (!pnetHost_) return;
  if (!sink_) {
    sink_ = com::MakeObject<EventSink<_IPNetHostEvents>>();
    sink_->On<&_IPNetHostEvents::onDataOutput>(
        [this](std::int32_t pnetId, std::int32_t status) { OnDataOutput(pnetId, status); });
  }
  pnetLink_.Advise(pnetHost_.get(), sink_->Identity(), sink_->Events());
}

void COutputManager::OnDataOutput(std::int32_t pnetId, std::int32_t) {
  // Called by the network host's event, not through a queue, hence the lock. The status is not
  // looked at: a report from a known address is enough to make the output available.
  std::lock_guard list(listLock_);
  if (COutput* output = FindByAddress(pnetId)) output->SetAvailable();
}

// ---- worker -----------------------------------------------------------------------------

void COutputManager::Tick() {
  {
    std::lock_guard list(listLock_);
    for (auto& output : outputs_)
      if (output->Tick()) countsChanged_.store(true);
  }
  // Stands outside the block above because SaveState takes listLock_ itself, and one thread must
  // not lock a std::mutex twice.
  if (countsChanged_.load()) SaveState();
}

void COutputManager::SaveState() {
  std::vector<OutputStateRecord> records;
  {
    // Cleared under the list lock that requests hold while they set it: a request after
    // the snapshot marks the counts changed again, and the next tick writes it.
    std::lock_guard list(listLock_);
    countsChanged_.store(false);
    for (auto& output : outputs_) records.push_back({output->Id(), output->Address(), output->Counts()});
  }
  // Written from the copy with listLock_ released, so requests do not wait for the file.
  if (const int error = SaveOutputState(records)) {
    countsChanged_.store(true);  // tried again at the next tick
    logMessage(LOG_PRI_ERR, "out: can not write the state file. error %d", error);
    return;
  }
  stateSaved_ = true;
}

// The id is the key of the requests and of the file: a record restores the output that
// now has its id, wherever a reload moved it; records of ids no output has are skipped.
void COutputManager::RestoreState() {
  const std::optional<std::vector<OutputStateRecord>> records = LoadOutputState();
  if (!records) return;
  std::lock_guard list(listLock_);
  for (const OutputStateRecord& r : *records)
    if (COutput* output = FindById(r.id)) output->Restore(r.counts);
}

// ---- interface --------------------------------------------------------------------------

HRESULT COutputManager::get_OutputList(com::Variant* pVal) {
  if (!pVal) return E_POINTER;
  if (state_ != 2) return E_ACCESSDENIED;
  std::vector<std::int32_t> ids;
  {
    std::lock_guard list(listLock_);
    for (const auto& output : outputs_) ids.push_back(output->Id());
  }
  return MakeVariantIdArray(ids, pVal);
}

HRESULT COutputManager::get_OutputState(std::uint32_t Id, std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  // Unlike get_OutputList, this does not ask for a running module: an output can be read once it
  // is loaded.
  std::lock_guard list(listLock_);
  COutput* output = FindById(static_cast<std::int32_t>(Id));
  if (!output) {
    *pVal = OUTPUT_STATE_NOT_FOUND;
    return E_NOINTERFACE;
  }
  *pVal = output->StateValue();
  return S_OK;
}

HRESULT COutputManager::put_OutputState(std::uint32_t Id, std::int32_t State) {
  // The range is checked first, then the id, then the writer, so an unknown id gets E_NOINTERFACE
  // whoever asks. The lock is held until countsChanged_ is set, as SaveState relies on.
  if (State < OUTPUT_REQUEST_ON || State > OUTPUT_REQUEST_RESET) return E_INVALIDARG;
  std::lock_guard list(listLock_);
  COutput* output = FindById(static_cast<std::int32_t>(Id));
  if (!output) return E_NOINTERFACE;
  if (!AllowWriter("OutputState", kOutputSettingsKey)) return E_ACCESSDENIED;
  if (output->Apply(State)) countsChanged_.store(true);
  return S_OK;
}

}  // namespace zem::siteio
