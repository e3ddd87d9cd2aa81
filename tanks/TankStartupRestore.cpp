/*
 * Closes database rows left open by tanks that do not resume from a saved state, and serves two
 * row requests for a single tank. StartupRestore takes one time stamp and one TankDb through
 * alarms, deliveries and leak tests in turn, then lets the tanks settle their density events.
 * Alarms end through event objects, while deliveries and leak tests are first gathered as
 * RowChange entries and written by ApplyChanges once the walk is over. CloseOpenDeliveries follows
 * the same gather-then-write path. The database work runs inside RunAbandonable, so a failing call
 * gives up that block alone.
 */
#include "tanks/TankStartupRestore.h"

#include <algorithm>
#include <string>

#include "common/ComErrorHook.h"
#include "common/sql/SqlQuote.h"
#include "platform/log/Log.h"
#include "tanks/TankDb.h"
#include "tanks/TankEvents.h"
#include "tanks/TankLogTag.h"
#include "tanks/TankManager.h"

namespace zem::tanks {

namespace {

constexpr std::int32_t kDeliveryClosed = 3;
constexpr std::int32_t kDeliveryVoid = 0;
constexpr std::int32_t kDeliveryProvisional = 2;
constexpr std::int32_t kLeakTestClosedAtRestart = 6;
constexpr std::int32_t kStatisticalLeakTest = 3;
constexpr std::int32_t kLeakTestPassed = 0;

// Runs the statement and hands each row to `visit` while the cursor moves (S_OK).
template <class Visit>
void EachRow(TankDb& db, const std::string& sql, Visit&& visit) {
  // visit must not run a statement on the same db, since that would replace the rows being walked;
  // the callers gather their changes instead.
  db.Execute(sql);
  if (db.RecordCount() <= 0) return;
  for (HRESULT hr = db.MoveFirst(); hr == S_OK; hr = db.MoveNext()) visit(db.Row());
}

class RestoredTanks {
 public:
  explicit RestoredTanks(const std::vector<std::int32_t>& ids) : ids_(ids) {}
  bool Listed(std::int32_t id) const { return std::find(ids_.begin(), ids_.end(), id) != ids_.end(); }

