// The host's own alarms, raised and ended through the running event manager that the
// host's InterfaceManager hands out ("EventUnit.EventManager"), all by late binding.
//
// Power and battery notices (WM_POWER_NOTIFY) that arrive while the event manager cannot
// be reached (the host is loading, starting or stopping its modules) are kept pending and
// acted on once the host runs, so that no power transition is lost.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace zem::host {

class HostContext;

// One alarm the host keeps: the id of its open tb_alarm row (0 = none) and its source.
struct AlarmRecord {
  std::int32_t id = 0;
  std::int32_t sourceId = 1;
  std::int32_t sourceChannel = 0;
};

// Class, Type and SourceType of an alarm.
struct AlarmKind {
  std::int32_t alarmClass = 8;
  std::int32_t type = 0;
  std::int32_t sourceType = 0;
};

inline constexpr AlarmKind kPowerAlarm{8, 48, 0};
inline constexpr AlarmKind kBatteryAlarm{8, 1, 12};

// How a raise or end went.
enum class AlarmResult {
  kDone,         // the event was raised or ended (or was "lost" and forgotten)
  kNothingToDo,  // raise with an alarm open (or no source), end with none open
  kUnreachable,  // no event manager: nothing changed
};

// Raises the alarm when none is open: a new event with the record's source, begun now.
AlarmResult RaiseHostAlarm(AlarmRecord& record, const AlarmKind& kind);
// Ends the open alarm; an alarm the event manager no longer knows is logged
// "lost event %u" and forgotten.
AlarmResult EndHostAlarm(AlarmRecord& record);
// The alm_id of the active tb_alarm row of this key in "\Disk\ZEM\Db\system.db", or 0.
std::int32_t FindOpenAlarm(const AlarmKind& kind, const AlarmRecord& record);

class HostAlarms {
 public:
  explicit HostAlarms(HostContext& host) : host_(host) {}

  // Start-up: the open power and battery alarms left from before.
  void LookupOpenAlarms();
  // WM_POWER_NOTIFY: 1 on battery, 0 power restored, 3 no battery, 2 battery present.
  void OnPowerNotify(std::intptr_t lParam);
  // Start summary (service thread): ends the power alarm still open from before the
  // start and acts on the notices kept pending.
  void OnRunning();

  std::int32_t PowerAlarmId() const;
  std::int32_t BatteryAlarmId() const;

 private:
  struct Slot {
    AlarmRecord record;
    AlarmKind kind;
    std::optional<bool> pending;  // raise (true) or end (false) still to be done
  };
  void Apply(Slot& slot);

  HostContext& host_;
  mutable std::mutex lock_;
  Slot power_{{}, kPowerAlarm, std::nullopt};
  Slot battery_{{}, kBatteryAlarm, std::nullopt};
  std::int32_t powerFromStart_ = 0;  // id of the power alarm found open at start-up
};

}  // namespace zem::host
