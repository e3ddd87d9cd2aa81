// The automatic timed leak test schedule of a tank: the period start, the due mark of
// the automatic test and the leak-test-overdue warning (event 26, DataStatus 0x80).
#include "common/ComErrorHook.h"
#include "platform/log/Log.h"
#include "tanks/TankEvents.h"
#include "tanks/TankManager.h"
#include "tanks/TimedLeakTest.h"

namespace zem::tanks {
namespace {

// The factor turns setup intervals, counted in minutes, into the units of the time marks, and
// being 64-bit it keeps the products 64-bit.
constexpr std::uint64_t kScheduleUnitsPerMinute = 60ull * kZemTimeUnitsPerSecond;
// A mark this many periods behind jumps to now instead of catching up.
constexpr std::uint64_t kCatchUpPeriods = 10;

void EndOverdueEvent(CTank& tank, std::int32_t id) {
  com::ComPtr<IEventManager> manager = CreateTankEventManager();
  if (!manager) return;
  com::ComPtr<IEvent> event = OpenTankEventById(manager.get(), id);
  // An unknown id is only logged: the caller has already forgotten it, so there is no later
  // attempt.
  if (!event) {
    logMessage(LOG_PRI_WARNING, "Tank %d Event %d doesn't exist.", tank.Id(), id);
    return;
  }
  logMessage(LOG_PRI_NOTICE, "Tank %d close event %d - %s", tank.Id(), kEventLeakTestWarning,
             EventTypeText(kEventLeakTestWarning));
  PutTankKey(event.get(), 6, kEventLeakTestWarning, tank.Id());
  PutEndTimes(event.get(), GetClassZEMTime());
  CheckEventCall(event->End(), event.get(), IEvent::kIid);
}

void RaiseOverdueEvent(CTank& tank) {
  com::ComPtr<IEventManager> manager = CreateTankEventManager();
  if (!manager) return;
  EndActiveEvent(manager.get(), kEventLeakTestWarning, kTankSourceType, tank.Id(), 0);
  com::ComPtr<IEvent> event;
  CheckEventCall(manager->Create(0, event.put()), manager.get(), IEventManager::kIid);
  if (!event) return;
  logMessage(LOG_PRI_NOTICE, "Tank %d raise event %d - %s", tank.Id(), kEventLeakTestWarning,
             EventTypeText(kEventLeakTestWarning));
  PutTankKey(event.get(), 6, kEventLeakTestWarning, tank.Id());
  PutStartTimes(event.get(), GetClassZEMTime());
  CheckEventCall(event->Begin(), event.get(), IEvent::kIid);
  // The id is kept so that EndLeakTestWarning can find this event again.
  std::int32_t id = 0;
  CheckEventCall(event->get_Id(&id), event.get(), IEvent::kIid);
  tank.Calculated().SetOverdueEventId(id);
}

}  // namespace

void EndLeakTestWarning(CTankManager& m, CTank& tank) {
  TankCalculatedState& c = tank.Calculated();
  // Id and flag are copied first because both are cleared and saved before the event is closed.
  const std::int32_t id = c.OverdueEventId();
  const bool overdue = (c.DataStatus() & kStatusTestOverdue) != 0;
  c.SetDataStatus(c.DataStatus() & ~kStatusTestOverdue);
  c.SetOverdueEventId(0);
  m.Hooks().SaveCalculated(tank);
  if (overdue && id != 0) EndOverdueEvent(tank, id);  // id 0: raised without an event manager
}

// Each pass moves the period mark forward if a period has elapsed, then compares the last test's
// end with that mark.
void StepLeakTestSchedule(CTankManager& m, CTank& tank) {
  const TankSetup& setup = tank.Setup();
  if (setup.autoTestType != static_cast<std::uint32_t>(kTestAutomatic) || setup.testInterval == 0) return;
  TankCalculatedState& c = tank.Calculated();
  const std::uint64_t period = setup.testInterval * kScheduleUnitsPerMinute;
  const std::uint64_t now = GetClassContinueTime().Value();
  std::uint64_t mark = c.LeakTestPeriodMark().Value();
  if (now >= mark + period) {
    // With a 60-minute period and a mark at 0, minute 150 moves the mark to 120, keeping the
    // rhythm; minute 600 or later sets it to now.
    if (now >= mark + kCatchUpPeriods * period) {
      mark = now;
    } else {
      do mark += period;
      while (GetClassContinueTime().Value() >= mark + period);
    }
    c.SetLeakTestPeriodMark(CZemTime(mark));
    EndLeakTestWarning(m, tank);
  }
  // A test that ended at or after the mark satisfies this period.
  if (c.LastTestEnd().Value() >= mark) return;
  if (!(c.AlarmBits() & kTltAutoDue) && !(c.DataStatus() & kStatusTestRunning) && !c.TimedLeakTestRequested())
    c.SetAlarmBits(c.AlarmBits() | kTltAutoDue);
  // The mark is less than one period old here, so only a longestInterval shorter than testInterval
  // can bring the warning; 0 turns it off.
  const std::uint64_t overdueAfter = setup.longestInterval * kScheduleUnitsPerMinute;
  if (setup.longestInterval > 0 && now >= mark + overdueAfter && !(c.DataStatus() & kStatusTestOverdue)) {
    // The flag stops a second raise in this period, and saving last stores the new event id with
    // it.
    c.SetDataStatus(c.DataStatus() | kStatusTestOverdue);
    RaiseOverdueEvent(tank);
    m.Hooks().SaveCalculated(tank);
  }
}

}  // namespace zem::tanks
