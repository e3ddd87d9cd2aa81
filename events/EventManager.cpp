// CEventManager: the alarm list of the process, its module protocol and the delayed
// action worker.
#include "events/EventManager.h"

#include "common/ModuleVersion.h"
#include "common/interfaces/OutputManager.h"
#include "platform/com/Activation.h"
#include "platform/log/Log.h"

namespace zem::events {

using com::ComPtr;

namespace {
// The manager owns the process's list of alarms, stores their changes, fires their events and
// carries out action rules at once or after a delay. One recursive lock guards the list, the
// alarms' fields and queues, the requester and the mark, which is the time up to which delayed
// actions count as handled. Start and Stop have two phases, told apart by their argument: one for
// the requester and worker, the other for the saved alarms and mark. Begin rules with a delay wait
// in their alarm's queue until the worker's timed pass finds them due. Reports and output switches
// run outside the lock.
constexpr const char* kBuildDate = "2010.03.10";
}

CDazItem* CEventManager::AlarmInfo::CreateItem() {
  auto* e = new (std::nothrow) CEvent(m_);
  // Create relies on this reference: a count of 1 there means that only the list still holds the
  // alarm.
  if (e) e->AddRef();  // the list's reference
  return e;
}

CEventManager::CEventManager(int passCountdown, DWORD periodMs)
    : info_(this), worker_(this, &wake_, periodMs), passCountdown_(passCountdown) {
  events_ = &AddConnectionPoint(_IEventManagerEvents::kIid);
  ModuleVersion version(ZEM_THIS_MODULE);
  const char* fileVersion = SUCCEEDED(version.Load()) ? version.QueryValue(3) : "";
  logMessage(LOG_PRI_INFO, "event: version %s - %s", fileVersion, kBuildDate);
  // A first mark for the time before any state is loaded or any pass has run.
  mark_ = GetClassContinueTime();
}

CEventManager::~CEventManager() {
  // The worker must be stopped before the lock is taken: its pass needs the same lock and walks
  // the alarms cleared below.
  worker_.Stop(INFINITE);
  std::lock_guard lock(lock_);
  alarms_.Clear();
}

// ---- module protocol --------------------------------------------------------------------

HRESULT CEventManager::Start(std::int32_t State) {
  // CMD_START connects the report requester and starts the worker; other values load the saved
  // alarms.
  if (State == CMD_START) {
    ComPtr<IReportRequester> requester;
    CLSID clsid;
    // A requester that is not registered or cannot be created does not fail the start; report
    // rules are then skipped in ExecuteRule.
    if (SUCCEEDED(CLSIDFromProgID(kReportRequesterProgId, &clsid))) {
      ComPtr<IUnknown> unk;
      if (SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, unk.put_void())) &&
          SUCCEEDED(OleRun(unk.get())))
        unk.As(&requester);
    }
    {
      std::lock_guard lock(lock_);
      requester_ = requester;
    }
    // Started last, so the first pass already finds the requester in place.
    worker_.Start();
  } else {
    LoadPendingState();
  }
  return S_OK;
}

HRESULT CEventManager::Stop(std::int32_t State) {
  if (State == CMD_STOP) {
    // Waits without holding the lock, which a running pass may need to finish.
    worker_.Stop(INFINITE);
    ComPtr<IReportRequester> old;
    std::lock_guard lock(lock_);
    // The old requester is declared before the guard, so it is released after the lock is: its
    // release cannot run foreign code under the lock.
    old.Swap(requester_);
  } else {
    CAlarmRecord record;
    // Alarms and mark are saved before the list is cleared, as the next start rebuilds the waiting
    // queues from both.
    alarms_.SaveAll(record, info_);
    SavePendingActions();
    std::lock_guard lock(lock_);
    alarms_.Clear();
  }
  return S_OK;
}

// Picks up changed rules by queueing again from the current mark. Entries already waiting are
// refreshed, not doubled, and the worker is resumed only if it was paused here.
HRESULT CEventManager::Reload() {
  const bool paused = worker_.Pause() == 0;
  RequeueAll();
  if (paused) worker_.Resume();
  return S_OK;
}

