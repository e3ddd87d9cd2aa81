#include "host/HostAlarms.h"

#include "common/EventAlarm.h"
#include "host/HostContext.h"
#include "platform/log/Log.h"

namespace zem::host {

namespace {

AlarmKey KeyOf(const AlarmKind& kind, const AlarmRecord& record) {
  return {kind.type, kind.sourceType, record.sourceId, record.sourceChannel};
}

}  // namespace

AlarmResult RaiseHostAlarm(AlarmRecord& record, const AlarmKind& kind) {
  if (record.id != 0 || record.sourceId == 0) return AlarmResult::kNothingToDo;
  std::int32_t id = 0;
  // A raise that did not go through is kept pending and tried again.
  if (FAILED(BeginAlarm(KeyOf(kind, record), kind.alarmClass, &id))) return AlarmResult::kUnreachable;
  record.id = id;
  return AlarmResult::kDone;
}

AlarmResult EndHostAlarm(AlarmRecord& record) {
  if (record.id == 0) return AlarmResult::kNothingToDo;
  const HRESULT hr = EndAlarm(record.id);
  if (hr == E_NOINTERFACE) return AlarmResult::kUnreachable;
  if (FAILED(hr)) logMessage(LOG_PRI_WARNING, "lost event %u", static_cast<unsigned>(record.id));
  record.id = 0;
  return AlarmResult::kDone;
}

std::int32_t FindOpenAlarm(const AlarmKind& kind, const AlarmRecord& record) {
  return FindActiveAlarm(KeyOf(kind, record));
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
