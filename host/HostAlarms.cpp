#include "host/HostAlarms.h"

#include <cstdio>

#include "common/VariantDate.h"
#include "host/HostContext.h"
#include "common/interfaces/DataAccess.h"
#include "common/interfaces/EventManager.h"
#include "common/interfaces/InterfaceManager.h"
#include "platform/com/Activation.h"
#include "platform/log/Log.h"
#include "platform/time/ZemTime.h"

namespace zem::host {

namespace {

using zem::com::Bstr;
using zem::com::ComPtr;
using zem::com::Variant;

// The event manager through the host's own InterfaceManager, or null.
ComPtr<IEventManager> EventManager() {
  ComPtr<IInterfaceManager> manager;
  if (FAILED(CoCreateInstance(CLSID_InterfaceManager, nullptr, CLSCTX_SERVER, IID_IInterfaceManager,
                              manager.put_void())) ||
      !manager)
    return nullptr;
  ComPtr<IDispatch> module;
  if (FAILED(manager->GetInterfaceVB(Bstr(kEventManagerProgId), module.put())) || !module) return nullptr;
  // A proxy gives out the typed forms only when this process knows their descriptions.
  IEventManager::Describe();
  IEvent::Describe();
  ComPtr<IEventManager> events;
  if (FAILED(module.As(&events))) return nullptr;
  return events;
}

ComPtr<IEvent> CreateEvent(IEventManager* manager, std::int32_t id) {
  ComPtr<IEvent> event;
  if (FAILED(manager->Create(id, event.put()))) return nullptr;
  return event;
}

Variant UserDate(std::uint64_t fileTime) {
  Variant date;
  FileTimeToVariantDate(fileTime, &date);
  return date;
}

// One of the session's recordset interfaces (IRSKX, IROWKX) by name.
template <class I>
ComPtr<I> SessionInterface(IDAOKX* dao, const char* name) {
  I::Describe();
  ComPtr<IDispatch> disp;
  if (FAILED(dao->GetInterface(Bstr(name), disp.put())) || !disp) return nullptr;
  ComPtr<I> typed;
  if (FAILED(disp.As(&typed))) return nullptr;
  return typed;
}

}  // namespace

AlarmResult RaiseHostAlarm(AlarmRecord& record, const AlarmKind& kind) {
  if (record.id != 0 || record.sourceId == 0) return AlarmResult::kNothingToDo;
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  ComPtr<IEventManager> manager = EventManager();
  if (!manager) return AlarmResult::kUnreachable;
  ComPtr<IEvent> event = CreateEvent(manager.get(), 0);
  if (!event) return AlarmResult::kUnreachable;
  std::int32_t id = 0;
  if (SUCCEEDED(event->get_Id(&id))) record.id = id;
  event->put_Class(kind.alarmClass);
  event->put_Type(kind.type);
  event->put_SourceType(kind.sourceType);
  event->put_SourceId(record.sourceId);
  event->put_SourceChannel(record.sourceChannel);
  event->put_StartTimeSystem(static_cast<std::int64_t>(now.system.Value()));
  event->put_StartTimeUser(UserDate(now.user.Value()));
  event->put_Overstep(0.0f);
  event->Begin();
  return AlarmResult::kDone;
}

AlarmResult EndHostAlarm(AlarmRecord& record) {
  if (record.id == 0) return AlarmResult::kNothingToDo;
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  ComPtr<IEventManager> manager = EventManager();
  if (!manager) return AlarmResult::kUnreachable;
  ComPtr<IEvent> event = CreateEvent(manager.get(), record.id);
  if (event) {
    event->put_EndTimeSystem(static_cast<std::int64_t>(now.system.Value()));
    event->put_EndTimeUser(UserDate(now.user.Value()));
    event->End();
  } else {
    logMessage(LOG_PRI_WARNING, "lost event %u", static_cast<unsigned>(record.id));
  }
  record.id = 0;
  return AlarmResult::kDone;
}

std::int32_t FindOpenAlarm(const AlarmKind& kind, const AlarmRecord& record) {
  IDAOKX::Describe();
  ComPtr<IDAOKX> dao;
  if (FAILED(CoCreateInstance(CLSID_DAOKX, nullptr, CLSCTX_SERVER, IDAOKX::kIid, dao.put_void())) || !dao) return 0;
  const ComPtr<IRSKX> rs = SessionInterface<IRSKX>(dao.get(), "IRSKX");
  const ComPtr<IROWKX> row = SessionInterface<IROWKX>(dao.get(), "IROWKX");
  if (!rs || !row) return 0;
  if (FAILED(dao->Open(Bstr("\\Disk\\ZEM\\Db\\system.db"), Bstr(""), Bstr("")))) return 0;
  char sql[256];
  std::snprintf(sql, sizeof(sql),
                "SELECT alm_id FROM tb_alarm WHERE alm_state = 1 AND alm_signal = %d AND alm_object = %d AND "
                "alm_objectid = %d AND alm_objectsubid = %d",
                kind.type, kind.sourceType, record.sourceId, record.sourceChannel);
  if (FAILED(dao->Execute(Bstr(sql)))) return 0;
  if (rs->MoveFirst() != S_OK) return 0;
  std::int32_t id = 0;
  if (FAILED(row->get_ValueInteger(Bstr("alm_id"), &id))) return 0;
  return id;
}

void HostAlarms::LookupOpenAlarms() {
  const std::int32_t power = FindOpenAlarm(kPowerAlarm, AlarmRecord{});
  const std::int32_t battery = FindOpenAlarm(kBatteryAlarm, AlarmRecord{});
  std::lock_guard<std::mutex> guard(lock_);
  power_.record.id = power;
  powerFromStart_ = power;
  battery_.record.id = battery;
}

void HostAlarms::Apply(Slot& slot) {
  if (!slot.pending) return;
  const AlarmResult r = *slot.pending ? RaiseHostAlarm(slot.record, slot.kind) : EndHostAlarm(slot.record);
  if (r != AlarmResult::kUnreachable) slot.pending.reset();
}

void HostAlarms::OnPowerNotify(std::intptr_t lParam) {
  std::lock_guard<std::mutex> guard(lock_);
  Slot* slot = nullptr;
  switch (lParam) {
    case 1: slot = &power_; slot->pending = true; break;
    case 0: slot = &power_; slot->pending = false; break;
    case 3: slot = &battery_; slot->pending = true; break;
    case 2: slot = &battery_; slot->pending = false; break;
    default: return;
  }
  // The event manager is handed out only while the modules run; otherwise the notice
  // waits for the start summary.
  const std::int32_t state = host_.State();
  if (state == kStateRunning || state == kStateStorageLost) Apply(*slot);
}

void HostAlarms::OnRunning() {
  std::lock_guard<std::mutex> guard(lock_);
  if (powerFromStart_ != 0) {
    // Only the alarm left from before the start is ended here; one raised by this
    // process stays open until the power comes back.
    if (power_.record.id != powerFromStart_ || EndHostAlarm(power_.record) != AlarmResult::kUnreachable)
      powerFromStart_ = 0;
  }
  Apply(power_);
  Apply(battery_);
}

std::int32_t HostAlarms::PowerAlarmId() const {
  std::lock_guard<std::mutex> guard(lock_);
  return power_.record.id;
}
std::int32_t HostAlarms::BatteryAlarmId() const {
  std::lock_guard<std::mutex> guard(lock_);
  return battery_.record.id;
}

}  // namespace zem::host