 private:
  // Held by reference, so the caller's list must outlive this object.
  const std::vector<std::int32_t>& ids_;
};

// One event manager for the pass; without one the pass is skipped.
void EndUnlistedAlarms(TankDb& db, const RestoredTanks& tanks, const ZEMTIME_CZEMTIME& at) {
  db.Execute("SELECT * FROM tb_alarm WHERE alm_object = 1 AND alm_state = 1");
  if (db.RecordCount() <= 0) return;
  com::ComPtr<IEventManager> manager = CreateTankEventManager();
  if (!manager) return;
  for (HRESULT hr = db.MoveFirst(); hr == S_OK; hr = db.MoveNext()) {
    if (tanks.Listed(GuardedInt(db.Row(), "alm_objectid"))) continue;
    const std::int32_t alarmId = GuardedInt(db.Row(), "alm_id");
    com::ComPtr<IEvent> event;
    const HRESULT reopened = manager->Create(alarmId, event.put());
    CheckEventCall(reopened, manager.get(), IEventManager::kIid);
    // A call can succeed and still hand back no object; that is reported as E_FAIL before the
    // lines below use the event.
    if (!event) ComErrorHook(kTankLogTag, E_FAIL, manager.get(), IEventManager::kIid);
    // The end time and status are set first, and End comes last.
    PutEndTimes(event.get(), at);
    CheckEventCall(event->put_EndStatus(1), event.get(), IEvent::kIid);
    CheckEventCall(event->End(), event.get(), IEvent::kIid);
  }
}

// A row to change: its key, the new state and whether it ends now.
struct RowChange {
  std::int32_t key;
  std::int32_t state;
  bool ends;
};

// Writes the changes row by row, each row read again by its key: an update re-runs the
// statement that loaded the row, so rows that leave a selection would shift its walk.
void ApplyChanges(TankDb& db, const std::string& table, const std::string& key, const char* stateColumn,
                  const char* endColumn, const std::vector<RowChange>& changes, const ZEMTIME_CZEMTIME& at) {
  for (const RowChange& c : changes) {
    db.Execute(sql::Format("SELECT * FROM " + table + " WHERE " + key + " = ?", {sql::Literal(c.key)}));
    if (db.MoveFirst() != S_OK) continue;  // gone meanwhile
    GuardedPutInt(db.Row(), stateColumn, c.state);
    if (c.ends) GuardedPutTimePair(db.Row(), endColumn, at);
    db.Update();
  }
}

// A provisionally ended delivery (state 2) is closed and keeps its end; any other is void
// from the end time on.
RowChange DeliveryChange(std::int32_t key, std::int32_t state, bool all) {
  // State 1 gives 0 with a new end time, state 2 gives 3 with its stored end. With all set, state
  // 2 is treated like state 1.
  if (state == kDeliveryProvisional && !all) return {key, kDeliveryClosed, false};
  return {key, kDeliveryVoid, true};
}

void CloseUnlistedDeliveries(TankDb& db, const RestoredTanks& tanks, const ZEMTIME_CZEMTIME& at) {
  std::vector<RowChange> changes;
  EachRow(db, "SELECT * FROM tb_delivery WHERE dry_state = 1 OR dry_state = 2", [&](IROWKX* row) {
    const std::int32_t tank = GuardedInt(row, "dry_tankid");
    const std::int32_t state = GuardedInt(row, "dry_state");
    if (!tanks.Listed(tank)) changes.push_back(DeliveryChange(GuardedInt(row, "dry_id"), state, false));
  });
  ApplyChanges(db, "tb_delivery", "dry_id", "dry_state", "dry_ends", changes, at);
}

void MarkUnlistedLeakTests(TankDb& db, const RestoredTanks& tanks, const ZEMTIME_CZEMTIME& at) {
  std::vector<RowChange> changes;
  EachRow(db, "SELECT * FROM tb_tleakreport  WHERE rpt_leak_status = 7 AND (rpt_type = 1 OR rpt_type = 2)",
          [&](IROWKX* row) {
            if (!tanks.Listed(GuardedInt(row, "rpt_tankid")))
              changes.push_back({GuardedInt(row, "rpt_id"), kLeakTestClosedAtRestart, true});
          });
  ApplyChanges(db, "tb_tleakreport", "rpt_id", "rpt_leak_status", "rpt_ends", changes, at);
}

}  // namespace

void StartupRestore(CTankManager& manager, const std::vector<std::int32_t>& restored) {
  const ZEMTIME_CZEMTIME at = GetClassZEMTime();
  const RestoredTanks tanks(restored);
  // A failing call ends the remaining passes; what was updated stays.
  RunAbandonable([&] {
    TankDb db;
    // This return leaves only the lambda, so the tank loop below still runs.
    if (FAILED(db.Create())) return;
    db.Open();
    EndUnlistedAlarms(db, tanks, at);
    CloseUnlistedDeliveries(db, tanks, at);
    MarkUnlistedLeakTests(db, tanks, at);
    db.Close();
  });
  for (std::size_t i = 0; i < manager.TankCount(); ++i) {
    CTank& tank = manager.TankAt(i);
    // Each call has its own RunAbandonable, so a failure here keeps neither the remap nor the next
    // tanks from running.
    RunAbandonable([&] { tank.CloseOrphanDensityEvents(); });
    RunAbandonable([&] { tank.RemapDensityEvents(); });
  }
}

void CloseOpenDeliveries(std::int32_t tankId, bool all) {
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  RunAbandonable([&] {
    TankDb db;
    if (FAILED(db.Create())) return;
    db.Open();
    // The inner query finds deliveries through the tank's open rows, and the outer one takes the
    // rows of other tanks with the same dry_dryid. If tanks 1 and 2 share a delivery and only tank
    // 1's row is open, both rows come back.
    const std::string sql = sql::Format(
        "SELECT a.* FROM tb_delivery AS a JOIN (SELECT dry_dryid FROM tb_delivery WHERE (dry_state = 1 OR "
        "dry_state = 2) AND dry_tankid = ? ) AS b ON a.dry_dryid = b.dry_dryid",
        {sql::Literal(tankId)});
    // A delivery with two open rows of this tank comes back twice from the join. The change is
    // decided from the state read here, before anything is written, so the second write repeats
    // the first.
    std::vector<RowChange> changes;
    EachRow(db, sql, [&](IROWKX* row) {
      const std::int32_t id = GuardedInt(row, "dry_id");
      logMessage(LOG_PRI_NOTICE, "Tank %ld - close delivery %d", static_cast<long>(tankId), id);
      changes.push_back(DeliveryChange(id, GuardedInt(row, "dry_state"), all));
    });
    ApplyChanges(db, "tb_delivery", "dry_id", "dry_state", "dry_ends", changes, now);
    db.Close();
  });
}

bool ReadLatestPassedStatisticalTest(std::int32_t tankId, LeakTestReportEnd* record) {
  if (!record) return false;
  // Stays false when the database object cannot be created or no row is found, and record is then
  // left untouched.
  bool found = false;
  RunAbandonable([&] {
    TankDb db;
    if (FAILED(db.Create())) return;
    db.Open();
    db.Execute(sql::Format(
        "SELECT * FROM tb_tleakreport WHERE rpt_tankid = ? AND rpt_type = ? AND rpt_leak_status = ? ORDER BY "
        "rpt_occurs DESC",
        {sql::Literal(tankId), sql::Literal(kStatisticalLeakTest), sql::Literal(kLeakTestPassed)}));
    // The rows are sorted newest first, so the first one is the answer.
    if (db.MoveFirst() == S_OK) {
      found = true;
      record->status = static_cast<std::uint32_t>(GuardedInt(db.Row(), "rpt_leak_status"));
      record->ends = GuardedTimePair(db.Row(), "rpt_ends");
    }
    db.Close();
  });
  return found;
}

}  // namespace zem::tanks