void CEventManager::LoadPendingState() {
  CAlarmRecord record;
  alarms_.LoadAll(record, info_);
  {
    std::lock_guard lock(lock_);
    // The current time is the fallback; LoadPendingActions replaces it when a mark file exists.
    // RequeueAll has to come after both, since it compares against the mark.
    mark_ = GetClassContinueTime();
  }
  LoadPendingActions();
  RequeueAll();
}

void CEventManager::SavePendingActions() { WriteMarkFile(MarkTime()); }

void CEventManager::LoadPendingActions() {
  CZemTime mark;
  if (ReadMarkFile(&mark)) {
    std::lock_guard lock(lock_);
    mark_ = mark;
  }
}

CZemTime CEventManager::MarkTime() {
  std::lock_guard lock(lock_);
  return mark_;
}

// ---- alarm list -------------------------------------------------------------------------

HRESULT CEventManager::Create(std::int32_t Id, IEvent** ppEvent) {
  if (!ppEvent) return E_POINTER;
  *ppEvent = nullptr;
  // Id 0 asks for a new alarm, which gets its row at once; another id brings an existing row into
  // the list.
  if (Id == 0) {
    CAlarmRecord record;
    record.f.modified = true;  // an empty record, every column written
    const HRESULT hr = alarms_.Insert(record, info_);
    if (FAILED(hr)) return hr;
    Id = record.f.id;
  } else {
    CAlarmRecord record;
    // The result is not checked here: an id that did not reach the list makes get_ById fail below.
    alarms_.LoadOne(Id, record, info_);
  }
  // The caller's reference is taken before the sweep, so an ended alarm that was just asked for
  // has a count above 1 and stays.
  const HRESULT hr = get_ById(Id, ppEvent);

  // Ended alarms that no client holds any more leave the list.
  std::lock_guard lock(lock_);
  // Runs backwards because removing an entry shifts those after it.
  for (int i = alarms_.GetCount() - 1; i >= 0; --i) {
    CEvent* e = Listed(i);
    if (e->Fields().state == EVENT_STATE_ENDED && e->RefCount() == 1) alarms_.RemoveAt(i);
  }
  return hr;
}

HRESULT CEventManager::Remove(std::int32_t Id) {
  {
    std::lock_guard lock(lock_);
    if (Id == 0) return E_INVALIDARG;
    const int at = alarms_.IndexOfId(Id);
    // Only an alarm that has not begun may be deleted; active and ended ones keep their row.
    if (at < 0 || Listed(at)->Fields().state != EVENT_STATE_NEW) return E_INVALIDARG;
  }
  return alarms_.DeleteOne(Id, info_);
}

HRESULT CEventManager::get_ById(std::int32_t Id, IEvent** ppEvent) {
  if (!ppEvent) return E_POINTER;
  *ppEvent = nullptr;
  std::lock_guard lock(lock_);
  const int at = alarms_.IndexOfId(Id);
  if (at < 0) return E_INVALIDARG;
  // QueryInterface gives the caller a reference of its own, which keeps the alarm alive if it
  // leaves the list.
  return Listed(at)->QueryInterface(ppEvent);
}

HRESULT CEventManager::get_Event(std::int32_t Index, IEvent** ppEvent) {
  if (!ppEvent) return E_POINTER;
  *ppEvent = nullptr;
  std::lock_guard lock(lock_);
  if (Index < 0 || Index >= alarms_.GetCount()) return DISP_E_BADINDEX;
  return Listed(Index)->QueryInterface(ppEvent);
}

HRESULT CEventManager::NumberOfEvents(std::int32_t* pCount) {
  if (!pCount) return E_POINTER;
  std::lock_guard lock(lock_);
  *pCount = alarms_.GetCount();
  return S_OK;
}

