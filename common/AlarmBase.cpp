/*
 * Turns a series of values into alarm episodes and keeps one event in step with each. Process
 * stores the value, Evaluate compares it and moves the state, MirrorTransition copies that move to
 * the event, Step acts on elapsed delays, and UpdateWorst comes last so that it sees an alarm
 * activated in the same call. The methods share state_, eventId_ and stateTime_, which holds the
 * start of a pending phase. With a start delay of 0, one Process call goes from normal through
 * start pending to active.
 */
#include "common/AlarmBase.h"

#include <cmath>

#include "platform/com/Variant.h"
#include "platform/log/Log.h"
#include "platform/time/OleDate.h"

namespace zem {

using com::ComPtr;
using com::Variant;

namespace {

Variant UserDate(CZemTime user) {
  double date = 0;
  FileTimeToVariantDate(user.Value(), &date);
  return Variant::Date(date);
}

}  // namespace

int AlarmBase::CompareDoubles(double a, double b, double tolerance) {
  // Both comparisons below are false for NaN, so without this test a missing value would count as
  // equal.
  if (std::isnan(a) || std::isnan(b)) return 2;
  const double d = a - b;
  if (d > tolerance) return 1;
  if (d < -tolerance) return -1;
  return 0;
}

// value_ and the manager are kept, so the next Process can open a new episode on the same manager.
void AlarmBase::Reset() {
  state_ = kNormal;
  worst_ = 0.0f;
  stateTime_ = 0;
  link_ = 0;
  eventId_ = 0;
  beginOwed_ = false;
  failureLogged_ = false;
}

void AlarmBase::Attach(IEventManager* manager) {
  eventManager_ = manager;  // borrowed: never added to, never released
  if (!manager) return;
  ComPtr<IEvent> event;
  if (FAILED(manager->FindActiveInChannel(Type(), SourceType(), SourceId(), SourceChannel(), event.put())) || !event)
    return;
  std::int32_t id = 0;
  if (FAILED(event->get_Id(&id))) return;
  // Kept even when the start time below is 0: the state is then left alone, and the next
  // kStartBegan removes this event before creating its own.
  eventId_ = id;
  std::int64_t start = 0;
  event->get_StartTimeSystem(&start);
  if (start == 0) return;
  float overstep = 0;
  if (SUCCEEDED(event->get_Overstep(&overstep))) worst_ = overstep;
  if (Linked()) {
    std::int32_t link = 0;
    if (SUCCEEDED(event->get_Link(&link))) link_ = link;
  }
  std::int32_t state = -1;
  event->get_State(&state);
  if (state == EVENT_STATE_NEW) {
    state_ = kStartPending;
    stateTime_ = static_cast<std::uint64_t>(start);
  } else if (state == EVENT_STATE_ACTIVE) {
    std::int64_t end = 0;
    event->get_EndTimeSystem(&end);
    // A stamped end time marks a pending end; kEndWithdrawn writes 0 back, so 0 reads as plainly
    // active here.
    if (end != 0) {
      state_ = kEndPending;
      stateTime_ = static_cast<std::uint64_t>(end);
    } else {
      state_ = kActive;
    }
    // An active event has already begun, so RetryEvent must not begin it again.
    beginOwed_ = false;
  }
}

void AlarmBase::Process(double value) {
  value_ = value;
  MirrorTransition(Evaluate());
  Step();
  UpdateWorst();
}

AlarmBase::Transition AlarmBase::Evaluate() {
  double t = Threshold();
  const double h = Hysteresis();
  const std::int32_t kind = CompareKind();
  // Hysteresis moves only the point where an active alarm starts to end. With kind 2, threshold
  // 100 and hysteresis 5, the alarm starts above 100 and an end begins at 94, but not at 97. Once
  // the end is pending the plain threshold applies again: 97 does not withdraw it, 101 does.
  if (h != 0.0 && state_ == kActive) {
    if (kind == 2) t -= h;
    else if (kind == 1) t += h;
  }
  const int r = CompareDoubles(value_, t, kCompareTolerance);
  switch (kind) {
    case 0:
    case 1:
    case 2: {
      // A missing value neither starts nor ends anything, but Process still calls Step, so a delay
      // already running can elapse.
      if (r == 2) return kNoChange;
      const int wanted = kind == 0 ? 0 : kind == 1 ? -1 : 1;
      return r == wanted ? ConditionTrue() : ConditionFalse();
    }
    // This kind does not reach ConditionFalse, so no value makes such an alarm begin to end.
    case 3:
      return std::isnan(value_) ? kNoChange : ConditionTrue();
    default:
      return kNoChange;
  }
}

AlarmBase::Transition AlarmBase::ConditionTrue() {
  if (state_ == kNormal) {
    state_ = kStartPending;
    stateTime_ = GetClassContinueTime();
    return kStartBegan;
  }
  if (state_ == kEndPending) {
    state_ = kActive;
    stateTime_ = 0;
    return kEndWithdrawn;
  }
  return kNoChange;
}

AlarmBase::Transition AlarmBase::ConditionFalse() {
  if (state_ == kActive) {
    state_ = kEndPending;
    stateTime_ = GetClassContinueTime();
    return kEndBegan;
  }
  if (state_ == kStartPending) {
    state_ = kNormal;
    stateTime_ = 0;
    return kStartWithdrawn;
  }
  return kNoChange;
}

ComPtr<IEvent> AlarmBase::OpenEvent() {
  ComPtr<IEvent> event;
  // Create with a known id opens that event; id 0 would ask for a new one, hence the guard.
  if (!eventManager_ || eventId_ == 0) return event;
  if (FAILED(eventManager_->Create(eventId_, event.put()))) event = nullptr;
  return event;
}

void AlarmBase::WriteKey(IEvent* event) {
  event->put_Class(Class());
  event->put_Type(Type());
  event->put_SourceType(SourceType());
  event->put_SourceId(SourceId());
  event->put_SourceChannel(SourceChannel());
}

void AlarmBase::NoteEventFailure(const char* what) {
  // Reset and a withdrawn start clear the flag, so the next episode can log again.
  if (failureLogged_) return;
  failureLogged_ = true;
  logMessage(LOG_PRI_WARNING, "alarm %d (%d/%d/%d): event %s failed, tried again while the alarm lasts", Type(),
             SourceType(), SourceId(), SourceChannel(), what);
}

// Needs a manager, which both callers check. eventId_ is set last and stays 0 on failure, which is
// what makes RetryEvent try again. A late event still carries the true start of the phase, because
// stateTime_ does not move meanwhile.
void AlarmBase::CreatePendingEvent() {
  ComPtr<IEvent> event;
  std::int32_t id = 0;
  if (FAILED(eventManager_->Create(0, event.put())) || !event || FAILED(event->get_Id(&id)) || id == 0) {
    NoteEventFailure("Create");
    return;
  }
  WriteKey(event.get());
  event->put_StartTimeSystem(static_cast<std::int64_t>(stateTime_.Value()));
  eventId_ = id;
}

void AlarmBase::MirrorTransition(Transition t) {
  if (!eventManager_) return;
  switch (t) {
    case kStartBegan:
      if (eventId_ != 0) eventManager_->Remove(eventId_);
      eventId_ = 0;
      CreatePendingEvent();
      break;
    case kStartWithdrawn:
      if (eventId_ != 0) eventManager_->Remove(eventId_);
      eventId_ = 0;  // also when the removal failed
      failureLogged_ = false;
      break;
    case kEndWithdrawn:
      if (ComPtr<IEvent> event = OpenEvent()) event->put_EndTimeSystem(0);
      break;
    case kEndBegan:
      if (ComPtr<IEvent> event = OpenEvent())
        event->put_EndTimeSystem(static_cast<std::int64_t>(stateTime_.Value()));
      break;
    case kNoChange:
      break;
  }
}

bool AlarmBase::DelayElapsed() {
  std::uint32_t d = 0;
  if (state_ == kStartPending) d = StartDelay();
  else if (state_ == kEndPending) d = EndDelay();
  else return false;
  // Without a delay the phase ends in the same Step. Otherwise it ends at the first Step at or
  // past the limit: pending since second 100 with a delay of 10, a Step at 109 does nothing and
  // one at 110 acts.
  if (d == 0) return true;
  return static_cast<std::uint32_t>(DurationSec(GetClassContinueTime(), stateTime_)) >= d;
}

void AlarmBase::Step() {
  if (DelayElapsed()) {
    if (state_ == kStartPending) {
      // The new state is set before Activate or Close, because both call OnAlarmChange and the
      // owner may read State there.
      state_ = kActive;
      stateTime_ = 0;
      Activate();
    } else {
      state_ = kNormal;
      stateTime_ = 0;
      Close();
    }
  }
  // After a refused Begin in Activate this makes a second attempt within the same Step.
  RetryEvent();
}

bool AlarmBase::BeginEvent(IEvent* event) {
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  // Replaces the pending phase's start with the time of this call: pending since 100 and begun at
  // 110, the event now starts at 110. A retried Begin stamps the time of the retry.
  event->put_StartTimeSystem(static_cast<std::int64_t>(now.system.Value()));
  event->put_StartTimeUser(UserDate(now.user));
  event->put_Overstep(worst_);
  if (!(build_ == AlarmBuild::kSensor && (ThresholdFlags() & 1)))
    event->put_Threshold(static_cast<float>(Threshold()));
  if (Linked()) event->put_Link(link_);
  return SUCCEEDED(event->Begin());
}

void AlarmBase::Activate() {
  worst_ = static_cast<float>(value_);
  if (build_ == AlarmBuild::kSensor) {
    logMessage(LOG_PRI_ALERT, "sensor %d (%d) activates event %d", SourceId(), SourceChannel(), Type());
    logMessage(LOG_PRI_NOTICE, "#{SNR;3;%d/%d;%d;%f;%f}#", SourceId(), SourceChannel(), Type(),
               static_cast<double>(worst_), Threshold());
  }
  // Stays set when there is no event to open or Begin fails, and RetryEvent then settles it.
  beginOwed_ = true;
  if (ComPtr<IEvent> event = OpenEvent()) {
    if (BeginEvent(event.get())) beginOwed_ = false;
    else NoteEventFailure("Begin");
  }
  OnAlarmChange();
}

void AlarmBase::Close() {
  if (build_ == AlarmBuild::kSensor) {
    logMessage(LOG_PRI_NOTICE, "sensor %d (%d) closes event %d", SourceId(), SourceChannel(), Type());
    logMessage(LOG_PRI_NOTICE, "#{SNR;3;%d/%d;%d;%f}#", SourceId(), SourceChannel(), Type(),
               static_cast<double>(worst_));
  }
  if (ComPtr<IEvent> event = OpenEvent()) {
    const ZEMTIME_CZEMTIME now = GetClassZEMTime();
    event->put_EndTimeSystem(static_cast<std::int64_t>(now.system.Value()));
    event->put_EndTimeUser(UserDate(now.user));
    if (Linked()) event->put_Link(link_);
    event->End();
  }
  // Comes before Reset so that the owner can still read the worst value, link and event id of the
  // closed alarm, although State is already normal.
  OnAlarmChange();
  Reset();
}

void AlarmBase::RetryEvent() {
  if (!eventManager_) return;
  if (state_ == kStartPending) {
    if (eventId_ == 0) CreatePendingEvent();
    return;
  }
  if (state_ != kActive) return;
  if (eventId_ == 0) {
    // Raised without an event (its Create was refused): create it now, begun at once.
    ComPtr<IEvent> event;
    std::int32_t id = 0;
    if (FAILED(eventManager_->Create(0, event.put())) || !event || FAILED(event->get_Id(&id)) || id == 0) {
      NoteEventFailure("Create");
      return;
    }
    WriteKey(event.get());
    eventId_ = id;
    beginOwed_ = true;
  }
  if (!beginOwed_) return;
  if (ComPtr<IEvent> event = OpenEvent()) {
    if (BeginEvent(event.get())) beginOwed_ = false;
    else NoteEventFailure("Begin");
  }
}

void AlarmBase::UpdateWorst() {
  // The end pending phase is left out, so the worst value stays as it was while the alarm was
  // active.
  if (state_ != kActive) return;
  if (!TrackWorst(value_, CompareKind())) return;
  if (ComPtr<IEvent> event = OpenEvent()) event->put_Overstep(worst_);
}

bool AlarmBase::TrackWorst(double value, std::int32_t kind) {
  // An activation reached while the values were missing has no worst value yet: the
  // first value seen afterwards becomes it.
  if (std::isnan(worst_) && !std::isnan(value) && (kind == 1 || kind == 2)) {
    worst_ = static_cast<float>(value);
    return true;
  }
  // The comparison is with the stored worst, not the previous value, so slow drift adds up: with
  // kind 2 and worst 10, 10.0005 is ignored but 10.0015 replaces it. Kinds 0 and 3 keep the
  // activation value.
  const int r = CompareDoubles(value, worst_, kWorstTolerance);
  if ((kind == 1 && r == -1) || (kind == 2 && r == 1)) {
    worst_ = static_cast<float>(value);
    return true;
  }
  return false;
}

// The event's id is not stored, so a failed call is not retried. True means the linked build ran
// this, even when no manager was attached or no event could be created.
bool AlarmBase::Momentary() {
  if (!Linked()) return false;
  if (eventManager_) {
    ComPtr<IEvent> event;
    if (SUCCEEDED(eventManager_->Create(0, event.put())) && event) {
      WriteKey(event.get());
      const ZEMTIME_CZEMTIME now = GetClassZEMTime();
      event->put_StartTimeSystem(static_cast<std::int64_t>(now.system.Value()));
      event->put_EndTimeSystem(static_cast<std::int64_t>(now.system.Value()));
      event->put_StartTimeUser(UserDate(now.user));
      event->put_EndTimeUser(UserDate(now.user));
      event->put_Overstep(worst_);
      event->put_Threshold(static_cast<float>(Threshold()));
      event->put_Link(link_);
      event->Momentary();
    }
  }
  OnAlarmChange();
  Reset();
  return true;
}

}  // namespace zem
