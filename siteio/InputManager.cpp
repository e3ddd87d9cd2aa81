/*
 * Turns reports from the board, the probe network and clients into begun and ended events, kept by
 * one CInput per input. The sources put InputReport records into queue_, and the worker takes them
 * out and finds the input by its address. state_ is 0 before CMD_INIT, 1 when ready and 2 while
 * running; commands_ lets one command at a time move it. Code that needs both locks takes
 * commands_ before listLock_.
 */
#include "siteio/InputManager.h"

#include <limits>

#include "common/CreatePeer.h"
#include "common/DataAccessSession.h"
#include "common/ModuleVersion.h"
#include "common/VariantIdArray.h"
#include "common/WriterRule.h"
#include "platform/log/Log.h"
#include "siteio/RowValues.h"

namespace zem::siteio {

using com::ComPtr;

namespace {

constexpr const char* kInputBuildDate = __DATE__ " " __TIME__;
// The queue has no limit: producers are never held and nothing is dropped.
constexpr ProducerQueuePolicy kUnboundedInputQueue{std::numeric_limits<std::size_t>::max(), 0,
                                                   std::numeric_limits<std::size_t>::max(), 1};
constexpr std::int32_t kBoardInputNumbers[] = {1, 2, 3};
constexpr std::int32_t kSoftwareInputNumbers[] = {5, 6, 7, 8};

}  // namespace

CInputManager::Worker::Worker(CInputManager* owner, zem::os::Event* wake)
    : CEventThread(EventThreadOptions::Reporting()), owner_(owner) {
  SetDataEvent(wake);
}

// Without the board's input event no input is processed: the worker ends at once.
int CInputManager::Worker::OnStart() {
  logOpen("zem/inp", kLogOptions, LOG_FAC_IO);
  char name[zem::board::kEventNameChars];
  if (InputGetEventName(owner_->Board(), name, sizeof name) != 0) return 1;
  bool existed = false;
  std::shared_ptr<zem::os::Event> event = zem::os::CreateNamedEvent(name, false, false, &existed);
  if (!existed) return 1;  // made just now: no driver sets it
  // The member keeps the event alive while the thread base has only a raw pointer to it, so OnExit
  // detaches the pointer before it releases the event.
  boardEvent_ = std::move(event);
  SetExtraEvent(boardEvent_.get());
  return 0;
}

void CInputManager::Worker::OnExit() {
  SetExtraEvent(nullptr);
  boardEvent_.reset();
}

CInputManager::CInputManager() : queue_(kUnboundedInputQueue), worker_(this, &wake_) {
  AddConnectionPoint(_IInputManagerEvents::kIid);
  ModuleVersion version(ZEM_THIS_MODULE);
  const char* fileVersion = SUCCEEDED(version.Load()) ? version.QueryValue(3) : "";
  logMessage(LOG_PRI_INFO, "inp: version %s - %s", fileVersion ? fileVersion : "", kInputBuildDate);
}

CInputManager::~CInputManager() {
  // Network reports are cut off first. The worker is then waited for without limit, since
  // ReadBoard uses board_ until the thread has ended, and the handle is closed last.
  pnetLink_.Unadvise();
  worker_.StopWorker(INFINITE);
  BoardClose(board_);
}

zem::board::BoardHandle CInputManager::Board() { return board_; }

// ---- module protocol --------------------------------------------------------------------

HRESULT CInputManager::Start(std::int32_t nCmd) {
  std::lock_guard lock(commands_);
  if (nCmd == CMD_INIT) return Init();
  if (nCmd == CMD_START) return StartRunning();
  return kModuleWrongState;
}

HRESULT CInputManager::Stop(std::int32_t nCmd) {
  std::lock_guard lock(commands_);
  if (nCmd == CMD_STOP) return StopRunning();
  if (nCmd == CMD_FINI) {
    if (state_ == 2) return kModuleWrongState;
    Fini();
    return S_OK;
  }
  return kModuleWrongState;
}

// May be repeated while stopped, because the board, the network peer and the fixed inputs are
// taken only where absent. A missing PNetHub is just logged, but a database that cannot be opened
// fails the command and leaves state_ as it was.
HRESULT CInputManager::Init() {
  if (state_ == 2) return kModuleWrongState;
  if (board_ == zem::board::kNoBoard) board_ = BoardOpen();
  LoadBoardInputs();
  if (!pnetHost_) {
    const HRESULT hr = CreatePeer(kPNetHostProgId, &pnetHost_);
    if (FAILED(hr))
      logMessage(LOG_PRI_WARNING, "inp: PNetHub interface error %x, use onboard only", static_cast<unsigned>(hr));
  }
  const HRESULT hr = LoadDatabaseInputs();
  if (SUCCEEDED(hr)) state_ = 1;
  return hr;
}

HRESULT CInputManager::StartRunning() {
  if (state_ != 1) return kModuleWrongState;
  Advise();
  worker_.StartWorker();
  state_ = 2;
  return S_OK;
}

HRESULT CInputManager::StopRunning() {
  if (state_ != 2) return kModuleWrongState;
  pnetLink_.Unadvise();
  worker_.StopWorker(kInputWorkerStopMs);
  state_ = 1;
  return S_OK;
}

// The inputs go without their events ending: the next CMD_INIT takes them up again.
void CInputManager::Fini() {
  {
    std::lock_guard list(listLock_);
    inputs_.clear();
  }
  queue_.Clear();
  pnetHost_ = nullptr;
  BoardClose(board_);
  board_ = zem::board::kNoBoard;
  state_ = 0;
}

// Works by mark and sweep: all inputs but those at addresses 1 to 3 are marked, a table row clears
// the mark at its address, and what is still marked is closed and erased. An input at address 12
// with a visible row keeps its record and open event; without a row its event ends with the
// removed status. StopRunning's result is ignored, as a module that was not running needs no stop.
HRESULT CInputManager::Reload() {
  logMessage(LOG_PRI_INFO, "inp: reload");
  std::lock_guard lock(commands_);
  const std::int32_t was = state_;
  StopRunning();
  {
    std::lock_guard list(listLock_);
    for (auto& input : inputs_) {
      const std::int32_t a = input->Address();
      input->Mark(!(a >= 1 && a <= 3));
    }
  }
  const HRESULT loaded = LoadDatabaseInputs();
  {
    std::lock_guard list(listLock_);
    for (auto it = inputs_.begin(); it != inputs_.end();) {
      if ((*it)->Marked()) {
        (*it)->CloseRemoved();
        it = inputs_.erase(it);
      } else {
        ++it;
      }
    }
  }
  if (SUCCEEDED(loaded) && was == 2) return StartRunning();
  return loaded;
}

void CInputManager::LoadBoardInputs() {
  std::lock_guard list(listLock_);
  for (const std::int32_t n : kBoardInputNumbers) {
    int state = 0, toggled = 0;
    if (FindByAddress(n) || InputGetState(board_, n, &state, &toggled) != 0) continue;
    inputs_.push_back(std::make_unique<CInput>(n, n, true));
    logMessage(LOG_PRI_INFO, "in: found on board input %u.", static_cast<unsigned>(n));
  }
  for (const std::int32_t n : kSoftwareInputNumbers)
    if (!FindByAddress(n)) inputs_.push_back(std::make_unique<CInput>(n, n, true));
}

HRESULT CInputManager::LoadDatabaseInputs() {
  DataAccessSession db;
  HRESULT hr = db.Create();
  if (FAILED(hr)) {
    logMessage(LOG_PRI_CRIT, "inp: DB access error: %x", static_cast<unsigned>(hr));
    return hr;
  }
  if (FAILED(hr = db.Open())) return hr;
  hr = db.Query("SELECT * FROM tb_input");
  // An empty table and a failed query both end here with success, so the module can run on the
  // fixed inputs alone.
  if (hr != S_OK) {
    logMessage(LOG_PRI_WARNING, "inp: no input in DB. use on board");
    return S_OK;
  }
  std::lock_guard list(listLock_);
  for (; hr == S_OK; hr = db.Next()) {
    IROWKX* row = db.Row();
    const std::int32_t id = RowInt(row, "inp_id");
    if (id == 0) continue;
    const std::int32_t address = RowInt(row, "inp_addr");
    const bool visible = RowFlag(row, "inp_visible");
    logMessage(LOG_PRI_INFO, "inp: %s input %d as %x", visible ? "use" : "disable", id, static_cast<unsigned>(address));
    // A listed address is only switched and unmarked, so two rows with one address never make two
    // inputs. An unlisted one needs an address above kLastFixedInput: 9 makes a new input, while
    // 4, which neither fixed list holds, is passed over.
    if (CInput* known = FindByAddress(address)) {
      known->SetEnabled(visible);
      known->Mark(false);
    } else if (address > kLastFixedInput) {
      inputs_.push_back(std::make_unique<CInput>(id, address, visible));
    }
  }
  return S_OK;
}

// Callers hold listLock_; the pointer is good only that long, since Reload may erase the input.
CInput* CInputManager::FindByAddress(std::int32_t address) {
  for (auto& input : inputs_)
    if (input->Address() == address) return input.get();
  return nullptr;
}

void CInputManager::Advise() {
  if (!pnetHost_) return;
  if (!sink_) {
    sink_ = com::MakeObject<EventSink<_IPNetHostEvents>>();
    sink_->On<&_IPNetHostEvents::onDataInput>(
        [this](std::int32_t pnetId, std::int32_t status) { OnDataInput(pnetId, status); });
  }
  pnetLink_.Advise(pnetHost_.get(), sink_->Identity(), sink_->Events());
}

// ---- reports ----------------------------------------------------------------------------

void CInputManager::Queue(const InputReport& report) {
  // The record goes in before the event is set; the other way round, the worker could wake to an
  // empty queue and leave the record lying.
  queue_.Push(report);
  wake_.Set();
}

// Bit 0 must be set for a report to count, and bit 4 is the level: 0x11 queues state 1, 0x01
// queues state 0 and 0x10 is ignored.
void CInputManager::OnDataInput(std::int32_t pnetId, std::int32_t status) {
  if ((status & 1) == 0) return;
  Queue({pnetId, (status & 0x10) != 0 ? 1 : 0, false});
}

void CInputManager::ApplyQueued() {
  while (std::optional<InputReport> r = queue_.Pop()) {
    std::lock_guard list(listLock_);
    if (CInput* input = FindByAddress(r->address)) input->SetState(r->state, r->toggled);
  }
}

// Runs on the worker but queues its findings, so they are applied in order with the other reports.
// Only toggled 1 is passed on as a toggle; other nonzero values are queued as a plain level.
void CInputManager::ReadBoard() {
  for (const std::int32_t n : kBoardInputNumbers) {
    int state = 0, toggled = 0;
    if (InputGetState(board_, n, &state, &toggled) == 0 && toggled != 0) Queue({n, state == 1 ? 1 : 0, toggled == 1});
  }
}

// ---- interface --------------------------------------------------------------------------

HRESULT CInputManager::get_InputList(com::Variant* pVal) {
  if (!pVal) return E_POINTER;
  if (state_ != 2) return E_ACCESSDENIED;
  std::vector<std::int32_t> ids;
  {
    std::lock_guard list(listLock_);
    for (const auto& input : inputs_) ids.push_back(input->Id());
  }
  return MakeVariantIdArray(ids, pVal);
}

HRESULT CInputManager::put_InputState(std::int32_t nAddr, std::int32_t bToogled, std::int32_t value) {
  // Other addresses are ignored with S_OK, before the writer rule is asked. For 5 to 8, S_OK means
  // queued, not yet applied.
  if (nAddr < kFirstSoftwareInput || nAddr > kLastSoftwareInput) return S_OK;
  if (!AllowWriter("InputState", kInputSettingsKey)) return E_ACCESSDENIED;
  Queue({nAddr, value, bToogled != 0});
  return S_OK;
}

}  // namespace zem::siteio
