/*
 * Starts, ends and looks up alarms. Starting and ending go through an event object obtained from
 * the running event manager, while the lookup reads tb_alarm over a database session of its own.
 * The id that BeginAlarm returns is what EndAlarm later passes to Create to reach the same event.
 */
#include "common/EventAlarm.h"

#include <cstdio>

#include "common/DataAccessSession.h"
#include "common/VariantDate.h"
#include "common/interfaces/InterfaceManager.h"
#include "platform/com/Activation.h"
#include "platform/time/ZemTime.h"

namespace zem {
namespace {

using zem::com::Bstr;
using zem::com::ComPtr;
using zem::com::Variant;

Variant UserDate(std::uint64_t fileTime) {
  Variant date;
  FileTimeToVariantDate(fileTime, &date);
  return date;
}

}  // namespace

ComPtr<IEventManager> RunningEventManager() {
  IInterfaceManager::Describe();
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

HRESULT BeginAlarm(const AlarmKey& key, std::int32_t alarmClass, std::int32_t* id, float overstep) {
  *id = 0;
  // Read before the manager is fetched, so time spent reaching it does not shift the start. Both
  // start stamps come from this one reading.
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  ComPtr<IEventManager> manager = RunningEventManager();
  if (!manager) return E_NOINTERFACE;
  ComPtr<IEvent> event;
  // Id 0 asks for a new event; EndAlarm passes an existing id here instead.
  HRESULT hr = manager->Create(0, event.put());
  if (FAILED(hr)) return hr;
  if (!event) return E_POINTER;
  std::int32_t made = 0;
  if (FAILED(hr = event->get_Id(&made))) return hr;
  event->put_Class(alarmClass);
  event->put_Type(key.type);
  event->put_SourceType(key.sourceType);
  event->put_SourceId(key.sourceId);
  event->put_SourceChannel(key.sourceChannel);
  event->put_StartTimeSystem(static_cast<std::int64_t>(now.system.Value()));
  event->put_StartTimeUser(UserDate(now.user.Value()));
  event->put_Overstep(overstep);
  // The id is handed out only once Begin has succeeded, so a failure here still leaves *id at 0.
  if (FAILED(hr = event->Begin())) return hr;
  *id = made;
  return S_OK;
}

HRESULT EndAlarm(std::int32_t id, std::optional<std::int32_t> endStatus) {
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  ComPtr<IEventManager> manager = RunningEventManager();
  if (!manager) return E_NOINTERFACE;
  ComPtr<IEvent> event;
  HRESULT hr = manager->Create(id, event.put());
  if (FAILED(hr)) return hr;
  if (!event) return E_POINTER;
  event->put_EndTimeSystem(static_cast<std::int64_t>(now.system.Value()));
  event->put_EndTimeUser(UserDate(now.user.Value()));
  if (endStatus) event->put_EndStatus(*endStatus);
  return event->End();
}

std::int32_t FindActiveAlarm(const AlarmKey& key, std::int32_t onlyId) {
  DataAccessSession db;
  if (FAILED(db.CreateAndOpen())) return 0;
  char sql[320];
  // Five integers of at most 11 characters each keep the full text under 200 characters, optional
  // condition included. n is the length so far, so the append below overwrites the terminator.
  int n = std::snprintf(sql, sizeof sql,
                        "SELECT alm_id FROM tb_alarm WHERE alm_state = 1 AND alm_signal = %d AND alm_object = %d AND "
                        "alm_objectid = %d AND alm_objectsubid = %d",
                        key.type, key.sourceType, key.sourceId, key.sourceChannel);
  if (onlyId != 0) std::snprintf(sql + n, sizeof sql - static_cast<std::size_t>(n), " AND alm_id = %d", onlyId);
  std::int32_t id = 0;
  // Only S_OK counts as a found row; other success codes also give 0.
  if (db.Query(sql) == S_OK && FAILED(db.Row()->get_ValueInteger(Bstr("alm_id"), &id))) id = 0;
  return id;
}

}  // namespace zem
