// The timed leak test's tb_tleakreport row (start and end), its debug records 23 to 25,
// NewReport 16 and the events 24 (leak test report) and 25 (leak detected). NaN columns
// are stored as NULL; the remembered row id reaches the SELECT as a bound value.
#include <cmath>
#include <mutex>
#include <string>

#include "common/ComErrorHook.h"
#include "common/DataAccessSession.h"
#include "common/VariantDate.h"
#include "common/sql/SqlQuote.h"
#include "platform/log/Log.h"
#include "tanks/TankDebugRecord.h"
#include "tanks/TankEvents.h"
#include "tanks/TankLogTag.h"
#include "tanks/TankManager.h"
#include "tanks/TimedLeakTest.h"

namespace zem::tanks {
namespace {

using com::Bstr;
using com::Variant;

// Store codes of the row's database step.
constexpr int kLeakRowNoObject = -1;
// Each code names the step that failed. The start writes it to the log, while the end only
// distinguishes zero from the rest.
constexpr int kLeakRowNotOpened = -2;
constexpr int kLeakRowSelectFailed = -3;
constexpr int kLeakRowTableFailed = -4;
constexpr int kLeakRowAddNewFailed = -5;
constexpr int kLeakRowUpdateFailed = -6;

// The event of a stored id, or null after its log line.
com::ComPtr<IEvent> StoredEvent(IEventManager* manager, const CTank& tank, std::int32_t id) {
  com::ComPtr<IEvent> event = OpenTankEventById(manager, id);
  if (!event) logMessage(LOG_PRI_WARNING, "Tank %d Event %d doesn't exist.", tank.Id(), id);
  return event;
}

// A failed call of the row: reported through the abandoning hook (caught here), true.
bool FailedLeakRowCall(HRESULT hr, IUnknown* itf, REFIID iid) {
  if (SUCCEEDED(hr)) return false;
  RunAbandonable([&] { ComErrorHook(kTankLogTag, hr, itf, iid); });
  return true;
}

// The columns of one row; the first failing write is remembered.
class LeakReportRow {
 public:
  // Borrows the row pointer, which must stay valid for as long as this object is used.
  explicit LeakReportRow(IROWKX* row) : row_(row) {}
  void Integer(const char* column, std::int32_t v) { Check(row_->put_ValueInteger(Bstr(column), v)); }
  void Real(const char* column, double v) { Check(row_->put_ValueDouble(Bstr(column), v)); }
  // The DATE column (user part; empty for a zero pair) and its "_ct" partner.
  void Times(const std::string& column, const ZEMTIME_CZEMTIME& at) {
    // Example: "rpt_ends" with a zero pair stores an empty date and 0 in "rpt_ends_ct". The
    // partner column takes the system part, on which durations are measured, so it is unaffected
    // by changes of the wall clock.
    Variant date;
    if (at.user.Value() != 0) FileTimeToVariantDate(at.user.Value(), &date);
    Check(row_->put_ValueDateTime(Bstr(column), date));
    Check(row_->put_ValueBigInteger(Bstr(column + "_ct"), static_cast<std::int64_t>(at.system.Value())));
  }
  bool Failed() const { return failed_; }

