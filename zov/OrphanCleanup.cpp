/*
 * Closes alarms and reports left open for tanks that are not in the given list. Both functions run
 * the caller's statement, check each row's type again, skip listed tanks and collect the remaining
 * ids before changing anything. Alarms are then ended through the event manager, while reports are
 * rewritten directly in their table.
 */
#include "zov/OrphanCleanup.h"

#include <vector>

#include "common/DataAccessSession.h"
#include "common/sql/SqlQuote.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Variant.h"
#include "platform/time/OleDate.h"
#include "platform/time/ZemTime.h"
#include "zov/LeakReport.h"
#include "zov/RowValues.h"

namespace zem::zov {
namespace {

// The current time pair: the continuous time and the local time as a DATE.
struct OrphanEndTime {
  std::int64_t system = 0;
  double user = 0.0;
};

// Both values come from one clock reading, so the continuous and the local end time name the same
// instant.
OrphanEndTime OrphanEndTimeNow() {
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  OrphanEndTime t;
  t.system = static_cast<std::int64_t>(now.system.Value());
  FileTimeToVariantDate(now.user.Value(), &t.user);
  return t;
}

}  // namespace

HRESULT EndOrphanedAlarms(IEventManager* events, std::int32_t objectType, const std::string& statement,
                          const TankIdList& tanks) {
  std::vector<std::int32_t> orphans;
  {
    DataAccessSession db;
    HRESULT hr = db.CreateAndOpen();
    if (FAILED(hr)) return hr;
    hr = db.Query(statement);
    if (FAILED(hr)) return hr;
    for (; hr == S_OK; hr = db.Next()) {
      std::int32_t value = 0;
      ReadInteger(db.Row(), "alm_object", &value);
      if (value != objectType) continue;
      ReadInteger(db.Row(), "alm_objectid", &value);
      if (ListsTank(tanks, value)) continue;
      ReadInteger(db.Row(), "alm_id", &value);
      orphans.push_back(value);
    }
  }
  // Without an event manager the orphans are left as they are, and the result is still S_OK.
  if (!events) return S_OK;

  const OrphanEndTime now = OrphanEndTimeNow();
  for (const std::int32_t id : orphans) {
    com::ComPtr<IEvent> event;
    events->Create(id, event.put());
    if (!event) continue;
    // Preset to ended, so an event is touched only when get_State reports an earlier state.
    std::int32_t state = EVENT_STATE_ENDED;
    if (FAILED(event->get_State(&state)) || state >= EVENT_STATE_ENDED) continue;
    // The end times and status are set first, so they are in place when End is called.
    event->put_EndTimeSystem(now.system);
    event->put_EndTimeUser(com::Variant::Date(now.user));
    event->put_EndStatus(1);
    event->End();
  }
  return S_OK;
}

HRESULT CloseOrphanedReports(bool zovTable, std::int32_t reportType, const std::string& statement,
                             const TankIdList& tanks) {
  const std::string prefix = zovTable ? "srp_" : "rpt_";
  const std::string table = zovTable ? "tb_sleakreport" : "tb_tleakreport";
  DataAccessSession db;
  HRESULT hr = db.CreateAndOpen();
  if (FAILED(hr)) return hr;
  hr = db.Query(statement);
  if (FAILED(hr)) return hr;
  // The ids are gathered first because the Query calls below reuse this session and would replace
  // the selection being walked.
  std::vector<std::int32_t> orphans;
  for (; hr == S_OK; hr = db.Next()) {
    std::int32_t value = 0;
    ReadInteger(db.Row(), prefix + "type", &value);
    if (value != reportType) continue;
    ReadInteger(db.Row(), prefix + "tankid", &value);
    if (ListsTank(tanks, value)) continue;
    ReadInteger(db.Row(), prefix + "id", &value);
    orphans.push_back(value);
  }

  // Each row is written on a selection of its own: Update runs the current selection
  // again, so a row that no longer matches it would move the next one under the cursor.
  HRESULT unwritten = S_OK;
  for (const std::int32_t id : orphans) {
    hr = db.Query("SELECT * FROM " + table + " WHERE " + prefix + "id = " + sql::Literal(id));
    // A success code other than S_OK means there is no row to write; it is passed over and not
    // counted as a failure.
    if (hr == S_OK) {
      const OrphanEndTime now = OrphanEndTimeNow();
      WriteBigInteger(db.Row(), prefix + "ends_ct", now.system);
      WriteDate(db.Row(), prefix + "ends", now.user);
      // Status 6 takes the row out of the running reports (7), while FindNewer still finds it
      // under kInconclusiveReport.
      WriteInteger(db.Row(), prefix + "leak_status", kReportClosedOrphan);
      hr = db.Cursor()->Update();
    }
    // Keeps the first failure and carries on: if the second of three ids fails, the third is still
    // written and the second's error is returned.
    if (FAILED(hr) && SUCCEEDED(unwritten)) unwritten = hr;
  }
  return unwritten;
}

}  // namespace zem::zov
