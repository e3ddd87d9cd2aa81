// Raising, ending and finding one alarm through the running event manager, which the
// host's InterfaceManager hands out ("EventUnit.EventManager"). The alarm key is the
// tb_alarm key: Type (alm_signal), SourceType (alm_object), SourceId (alm_objectid) and
// SourceChannel (alm_objectsubid).
#pragma once

#include <cstdint>
#include <optional>

#include "common/interfaces/EventManager.h"
#include "platform/com/ComPtr.h"

namespace zem {

struct AlarmKey {
  std::int32_t type = 0;
  std::int32_t sourceType = 0;
  std::int32_t sourceId = 0;
  std::int32_t sourceChannel = 0;
};

// The event manager of the host's InterfaceManager, or null when it cannot be reached.
zem::com::ComPtr<IEventManager> RunningEventManager();

// A new event with the key and class, started now with the overstep and begun. S_OK with
// its id; a failure HRESULT (no event manager: E_NOINTERFACE) leaves *id 0.
HRESULT BeginAlarm(const AlarmKey& key, std::int32_t alarmClass, std::int32_t* id, float overstep = 0.0f);

// Ends the event of this id now (with EndStatus when given). S_OK; E_NOINTERFACE without
// an event manager; the failure of Create when it no longer knows the id.
HRESULT EndAlarm(std::int32_t id, std::optional<std::int32_t> endStatus = std::nullopt);

// alm_id of the active tb_alarm row of the key in "\Disk\ZEM\Db\system.db" (only the
// row with that id when onlyId is given), or 0.
std::int32_t FindActiveAlarm(const AlarmKey& key, std::int32_t onlyId = 0);

}  // namespace zem