 private:
  void Check(HRESULT hr) {
    // Later writes are still carried out after a failure, but only the first one is reported,
    // which keeps one broken row from filling the log.
    if (!failed_ && FailedLeakRowCall(hr, row_, IROWKX::kIid)) failed_ = true;
  }
  IROWKX* row_;
  bool failed_ = false;
};

// Start and end write the same columns. At the start the end columns are written as missing
// instead of being skipped, so a reused row keeps nothing of an earlier test.
void WriteColumns(LeakReportRow& row, const CTank& tank, const TimedLeakTestRecord& r, bool endRow) {
  const double maxVolume = tank.Setup().maxVolume;
  row.Integer("rpt_tankid", r.tankId);
  row.Integer("rpt_groupid", r.groupId);
  row.Integer("rpt_productid", r.productId);
  row.Integer("rpt_type", r.reportType);
  row.Integer("rpt_rate", r.rate);
  row.Times("rpt_occurs", r.start);
  row.Real("rpt_bgn_prd_temp", r.startTemperature);
  row.Real("rpt_bgn_prd_level", r.startLevel);
  row.Real("rpt_bgn_prd_volume", r.startVolume);
  row.Real("rpt_bgn_prd_volume_tc", r.startCompensated);
  row.Real("rpt_bgn_wtr_level", r.startWaterLevel);
  // Stored as a fraction, not a percentage: 5000 in a tank of 10000 gives 0.5.
  row.Real("rpt_bgn_tnk_volume_pc", r.startVolume / maxVolume);
  row.Integer("rpt_leak_status", static_cast<std::int32_t>(r.status));
  row.Real("rpt_leak_threshold", r.threshold);
  row.Times("rpt_ends", endRow ? r.end : ZEMTIME_CZEMTIME{});
  row.Real("rpt_end_prd_temp", endRow ? r.endTemperature : kNoValue);
  row.Real("rpt_end_prd_level", endRow ? r.endLevel : kNoValue);
  row.Real("rpt_end_prd_volume", endRow ? r.endVolume : kNoValue);
  row.Real("rpt_end_prd_volume_tc", endRow ? r.endCompensated : kNoValue);
  // Taken from the live measurement, because the record has no field in use for the water level at
  // the end.
  row.Real("rpt_end_wtr_level", endRow ? tank.Measurement().waterLevel : kNoValue);
  row.Real("rpt_end_tnk_volume_pc", endRow ? r.endVolume / maxVolume : kNoValue);
  // A reused row of an earlier automatic test loses its old verdict's rate at the start.
  row.Real("rpt_leak_volume", endRow ? r.leakRate : kNoValue);
}

// Writes the record into the remembered row when it still exists, else into a new row:
// 0 with *rowId the row's rpt_id, or a store code (*rowId unchanged).
int WriteLeakReportRow(const CTank& tank, const TimedLeakTestRecord& r, bool endRow, std::int32_t* rowId) {
  // Both ways, the remembered row and a new one, meet at the column writing below; they differ
  // only in how the cursor reaches its row.
  DataAccessSession db;
  if (FAILED(db.Create())) return kLeakRowNoObject;
  IRSKX* rs = db.Cursor();
  bool rowFound = false;
  if (*rowId != 0) {
    if (FailedLeakRowCall(db.Open(), db.Object(), IDAOKX::kIid)) return kLeakRowNotOpened;
    const HRESULT selected =
        db.Execute(sql::Format("SELECT * FROM tb_tleakreport WHERE rpt_id = ?", {sql::Literal(*rowId)}));
    if (FailedLeakRowCall(selected, db.Object(), IDAOKX::kIid)) return kLeakRowSelectFailed;
    std::int32_t count = 0;
    // A count that cannot be read is treated like a deleted row, and the record then goes into a
    // new one.
    rowFound = SUCCEEDED(rs->get_RecordCount(&count)) && count > 0;
    // The query's session is closed before the table is opened for adding.
    if (!rowFound) db.Close();
  }
  if (!rowFound) {
    if (FailedLeakRowCall(db.OpenTable("tb_tleakreport"), db.Object(), IDAOKX::kIid)) return kLeakRowTableFailed;
    if (FailedLeakRowCall(rs->AddNew(), rs, IRSKX::kIid)) return kLeakRowAddNewFailed;
  }
  LeakReportRow columns(db.Row());
  WriteColumns(columns, tank, r, endRow);
  // Update is not called when a column failed, so a partly filled record is not sent to the table.
  if (columns.Failed() || FailedLeakRowCall(rs->Update(), rs, IRSKX::kIid)) return kLeakRowUpdateFailed;
  // Read after Update, when a newly added row has its id. The caller's id changes only once this
  // succeeds, so a failed attempt leaves the old one usable.
  std::int32_t stored = 0;
  if (FailedLeakRowCall(db.Row()->get_ValueInteger(Bstr("rpt_id"), &stored), db.Row(), IROWKX::kIid))
    return kLeakRowUpdateFailed;
  *rowId = stored;
  db.Close();
  return 0;
}

// Depends on the type in the tank's state, which therefore has to stay until the end row has been
// written. Anything but volumetric uses the tank leak test settings.
const LeakTestSettings& ReportSettings(const CTankManager& m, const CTank& tank) {
  return tank.Calculated().TimedLeakTestType() == static_cast<std::uint32_t>(kTestVolumetric)
             ? m.Settings().volumetricLeakTest
             : m.Settings().tankLeakTest;
}

void PutReportKind(TimedLeakTestRecord& r, const LeakTestSettings& s) {
  r.reportType = s.type;
  r.rate = s.rate;
  r.threshold = s.threshold;
}

// NaN reaches the table as NULL, which keeps a missing value apart from a measured zero.
void SetEndValuesMissing(TimedLeakTestRecord& r) {
  r.endLevel = r.endVolume = r.endTemperature = r.endCompensated = kNoValue;
  r.leakRate = kNoValue;
}

void SaveLeakTestState(CTankManager& m, CTank& tank) { m.Hooks().SaveCalculated(tank); }

void CheckEvent(HRESULT hr, IEvent* event) { CheckEventCall(hr, event, IEvent::kIid); }

// Reuses the event whose id is still held, such as one opened by a start whose row could not be
// stored, so repeated attempts do not pile up events.
void OpenTestEvent(CTank& tank, const TimedLeakTestRecord& r) {
  TankCalculatedState& c = tank.Calculated();
  com::ComPtr<IEventManager> manager = CreateTankEventManager();
  if (!manager) return;
  com::ComPtr<IEvent> event;
  if (c.TestEventId() != 0) {
    event = OpenTankEventById(manager.get(), c.TestEventId());
    if (!event) logMessage(LOG_PRI_WARNING, "Tank %d Event %d doesn't  exist.", tank.Id(), c.TestEventId());
  }
  if (!event) {
    EndActiveEvent(manager.get(), kEventLeakTestReport, kTankSourceType, tank.Id(), 0);
    CheckEventCall(manager->Create(0, event.put()), manager.get(), IEventManager::kIid);
  }
  if (!event) return;
  logMessage(LOG_PRI_NOTICE, "Tank %d leak test starting", tank.Id());
  PutTankKey(event.get(), 4, kEventLeakTestReport, tank.Id());
  // Links the event to the report row, so the row id has to be in the tank's state before this
  // function runs.
  CheckEvent(event->put_Link(c.TestReportRowId()), event.get());
  PutStartTimes(event.get(), r.start);
  CheckEvent(event->Begin(), event.get());
  std::int32_t id = 0;
  CheckEvent(event->get_Id(&id), event.get());
  // Reached only when Begin and get_Id have succeeded, so an event that failed to begin is not
  // remembered.
  c.SetTestEventId(id);
}

void DebugRecords(CTank& tank, const TimedLeakTestRecord& r) {
  const double maxVolume = tank.Setup().maxVolume;
  const long id = static_cast<long>(tank.Id());
  // The three records share this one time, so they can be matched as belonging to the same test.
  const zem::time::CalendarTime now = DebugRecordTime();
  WriteDebugRecord(23, now, ";%ld;%d;%d;%lf;%lf;%lf;%lf;%lf;%lf;%lf", id, r.reportType, r.rate, r.startTemperature,
                   r.startLevel, r.startVolume, r.startCompensated, r.startVolume / maxVolume, r.threshold, 0.0);
  zem::time::CalendarTime start{};
  // The readable start time comes from the user part, while the rate was calculated from the
  // system part.
  zem::time::FileTimeToCalendar(r.start.user.Value(), &start);
  WriteDebugRecord(24, now, ";%ld;%d/%d/%d;%02d:%02d:%02d", id, start.day, start.month, start.year, start.hour,
                   start.minute, start.second);
  WriteDebugRecord(25, now, ";%ld;%lf;%lf;%lf;%lf;%lf;%d;%lf;%lf", id, r.endTemperature, r.endLevel, r.endVolume,
                   r.endCompensated, r.endVolume / maxVolume, static_cast<int>(r.status), r.leakRate,
                   tank.Measurement().productBaseDensity);
}

void RaiseLeakAlarm(CTankManager& m, CTank& tank, IEventManager* manager, const TimedLeakTestRecord& r,
                    std::int32_t link) {
  TankCalculatedState& c = tank.Calculated();
  // The alarm is set and saved before the event manager is needed, so it stands even if the
  // manager cannot be reached or a call below fails.
  c.SetDataStatus(c.DataStatus() | kStatusLeakDetected);
  // The alarm's time and origin go with the bit, so that it can be ended without an event.
  c.SetLeakAlarmTime(r.end.user);
  // Origin 2 marks a volumetric test and 1 a timed or automatic one. It later decides which passed
  // test or command may end the alarm.
  c.SetLeakAlarmOrigin(c.TimedLeakTestType() == static_cast<std::uint32_t>(kTestVolumetric) ? 2 : 1);
  SaveLeakTestState(m, tank);
  if (!manager) return;
  EndActiveEvent(manager, kEventLeakDetected, kTankSourceType, tank.Id(), 0);
  com::ComPtr<IEvent> event;
  CheckEventCall(manager->Create(0, event.put()), manager, IEventManager::kIid);
  if (!event) return;
  logMessage(LOG_PRI_NOTICE, "Tank %d leak detected - alarm", tank.Id());
  PutTankKey(event.get(), 4, kEventLeakDetected, tank.Id());
  CheckEvent(event->put_Link(link), event.get());
  PutStartTimes(event.get(), r.end);
  CheckEvent(event->put_Overstep(static_cast<float>(r.leakRate)), event.get());
  CheckEvent(event->Begin(), event.get());
  std::int32_t id = 0;
  CheckEvent(event->get_Id(&id), event.get());
  // The id exists only now, so a second save is needed to bring it into the state file.
  c.SetLeakEventId(id);
  SaveLeakTestState(m, tank);
}

// Ends event 25 by its id and forgets the alarm; the log texts of EndTimedLeakAlarm
// (byAlarmEnd) or of a passed test.
void EndLeakAlarm(CTank& tank, IEventManager* manager, const ZEMTIME_CZEMTIME& at, bool byAlarmEnd) {
  TankCalculatedState& c = tank.Calculated();
  c.SetDataStatus(c.DataStatus() & ~kStatusLeakDetected);
  // The id is read before it is cleared. The state is reset ahead of the event calls, so the alarm
  // is over for the tank even when the event cannot be found or ended.
  const std::int32_t id = c.LeakEventId();
  c.SetLeakEventId(0);
  c.SetLeakAlarmOrigin(0);
  c.SetLeakAlarmTime(CZemTime(0));
  if (!manager) return;
  com::ComPtr<IEvent> event = OpenTankEventById(manager, id);
  if (!event) {
    if (byAlarmEnd) logMessage(LOG_PRI_WARNING, "Tank: %d Event %d doesn't exist.", tank.Id(), id);
    else logMessage(LOG_PRI_WARNING, "Tank %d Event %d doesn't exist.", tank.Id(), id);
    return;
  }
  if (byAlarmEnd) logMessage(LOG_PRI_NOTICE, "Tank: %d leak detected end - alarm end", tank.Id());
  else logMessage(LOG_PRI_NOTICE, "Tank %d leak detected end - alarm end", tank.Id());
  PutTankKey(event.get(), 4, kEventLeakDetected, tank.Id());
  PutEndTimes(event.get(), at);
  CheckEvent(event->End(), event.get());
}

void CloseTestEvent(CTank& tank, IEventManager* manager, const TimedLeakTestRecord& r, std::int32_t link) {
  TankCalculatedState& c = tank.Calculated();
  const std::int32_t id = c.TestEventId();
  // Forgotten before the manager is used: a failing call does not leave an old id that the next
  // start would take for its own event.
  c.SetTestEventId(0);
  if (!manager) return;
  com::ComPtr<IEvent> event = StoredEvent(manager, tank, id);
  if (!event) return;
  logMessage(LOG_PRI_NOTICE, "Tank %d leak test finished", tank.Id());
  PutTankKey(event.get(), 4, kEventLeakTestReport, tank.Id());
  CheckEvent(event->put_Link(link), event.get());
  PutEndTimes(event.get(), r.end);
  CheckEvent(event->put_Overstep(static_cast<float>(r.leakRate)), event.get());
  CheckEvent(event->End(), event.get());
}

// Checks the measured inputs only. A value that gets lost in the conversion shows up afterwards as
// a NaN compensated volume, which both callers test separately.
bool MeasurementMissing(const TankMeasurement& meas) {
  return std::isnan(meas.fineProductLevel) || std::isnan(meas.waterLevel) || std::isnan(meas.averageTemperature);
}

}  // namespace

int StoreTimedLeakTestStart(CTankManager& m, CTank& tank, const ZEMTIME_CZEMTIME& start) {
  const TankMeasurement& meas = tank.Measurement();
  if (MeasurementMissing(meas)) {
    logMessage(LOG_PRI_ERR, "tank %d - TLT start bad data", tank.Id());
    return 0;
  }
  TankCalculatedState& c = tank.Calculated();
  // The new values are gathered in a local record and put into the tank's state after the checks,
  // so bad data leaves the previous record unchanged.
  TimedLeakTestRecord r = c.TestRecord();
  r.phase = 1;
  r.tankId = tank.Id();
  r.groupId = tank.Setup().group;
  r.productId = tank.Setup().product;
  r.start = start;
  r.startLevel = meas.fineProductLevel;
  r.startVolume = tank.Conversions().Level2Volume(meas.fineProductLevel);
  r.startTemperature = meas.averageTemperature;
  r.startCompensated = CompensatedTankVolume(tank);
  r.startWaterLevel = meas.waterLevel;
  if (std::isnan(r.startCompensated)) {
    logMessage(LOG_PRI_ERR, "tank %d - TLT start bad data.", tank.Id());
    return 0;
  }
  // Only a filler until the test ends: the start row writes an empty end time, whatever stands
  // here.
  r.end = r.start;
  if (std::isnan(r.startLevel) || std::isnan(r.startVolume) || std::isnan(r.startTemperature)) {
    logMessage(LOG_PRI_ERR, "tank %d - TLT start bad  data", tank.Id());
    return 0;
  }
  SetEndValuesMissing(r);
  r.status = kTestRunning;
  PutReportKind(r, ReportSettings(m, tank));
  c.SetTestRecord(r);

  // Not zero when an earlier row may be used again, as after an automatic test that ended void.
  // Zero leads to a new row.
  std::int32_t rowId = c.TestReportRowId();
  const int code = WriteLeakReportRow(tank, r, false, &rowId);
  if (code == 0) {
    c.SetTestReportRowId(rowId);
    // Saved before the event calls, so the link to the stored row is not lost if one of them
    // abandons the start.
    SaveLeakTestState(m, tank);
  }
  // Runs even when the row was not stored. The test still does not start, and the next attempt
  // finds this event by its id.
  OpenTestEvent(tank, r);
  SaveLeakTestState(m, tank);
  if (code != 0) {
    logMessage(LOG_PRI_WARNING, "CTank::StoreTimedLeakTestStart id: %ld - not stored %d", static_cast<long>(tank.Id()),
               code);
    return 0;
  }
  return 1;
}

int StoreTimedLeakTestEnd(CTankManager& m, CTank& tank, const ZEMTIME_CZEMTIME& end) {
  // Incomplete data gives no end at all: the test keeps running and is judged again when the
  // values are back.
  if (MeasurementMissing(tank.Measurement()) || std::isnan(CompensatedTankVolume(tank))) {
    logMessage(LOG_PRI_ERR, "tank %d - TLT end bad data", tank.Id());
    return 0;
  }
  TankCalculatedState& c = tank.Calculated();
  // Works on a local record, which EvaluateTimedLeakTest fills with the end values and the
  // verdict.
  TimedLeakTestRecord r = c.TestRecord();
  const bool evaluated = EvaluateTimedLeakTest(m, tank, r, end) != 0;
  std::int32_t rowId = c.TestReportRowId();
  if (!evaluated) {
    r.phase = 2;
    r.tankId = tank.Id();
    r.groupId = tank.Setup().group;
    r.start = r.end = GetClassZEMTime();
    // There was no start to report, so -1.0 marks the start columns and both times are set to the
    // present moment.
    r.startLevel = r.startVolume = r.startTemperature = r.startCompensated = -1.0;
    r.startWaterLevel = kNoValue;
    SetEndValuesMissing(r);
    r.status = kTestNoStartData;
    PutReportKind(r, ReportSettings(m, tank));
  }
  // Nothing of the test changes until its end row is stored: a failed store leaves the
  // test running, and the next step judges it again.
  if (WriteLeakReportRow(tank, r, true, &rowId) != 0) return 0;
  c.SetTestRecord(r);
  c.SetTestReportRowId(rowId);
  SaveLeakTestState(m, tank);
  // Keeps the row id for the event links, because the id in the tank's state may be reset below
  // before the events are written.
  const std::int32_t link = rowId;
  m.FireNewReport(tank.Id(), TANK_REPORT_LEAK_TEST, link);

  com::ComPtr<IEventManager> manager = CreateTankEventManager();
  const auto type = static_cast<std::int32_t>(c.TimedLeakTestType());
  if (!evaluated) {
    if (type != kTestAutomatic) c.SetTestReportRowId(0);
  } else {
    // Only a pass or a leak counts as a valid test. Other verdicts leave the time of the last test
    // and the overdue warning as they are.
    if (r.status == kTestPassed || r.status == kTestLeak) {
      c.SetLastTestEnd(GetClassContinueTime());
      c.SetTestReportRowId(0);
      DebugRecords(tank, r);
      // A valid test ends the overdue warning, bit and event together.
      if (c.DataStatus() & kStatusTestOverdue) EndLeakTestWarning(m, tank);
    }
    // While a leak alarm stands, another leak verdict changes neither its time, its origin nor its
    // event.
    if (r.status == kTestLeak && !(c.DataStatus() & kStatusLeakDetected))
      RaiseLeakAlarm(m, tank, manager.get(), r, link);
    // A passed volumetric test ends an alarm of either origin; a passed timed or automatic test
    // ends only one of origin 1. With a volumetric alarm standing, a timed pass therefore leaves
    // it open.
    if (r.status == kTestPassed && (c.DataStatus() & kStatusLeakDetected) &&
        (type == kTestVolumetric || c.LeakAlarmOrigin() == 1)) {
      EndLeakAlarm(tank, manager.get(), r.end, false);
      SaveLeakTestState(m, tank);
    }
    // Only an automatic test that ended void keeps its row for the next automatic start.
    if (type == kTestTimed || type == kTestVolumetric) c.SetTestReportRowId(0);
  }
  // Comes last and uses the saved link, so the report event still points to its row when the
  // remembered id is already 0.
  CloseTestEvent(tank, manager.get(), r, link);
  SaveLeakTestState(m, tank);
  return 1;
}

void EndUnstoredTestEvent(CTankManager& m, CTank& tank, const ZEMTIME_CZEMTIME& end) {
  // The end time and the missing rate go into a local record for the event only; the tank's own
  // record stays as it was.
  TimedLeakTestRecord r = tank.Calculated().TestRecord();
  r.end = end;
  r.leakRate = kNoValue;
  com::ComPtr<IEventManager> manager = CreateTankEventManager();
  CloseTestEvent(tank, manager.get(), r, tank.Calculated().TestReportRowId());
  SaveLeakTestState(m, tank);
}

int EndTimedLeakAlarm(CTank& tank) {
  CTankManager* m = tank.Manager();
  {
    // Held from the test of the alarm bit to its removal, so the alarm cannot change in between
    // for others who take the same lock. The save follows after it is released.
    std::lock_guard lock(tank.DataLock());
    const TankCalculatedState& c = tank.Calculated();
    if (!(c.DataStatus() & kStatusLeakDetected)) return 1;
    if (c.LeakAlarmOrigin() != 1) return 2;  // a volumetric test's alarm stays open
    com::ComPtr<IEventManager> manager = CreateTankEventManager();
    EndLeakAlarm(tank, manager.get(), GetClassZEMTime(), true);
  }
  if (m) SaveLeakTestState(*m, tank);
  return 0;
}

}  // namespace zem::tanks
