// The remote alarm clear: every ended alarm not yet acknowledged (but alarm class 2 and
// signals 24 and 25) is acknowledged through the event manager, as on the console, and
// noted once in tb_remediation by user 1.
#include "protocols/tls350/commands/RemoteAlarmClear.h"

#include <cstdio>

#include "common/interfaces/EventManager.h"
#include "common/interfaces/InterfaceManager.h"
#include "common/sql/SqlQuote.h"
#include "platform/com/Activation.h"
#include "platform/log/Log.h"
#include "protocols/tls350/TlsEngine.h"

namespace zem::protocols {
namespace {

using zem::com::Bstr;
using zem::com::ComPtr;
using zem::sql::Literal;

// Both builds log these texts with the first build's name.
constexpr const char* kNoInterfaceManager = "vrproto350: can not open InterfaceManager. error %X";
constexpr const char* kNoEventManager = "vrproto350: can not open Event interface. error %X";
// The fixed text of the note statement takes about 170 characters. Two ids of up to 11 characters
// and a 19-character time bring it to about 210, so the cut at 255 leaves it whole. Longer fixed
// text has to stay within that margin, or the end of the statement is lost.
constexpr std::size_t kNoteStatementLimit = 255;

// Gives a null pointer when either step fails, after logging which one it was.
ComPtr<IEventManager> OpenEventManager() {
  IInterfaceManager::Describe();
  ComPtr<IInterfaceManager> manager;
  HRESULT hr = CoCreateInstance(CLSID_InterfaceManager, nullptr, CLSCTX_SERVER, IID_IInterfaceManager,
                                manager.put_void());
  // A call that succeeds but hands back no object counts as a failure, so the code below does not
  // call through a null pointer.
  if (SUCCEEDED(hr) && !manager) hr = E_NOINTERFACE;
  if (FAILED(hr)) {
    logWMessage(LOG_PRI_WARNING, kNoInterfaceManager, static_cast<unsigned>(hr));
    return nullptr;
  }
  IEventManager::Describe();
  ComPtr<IDispatch> dispatch;
  ComPtr<IEventManager> events;
  hr = manager->GetInterfaceVB(Bstr(kEventManagerProgId), dispatch.put());
  if (SUCCEEDED(hr) && !dispatch) hr = E_NOINTERFACE;
  if (SUCCEEDED(hr)) hr = dispatch->QueryInterface(IEventManager::kIid, events.put_void());
  if (SUCCEEDED(hr) && !events) hr = E_NOINTERFACE;
  if (FAILED(hr)) {
    logWMessage(LOG_PRI_WARNING, kNoEventManager, static_cast<unsigned>(hr));
    return nullptr;
  }
  return events;
}

}  // namespace

void ClearAlarmsRemotely(TlsReportService& reports) {
  const auto t = CTlsReplyBuilder::LocalNow();
  char now[64];
  // The time is taken once, before the loop, so the notes of one run all carry the same rem_time.
  std::snprintf(now, sizeof now, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);

  ComPtr<IEventManager> events = OpenEventManager();
  // Leaving before the query means no alarm is noted as cleared when there is nothing to
  // acknowledge it with.
  if (!events) return;

  // The notes go through a database object of their own, so the alarm query's result stays.
  DataAccessSession notes;
  if (SUCCEEDED(notes.CreateObject())) notes.Open();

  DataAccessSession& db = reports.Database();
  if (db.Query("SELECT alm_id FROM tb_alarm WHERE alm_state = 2 AND alm_checkedout IS NULL AND alm_class <> 2 AND "
               "alm_signal <> 24 AND alm_signal <> 25;") == S_OK) {
    do {
      std::int32_t id = 0;
      // In a do-while loop, continue jumps to the condition, so db.Next() still moves on to the
      // next alarm.
      if (FAILED(db.Row()->get_ValueInteger(Bstr("alm_id"), &id))) continue;
      ComPtr<IEvent> alarm;
      if (SUCCEEDED(events->Create(id, alarm.put())) && alarm) alarm->Acknowledge();
      alarm = nullptr;
      // Without a database object for the notes, alarms are still acknowledged, just not noted.
      if (!notes.Object()) continue;
      // The NOT EXISTS condition leaves an alarm that already has a remediation entry as it is, so
      // repeating the command adds no second note.
      std::string note = zem::sql::Format(
          "INSERT INTO tb_remediation(rem_uid, rem_aid, rem_time, rem_info) SELECT 1,?,?,'clear remotely by cmd 003' "
          "WHERE NOT EXISTS (SELECT * FROM tb_remediation WHERE rem_aid=?);",
          {Literal(id), Literal(now), Literal(id)});
      if (note.size() > kNoteStatementLimit) note.resize(kNoteStatementLimit);
      notes.Execute(note);
    } while (db.Next() == S_OK);
  }
  // Released by hand while notes still exists; by order of declaration it would go after notes.
  events = nullptr;
}

HRESULT RemoteAlarmClear(TlsReportService& reports, const char* request, unsigned length) {
  const bool display = TlsReportService::IsDisplayRequest(request, length);
  reports.Reply().Begin(request, length, display);
  ClearAlarmsRemotely(reports);
  return reports.Reply().End(display);
}

}  // namespace zem::protocols