HRESULT CEventManager::FindActive(std::int32_t Type, std::int32_t SourceType, std::int32_t SourceId,
                                  IEvent** ppEvent) {
  // Channel 0 is matched exactly; it does not stand for any channel.
  return FindActiveInChannel(Type, SourceType, SourceId, 0, ppEvent);
}

HRESULT CEventManager::FindActiveInChannel(std::int32_t Type, std::int32_t SourceType, std::int32_t SourceId,
                                           std::int32_t Channel, IEvent** ppEvent) {
  if (!ppEvent) return E_POINTER;
  *ppEvent = nullptr;
  std::lock_guard lock(lock_);
  CEvent* match = nullptr;
  for (int i = 0; i < alarms_.GetCount(); ++i) {
    const AlarmFields& f = Listed(i)->Fields();
    // New alarms count as well as active ones. The loop does not stop at a hit, so the last match
    // in the list wins.
    if (f.state < EVENT_STATE_ENDED && f.type == Type && f.sourceType == SourceType && f.sourceId == SourceId &&
        f.sourceChannel == Channel)
      match = Listed(i);
  }
  // S_FALSE is a success code: callers must check the pointer or the exact code, not just
  // SUCCEEDED.
  if (!match) return S_FALSE;
  return match->QueryInterface(ppEvent);
}

// ---- for the events ---------------------------------------------------------------------

void CEventManager::StoreAlarm(CEvent& event) {
  std::lock_guard lock(lock_);
  // Forced on because WriteRow skips an unmodified record, and a transition changes the state
  // without setting the flag.
  event.Fields().modified = true;
  CAlarmRecord record;
  event.CopyTo(record);
  alarms_.UpdateOne(record, info_);  // a failure is absorbed: the transition goes on
  event.Fields().modified = false;
}

void CEventManager::FireChange(const AlarmFields& f) {
  events_->Fire(DISPID_EVENTS_CHANGE, {com::Variant::I4(f.type), com::Variant::I4(f.sourceType),
                                       com::Variant::I4(f.sourceId), com::Variant::I4(f.sourceChannel),
                                       com::Variant::I4(f.state)});
}

void CEventManager::FireSave(std::int32_t id) { events_->Fire(DISPID_EVENTS_SAVE, {com::Variant::I4(id)}); }

ComPtr<IReportRequester> CEventManager::Requester() {
  std::lock_guard lock(lock_);
  // The copy holds its own reference, so the requester stays alive for the caller even if Stop
  // lets go of it meanwhile.
  return requester_;
}

// ---- action rules -----------------------------------------------------------------------

void CEventManager::RunRules(CEvent& event, const AlarmFields& key, int onState, bool allowDelay) {
  // Matching uses the snapshot from the transition, and the query runs before the lock is taken.
  const std::vector<ActionRule> rules =
      MatchActions(key.type, key.sourceType, key.sourceId, key.sourceChannel, onState);
  const ComPtr<IReportRequester> requester = Requester();
  for (const ActionRule& rule : rules) {
    if (allowDelay && rule.delay != 0) {
      std::lock_guard lock(lock_);
      // Ended meanwhile (a subscriber may end it on the Change of its Begin): End has
      // emptied the queue, and a delayed Begin rule must not run after the end.
      if (event.Fields().state == EVENT_STATE_ENDED) continue;
      // The delay counts from the alarm's start time, not from now: an alarm put in with a start
      // 40 seconds ago and a delay of 60 is due in about 20 seconds. Only a 'Y' as first letter
      // makes the action cancellable by an acknowledgement.
      event.Enqueue(DelayedAction{CZemTime(event.Fields().startSystem), static_cast<std::uint32_t>(rule.delay),
                                  !rule.ackCancel.empty() && rule.ackCancel[0] == 'Y', rule.id, key.id});
      continue;
    }
    ExecuteRule(rule, key.id, requester);
  }
}

