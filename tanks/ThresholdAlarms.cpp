/*
 * Turns a tank's measured values into alarm states with delays and hysteresis, and keeps an event
 * at the event manager in step with them. CheckThresholdAlarms walks through the classes;
 * UpdateThresholdAlarm fetches the compared value, lets EvaluateTankThreshold move the stored
 * state, then creates, updates or ends the event according to the result. State and timers live in
 * the tank's calculated state, so a delay that has run out is noticed only at the next evaluation.
 * ForceEndTankEvent enters by event type instead and passes the types that are not thresholds to
 * their own detectors.
 */
#include "tanks/ThresholdAlarms.h"

#include <cmath>

#include "common/ComErrorHook.h"
#include "common/interfaces/TankUnit.h"
#include "platform/log/Log.h"
#include "tanks/Tank.h"
#include "tanks/TankDelivery.h"
#include "tanks/TankEvents.h"
#include "tanks/TankManager.h"
#include "tanks/TimedLeakTest.h"

namespace zem::tanks {
namespace {

// Keeps rounding noise from switching a condition: a value must pass the limit by more than this
// to set it, and may miss the release limit by this much and still hold it.
constexpr double kTolerance = 1e-5;
constexpr double kConditionAbsent = -999.0;
// The longest delay in seconds whose milliseconds stay below the 32-bit timer limit.
constexpr std::int32_t kMaxDelaySeconds = static_cast<std::int32_t>((0xFFFFFFFFu - 1u) / 1000u);

struct ClassInfo {
  std::int32_t type;
  std::uint32_t statusBit;
  bool low;
};

// Indexed by class minus one, in the same order as the set-up's alarm thresholds. Moving a row
// would pair a threshold with another class's event type and status bit.
constexpr ClassInfo kClasses[kThresholdClasses] = {
    {33, 0x10000, true},  {32, 0x20000, false}, {38, 0x40000, false}, {22, 0x400, false},  {21, 0x800, false},
    {20, 0x8000, true},   {19, 0x4000, true},   {18, 0x1000, false},  {17, 0x2000, false}, {39, 0x80000, false},
};

bool InRange(int c) { return c >= 1 && c <= kThresholdClasses; }
// No range check here or in Threshold: class 0 would read before the array, so callers test
// InRange first.
const ClassInfo& Info(int c) { return kClasses[c - 1]; }
const TankThreshold& Threshold(CTank& tank, int c) { return tank.Setup().alarmThresholds[static_cast<std::size_t>(c - 1)]; }

// Timers are stopped with a start of 0, a value ThresholdDelayMs never returns, so a configured
// delay of zero is still a started timer.
void StopTimers(TankCalculatedState::AlarmState& s) {
  MsDeadline stopped;
  stopped.Start(0);
  s.SetOnTimer(stopped);
  s.SetOffTimer(stopped);
}

void StartTimer(MsDeadline* timer, std::int32_t seconds) { timer->Start(ThresholdDelayMs(seconds)); }

bool Worse(bool low, double x, double extreme) { return low ? x < extreme : x > extreme; }

}  // namespace

std::int32_t ThresholdEventType(int c) { return InRange(c) ? Info(c).type : 0; }
std::uint32_t ThresholdStatusBit(int c) { return InRange(c) ? Info(c).statusBit : 0; }
bool ThresholdIsLow(int c) { return InRange(c) && Info(c).low; }

int ThresholdClassOfType(std::int32_t type) {
  for (int c = 1; c <= kThresholdClasses; ++c)
    if (Info(c).type == type) return c;
  return 0;
}

// Example: 5 gives 5000, -3 gives 1, and 5000000 is first cut to 4294967, giving 4294967000, which
// still fits 32 bits. Without the cut the product would wrap to a much shorter delay.
std::uint32_t ThresholdDelayMs(std::int32_t seconds) {
  if (seconds <= 0) return 1;
  if (seconds > kMaxDelaySeconds) seconds = kMaxDelaySeconds;
  return static_cast<std::uint32_t>(seconds) * 1000u;
}

// Needs a class in range. NaN and -999.0 act differently later: NaN leaves the condition as it
// was, while -999.0 is compared as a number and so releases a high class with an ordinary limit.
// The classes that can return -999.0 are high ones.
double ThresholdComparedValue(CTank& tank, int c) {
  const TankMeasurement& m = tank.Measurement();
  const TankThreshold& t = Threshold(tank, c);
  // Flag 0x1 of the threshold suppresses the condition while a delivery runs; flag 0x2, used
  // below, selects volume instead of level.
  const bool absentInDelivery = (t.flags & 0x1) != 0 && (tank.DataStatus() & TANK_STATUS_DELIVERY) != 0;
  switch (c) {
    case 1:
    case 2:
      return m.averageTemperature;
    case 3:
    case 10:
      if (tank.MeterAddress(kReferenceMeterSlot) == kNoMeter) return kNoValue;
      if (m.densityMeter[kReferenceMeterSlot].checkStatus != kDensityAccepted || absentInDelivery)
        return kConditionAbsent;
      return tank.Conversions().BaseDensityFromDensity(m.measuredAefDensity, m.aefTemperature);
    case 4:
    case 5:
      if (absentInDelivery) return kConditionAbsent;
      return (t.flags & 0x2) ? m.waterVolume : m.waterLevel;
    default:
      return (t.flags & 0x2) ? m.grossTankVolume : m.productLevel;
  }
}

// Moves the state of one class and reports what happened, without touching events. Active is the
// alarm itself, Condition is the undelayed comparison; the two differ while an on or off delay is
// running.
int EvaluateTankThreshold(CTank& tank, double x, int c, bool forced) {
  if (!InRange(c)) return kThresholdOutOfRange;
  const bool low = Info(c).low;
  const TankThreshold& t = Threshold(tank, c);
  TankCalculatedState::AlarmState s = tank.Calculated().Alarm(c - 1);
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();

  // A missing limit switches the class off, and a forced end does the same at once, without the
  // off delay. The extreme is kept on a forced end and dropped otherwise.
  if (std::isnan(t.value) || forced) {
    if (!s.Active()) return kThresholdOff;
    s.SetActive(0);
    s.SetCondition(0);
    if (!forced) s.SetExtreme(kNoValue);
    s.SetLastChange(now);
    StopTimers(s);
    return kThresholdEnded;
  }

  const double h = std::isnan(t.hysteresis) ? 0.0 : t.hysteresis;
  const double v = t.value;
  const bool wasActive = s.Active() != 0;
  const bool wasCondition = s.Condition() != 0;
  bool condition = wasCondition;
  // Hysteresis applies only to release. High class, limit 100, hysteresis 2: 100.5 sets the
  // condition, 99 holds it but would not set it, 97.9 releases it. A low class mirrors this: limit
  // 10, hysteresis 1, set below 10 and held up to 11. A NaN value changes nothing.
  if (!std::isnan(x)) {
    if (low)
      condition = wasCondition ? x <= v + h + kTolerance : x < v - kTolerance;
    else
      condition = wasCondition ? x >= v - h - kTolerance : x > v + kTolerance;
  }
  s.SetCondition(condition ? 1 : 0);

  // Timers start only when the condition changes. Starting them at each evaluation would push the
  // deadline ahead and the delay could never run out.
  if (!wasActive && condition && !wasCondition) {
    MsDeadline on = s.OnTimer();
    StartTimer(&on, t.onDelay);
    s.SetOnTimer(on);
    // Stamped when the limit is crossed, not when the alarm is raised, so the event's start time
    // lies before its raise by the on delay.
    s.SetStarted(now);
    s.SetLastChange(now);
  } else if (wasActive && !condition && wasCondition) {
    MsDeadline off = s.OffTimer();
    StartTimer(&off, t.offDelay);
    s.SetOffTimer(off);
    s.SetLastChange(now);
  }

  // A condition that falls away before its on delay has run out leaves no trace, and the next
  // crossing waits for the full delay again.
  if (!wasActive && !condition) {
    s.SetExtreme(kNoValue);
    StopTimers(s);
    return kThresholdNothing;
  }
  bool justActive = false;
  if (!wasActive && condition && s.OnTimer().Expired()) {
    s.SetExtreme(x);
    s.SetActive(1);
    justActive = true;
  }
  // If the condition returns during the off delay, the alarm just stays active, and the next fall
  // starts the off delay anew.
  if (wasActive && !condition && s.OffTimer().Expired()) {
    s.SetExtreme(kNoValue);
    s.SetActive(0);
    s.SetCondition(0);
    StopTimers(s);
    return kThresholdEnded;
  }
  // The extreme is also followed during the on delay, but the raise replaces it with the current
  // value. Once active, only a strictly worse value is reported: for a low class at 9.5, 9.2 is
  // worse, while a later 9.4 or a second 9.2 is not.
  if (!std::isnan(x) && (s.Active() || condition)) {
    const double extreme = s.Extreme();
    if (std::isnan(extreme)) {
      s.SetExtreme(x);
    } else if (Worse(low, x, extreme)) {
      s.SetExtreme(x);
      if (s.Active()) return wasActive ? kThresholdWorse : kThresholdRaised;
    }
  }
  return justActive ? kThresholdRaised : kThresholdNothing;
}

int UpdateThresholdAlarm(CTank& tank, int c, bool forced) {
  if (!InRange(c)) return kThresholdClassOutside;
  const double x = ThresholdComparedValue(tank, c);
  int r = EvaluateTankThreshold(tank, x, c, forced);
  TankCalculatedState::AlarmState s = tank.Calculated().Alarm(c - 1);
  const std::int32_t heldId = s.EventId();
  if (forced && heldId == 0) return kThresholdNothing;
  // An active class without an event (the event manager was unreachable or Create
  // failed) raises at every evaluation until it has one.
  if (r == kThresholdNothing && s.Active() && heldId == 0) r = kThresholdRaised;
  if (r == kThresholdOutOfRange || r == kThresholdOff || r == kThresholdNothing) return r;
  // A worse value needs an event to be written to. A class without one raises instead, which
  // writes the same value to a new event.
  if (r == kThresholdWorse && heldId == 0) r = kThresholdRaised;

  const std::int32_t type = Info(c).type;
  const std::uint32_t bit = Info(c).statusBit;
  TankCalculatedState& calc = tank.Calculated();
  if (r == kThresholdEnded && heldId == 0) {
    // No event was ever begun: there is nothing to end at the event manager.
    calc.SetDataStatus(calc.DataStatus() & ~bit);
    return r;
  }

  com::ComPtr<IEventManager> manager = CreateTankEventManager();
  if (!manager) return r;
  com::ComPtr<IEvent> event;
  if (r == kThresholdRaised) {
    // This call for the same type and tank comes before Create, so that an event left open earlier
    // does not stay beside the new one.
    EndActiveEvent(manager.get(), type, kTankSourceType, tank.Id(), 0);
    CheckEventCall(manager->Create(0, event.put()), manager.get(), IEventManager::kIid);
    if (!event) return r;
    std::int32_t id = 0;
    CheckEventCall(event->get_Id(&id), event.get(), IEvent::kIid);
    // Kept before the calls that can abandon the update, so the next evaluation finds an id and
    // does not create a second event.
    s.SetEventId(id);
  } else if (FAILED(manager->Create(heldId, event.put())) || !event) {
    logMessage(LOG_PRI_WARNING, "Tank %d Event %d doesn't exist.", tank.Id(), heldId);
    return r;
  }

  if (r == kThresholdRaised) {
    logMessage(LOG_PRI_NOTICE, "Tank %d raise event %d - %s", tank.Id(), type, EventTypeText(type));
    calc.SetDataStatus(calc.DataStatus() | bit);
    PutTankKey(event.get(), c == 7 ? 1 : 6, type, tank.Id());
    PutStartTimes(event.get(), s.Started());
    CheckEventCall(event->put_Overstep(static_cast<float>(x)), event.get(), IEvent::kIid);
    CheckEventCall(event->Begin(), event.get(), IEvent::kIid);
  } else if (r == kThresholdWorse) {
    CheckEventCall(event->put_Overstep(static_cast<float>(x)), event.get(), IEvent::kIid);
  } else {
    logMessage(LOG_PRI_NOTICE, "Tank %d close event %d - %s", tank.Id(), type, EventTypeText(type));
    calc.SetDataStatus(calc.DataStatus() & ~bit);
    PutEndTimes(event.get(), s.LastChange());
    if (forced) CheckEventCall(event->put_EndStatus(1), event.get(), IEvent::kIid);
    CheckEventCall(event->End(), event.get(), IEvent::kIid);
    // Forgotten only after End has returned; a failing call before it leaves the id in place.
    s.SetEventId(0);
  }
  return r;
}

void CheckThresholdAlarms(CTank& tank) {
  if (tank.DataStatus() & 0x3) return;
  bool changed = false;
  for (int c = 1; c <= kThresholdClasses; ++c) {
    // A failing event call abandons the update of its own class; the others still run. A
    // raise abandoned after Create has kept its new event id, which the file must hold.
    const std::int32_t before = tank.Calculated().Alarm(c - 1).EventId();
    // Stays at this value when the update is abandoned, so in that case the changed event id alone
    // triggers the save.
    int r = kThresholdNothing;
    RunAbandonable([&] { r = UpdateThresholdAlarm(tank, c, false); });
    if (r == kThresholdRaised || r == kThresholdEnded || tank.Calculated().Alarm(c - 1).EventId() != before)
      changed = true;
  }
  // One save after the loop covers the changes of all classes. A merely worse value does not cause
  // one, and a tank without a manager is not saved.
  if (changed && tank.Manager()) tank.Manager()->Hooks().SaveCalculated(tank);
}

void ForceEndTankEvent(CTank& tank, std::int32_t type) {
  // A failing event call abandons this end only: the caller goes on with its next type.
  if (type == kEventTankDown) {
    TankCalculatedState& calc = tank.Calculated();
    if (calc.TankDownEventId() == 0) return;
    calc.SetTankDownEventId(0);  // forgotten also when the end cannot be sent
    RunAbandonable([&] {
      if (com::ComPtr<IEventManager> manager = CreateTankEventManager())
        EndActiveEvent(manager.get(), kEventTankDown, kTankSourceType, tank.Id(), 0);
    });
    return;
  }
  if (type == kEventDelivery) {
    // The running delivery ends void, by the detector of the leading tank's set-up.
    CTankManager* manager = tank.Manager();
    if (!manager || tank.Calculated().DeliveryEventId() == 0) return;
    RunAbandonable([&] {
      if (tank.Setup().calibrationMode != 0) EndSalesDelivery(*manager, tank, true);
      else EndLevelDelivery(*manager, tank, true);
    });
    return;
  }
  if (type == kEventLeakTestReport) {
    CTankManager* manager = tank.Manager();
    if (manager && tank.Calculated().TestEventId() != 0) ForceEndTimedLeakTest(*manager, tank);
    return;
  }
  if (type == kEventLeakDetected) {
    // A leak alarm raised by a volumetric test survives this call, because EndTimedLeakAlarm
    // leaves it open.
    if (tank.Calculated().LeakEventId() != 0) RunAbandonable([&] { EndTimedLeakAlarm(tank); });
    return;
  }
  // Type 19, for example, maps to class 7, which is then ended without its off delay. A type of no
  // class gives 0 and nothing happens.
  if (const int c = ThresholdClassOfType(type)) RunAbandonable([&] { UpdateThresholdAlarm(tank, c, true); });
}

}  // namespace zem::tanks
