#include "host/HostAlarms.h"

#include <cstdio>

#include "common/VariantDate.h"
#include "host/HostContext.h"
#include "common/interfaces/InterfaceManager.h"
#include "platform/com/Activation.h"
#include "platform/log/Log.h"
#include "platform/time/ZemTime.h"

namespace zem::host {

namespace {

using zem::com::Bstr;
using zem::com::ComPtr;
using zem::com::Variant;

// The event manager's dual interfaces, reached through IDispatch.
constexpr IID kIidEventManager = zem::com::MakeGuid("{0C511762-8009-424C-BD16-FC3CFE1461E8}");
constexpr DISPID kDispidCreate = 4;
constexpr DISPID kDispidBegin = 1;
constexpr DISPID kDispidEnd = 2;
constexpr DISPID kDispidId = 5;
constexpr DISPID kDispidClass = 6;
constexpr DISPID kDispidType = 7;
constexpr DISPID kDispidSourceType = 8;
constexpr DISPID kDispidSourceId = 9;
constexpr DISPID kDispidOverstep = 10;
constexpr DISPID kDispidStartTimeSystem = 11;
constexpr DISPID kDispidEndTimeSystem = 12;
constexpr DISPID kDispidStartTimeUser = 14;
constexpr DISPID kDispidEndTimeUser = 15;
constexpr DISPID kDispidSourceChannel = 19;

// DataAccess.
constexpr CLSID kClsidDaokx = zem::com::MakeGuid("{2BD7152D-A2C0-4510-9AC2-25BA2028966B}");
constexpr IID kIidDaokx = zem::com::MakeGuid("{CD735D68-4108-4BBB-9CD5-424A526BF0A0}");
constexpr DISPID kDispidOpen = 1;
constexpr DISPID kDispidExecute = 4;
constexpr DISPID kDispidGetInterface = 5;
constexpr DISPID kDispidMoveFirst = 1;
constexpr DISPID kDispidValueInteger = 10;

// The event manager through the host's own InterfaceManager, or null.
ComPtr<IDispatch> EventManager() {
  ComPtr<IInterfaceManager> manager;
  if (FAILED(CoCreateInstance(CLSID_InterfaceManager, nullptr, CLSCTX_SERVER, IID_IInterfaceManager,
                              manager.put_void())) ||
      !manager)
    return nullptr;
  ComPtr<IDispatch> module;
  if (FAILED(manager->GetInterfaceVB(Bstr("EventUnit.EventManager"), module.put())) || !module) return nullptr;
  ComPtr<IDispatch> events;
  if (FAILED(module->QueryInterface(kIidEventManager, events.put_void()))) return nullptr;
  return events;
}

ComPtr<IDispatch> CreateEvent(IDispatch* manager, std::int32_t id) {
  Variant result;
  if (FAILED(zem::com::InvokeMethod(manager, kDispidCreate, {Variant::I4(id)}, &result))) return nullptr;
  if (result.vt() != VT_DISPATCH || !result.pdispVal()) return nullptr;
  return ComPtr<IDispatch>(result.pdispVal());
}

Variant UserDate(std::uint64_t fileTime) {
  Variant date;
  FileTimeToVariantDate(fileTime, &date);
  return date;
}

}  // namespace

AlarmResult RaiseHostAlarm(AlarmRecord& record, const AlarmKind& kind) {
  if (record.id != 0 || record.sourceId == 0) return AlarmResult::kNothingToDo;
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  ComPtr<IDispatch> manager = EventManager();
  if (!manager) return AlarmResult::kUnreachable;
  ComPtr<IDispatch> event = CreateEvent(manager.get(), 0);
  if (!event) return AlarmResult::kUnreachable;
  Variant id;
  if (SUCCEEDED(zem::com::InvokeGet(event.get(), kDispidId, &id)) && SUCCEEDED(id.ChangeType(VT_I4)))
    record.id = id.i4();
  zem::com::InvokePut(event.get(), kDispidClass, Variant::I4(kind.alarmClass));
  zem::com::InvokePut(event.get(), kDispidType, Variant::I4(kind.type));
  zem::com::InvokePut(event.get(), kDispidSourceType, Variant::I4(kind.sourceType));
  zem::com::InvokePut(event.get(), kDispidSourceId, Variant::I4(record.sourceId));
  zem::com::InvokePut(event.get(), kDispidSourceChannel, Variant::I4(record.sourceChannel));
  zem::com::InvokePut(event.get(), kDispidStartTimeSystem, Variant::I8(static_cast<std::int64_t>(now.system.Value())));
  zem::com::InvokePut(event.get(), kDispidStartTimeUser, UserDate(now.user.Value()));
  zem::com::InvokePut(event.get(), kDispidOverstep, Variant::R4(0.0f));
  zem::com::InvokeMethod(event.get(), kDispidBegin);
  return AlarmResult::kDone;
}

AlarmResult EndHostAlarm(AlarmRecord& record) {
  if (record.id == 0) return AlarmResult::kNothingToDo;
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  ComPtr<IDispatch> manager = EventManager();
  if (!manager) return AlarmResult::kUnreachable;
  ComPtr<IDispatch> event = CreateEvent(manager.get(), record.id);
  if (event) {
    zem::com::InvokePut(event.get(), kDispidEndTimeSystem, Variant::I8(static_cast<std::int64_t>(now.system.Value())));
    zem::com::InvokePut(event.get(), kDispidEndTimeUser, UserDate(now.user.Value()));
    zem::com::InvokeMethod(event.get(), kDispidEnd);
  } else {
    logMessage(LOG_PRI_WARNING, "lost event %u", static_cast<unsigned>(record.id));
  }
  record.id = 0;
  return AlarmResult::kDone;
}

std::int32_t FindOpenAlarm(const AlarmKind& kind, const AlarmRecord& record) {
  ComPtr<IDispatch> dao;
  if (FAILED(CoCreateInstance(kClsidDaokx, nullptr, CLSCTX_SERVER, kIidDaokx, dao.put_void())) || !dao) return 0;
  Variant rs;
  Variant row;
  if (FAILED(zem::com::InvokeMethod(dao.get(), kDispidGetInterface, {Variant("IRSKX")}, &rs)) ||
      FAILED(zem::com::InvokeMethod(dao.get(), kDispidGetInterface, {Variant("IROWKX")}, &row)) ||
      rs.vt() != VT_DISPATCH || !rs.pdispVal() || row.vt() != VT_DISPATCH || !row.pdispVal())
    return 0;
  if (FAILED(zem::com::InvokeMethod(dao.get(), kDispidOpen, {Variant("\\Disk\\ZEM\\Db\\system.db"), Variant(""),
                                                             Variant("")})))
    return 0;
  char sql[256];
  std::snprintf(sql, sizeof(sql),
                "SELECT alm_id FROM tb_alarm WHERE alm_state = 1 AND alm_signal = %d AND alm_object = %d AND "
                "alm_objectid = %d AND alm_objectsubid = %d",
                kind.type, kind.sourceType, record.sourceId, record.sourceChannel);
  if (FAILED(zem::com::InvokeMethod(dao.get(), kDispidExecute, {Variant(sql)}))) return 0;
  if (zem::com::InvokeMethod(rs.pdispVal(), kDispidMoveFirst) != S_OK) return 0;
  Variant id;
  if (FAILED(zem::com::InvokeGet(row.pdispVal(), kDispidValueInteger, &id, {Variant("alm_id")})) ||
      FAILED(id.ChangeType(VT_I4)))
    return 0;
  return id.i4();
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