void CEventManager::ExecuteRule(const ActionRule& rule, std::int32_t alarmId,
                                const ComPtr<IReportRequester>& requester) {
  // Code 1 requests a report and code 2 sets an output; other codes do nothing. Failures of either
  // are not passed on, so the remaining rules still run.
  switch (rule.code) {
    case 1:
      if (requester)
        requester->Request(com::Bstr(""), rule.arg1, rule.actionId, alarmId, 0, com::Bstr(rule.arg3));
      break;
    case 2: {
      // Through IDispatch: OutputState (DISPID 5) is what every output server answers.
      ComPtr<IDispatch> output;
      if (SUCCEEDED(com::CreateInstance<IDispatch>(kOutputManagerProgId, &output, CLSCTX_ALL)) && output)
        com::InvokePut(output.get(), DISPID_OUTPUTMANAGER_OUTPUTSTATE, com::Variant::I4(rule.arg2),
                       {com::Variant::UInt(static_cast<std::uint32_t>(rule.arg1))});
      break;
    }
    default:
      break;
  }
}

void CEventManager::RequeueDelayed(CEvent& event, CZemTime mark) {
  const AlarmFields f = event.Fields();
  // Only active alarms can have waiting actions: new ones have not begun and ended ones have had
  // their queue emptied.
  if (f.state != EVENT_STATE_ACTIVE) return;
  for (const ActionRule& rule : MatchActions(f.type, f.sourceType, f.sourceId, f.sourceChannel, kOnBegin)) {
    if (rule.delay == 0) continue;
    const bool ackCancel = !rule.ackCancel.empty() && rule.ackCancel[0] == 'Y';
    // Due before the mark: taken as done at the last pass.
    if (static_cast<std::int64_t>(DurationSec(mark, CZemTime(f.startSystem))) >= rule.delay) continue;
    // Repeats what Acknowledge did to the queue, which is not saved itself.
    if (f.ackSystem != 0 && ackCancel) continue;
    event.Enqueue(DelayedAction{CZemTime(f.startSystem), static_cast<std::uint32_t>(rule.delay), ackCancel, rule.id,
                                f.id});
  }
}

void CEventManager::RequeueAll() {
  std::lock_guard lock(lock_);
  for (int i = 0; i < alarms_.GetCount(); ++i) RequeueDelayed(*Listed(i), mark_);
}

void CEventManager::OnWorkerTimeout() {
  // Lets the first timeouts pass: a countdown of 3 skips three of them, and the fourth runs a
  // pass. The mark stays where it was until then, so a stop in that time saves the earlier one.
  if (passCountdown_ > 0) {
    --passCountdown_;
    return;
  }
  passCountdown_ = 0;
  {
    std::lock_guard lock(lock_);
    // The mark is moved first, and the pass measures every delay against this one value.
    mark_ = GetClassContinueTime();
  }
  RunDuePass();
}

void CEventManager::RunDuePass() {
  // The due entries are taken out under the lock; the requests and output switches run
  // after it is released (a report request may wait seconds for the spooler).
  std::vector<DelayedAction> due;
  ComPtr<IReportRequester> requester;
  {
    std::lock_guard lock(lock_);
    requester = requester_;
    for (int i = 0; i < alarms_.GetCount(); ++i) {
      std::vector<DelayedAction>& queue = Listed(i)->Queue();
      // Goes backwards so that erasing an entry leaves the positions still to visit unchanged. Due
      // actions of one alarm therefore run in the reverse of their queue order.
      for (std::size_t k = queue.size(); k-- > 0;) {
        const DelayedAction& a = queue[k];
        // A delay of 60 is due once the mark is 60 seconds or more past the base; an entry missed
        // by one pass is caught by the next.
        if (static_cast<std::int64_t>(DurationSec(mark_, a.base)) >= static_cast<std::int64_t>(a.delay)) {
          due.push_back(a);
          queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(k));
        }
      }
    }
  }
  // Rules are read again by id when due, so changed arguments take effect and a deleted rule runs
  // nothing. The entries have already left their queues, so a failed action is not tried again by
  // a later pass.
  for (const DelayedAction& a : due)
    for (const ActionRule& rule : ActionById(a.ruleId)) ExecuteRule(rule, a.alarmId, requester);
}

}  // namespace zem::events
