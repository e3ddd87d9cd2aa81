// AlarmBase: the alarm state machine under the sensor, line leak and tank leak alarms.
//
// A derived class answers the alarm's key (Type, Class, SourceType, SourceId,
// SourceChannel), its comparison (CompareKind, Threshold, Hysteresis) and its delays, and
// feeds one value per evaluation with Process (NaN: no value). The machine has four
// states, normal (0), start pending (1), active (3) and end pending (2), and mirrors each
// step into an event of the event manager: created (not begun) when a start becomes
// pending, removed when that start is withdrawn, begun when the start delay has passed,
// EndTimeSystem stamped while an end is pending and ended when the end delay has passed.
// While a phase is pending the event's StartTimeSystem / EndTimeSystem carry the
// continuous time at which it began, so Attach after a restart resumes the delays.
//
// Two builds (chosen at construction):
//   kLinked  link field written to the event's Link, Momentary available;
//   kSensor  ThresholdFlags (bit 0: the activation writes no Threshold), the sensor log
//            lines and "#{SNR;3;...}#" records at activation and close; no Link, no
//            Momentary.
//
// A failed Create or Begin of the event is tried again at every later Step while the
// alarm is start pending or active (logged once per alarm episode), so an alarm never
// stays unraised because the event manager refused one call. Other failing event calls
// are passed over: the alarm keeps its computed state.
//
// No lock of its own: the owner serialises every call (its worker thread, or start and
// stop while the worker is not running) and COM reads of State and Worst.
#pragma once

#include <cstdint>

#include "common/WorkerThread.h"
#include "common/interfaces/EventManager.h"
#include "platform/com/ComPtr.h"
#include "platform/time/ZemTime.h"

namespace zem {

enum class AlarmBuild { kLinked, kSensor };

class AlarmBase {
 public:
  static constexpr std::int32_t kNormal = 0;
  static constexpr std::int32_t kStartPending = 1;
  static constexpr std::int32_t kEndPending = 2;
  static constexpr std::int32_t kActive = 3;

  static constexpr double kCompareTolerance = 0.00001;
  static constexpr double kWorstTolerance = 0.001;

  explicit AlarmBase(AlarmBuild build = AlarmBuild::kLinked) : build_(build) {}
  // Drops the event manager pointer without releasing it.
  virtual ~AlarmBase() { eventManager_ = nullptr; }
  AlarmBase(const AlarmBase&) = delete;
  AlarmBase& operator=(const AlarmBase&) = delete;

  // Takes the borrowed pointer (the owner keeps the manager alive until Detach) and
  // restores the state from the manager's open event of this alarm's key, if any.
  virtual void Attach(IEventManager* manager);
  // Forgets the manager: states keep being computed, no event is touched.
  virtual void Detach() { eventManager_ = nullptr; }

  // The alarm's key and comparison, answered by the owner.
  virtual std::int32_t Type() = 0;
  virtual std::int32_t Class() = 0;
  virtual std::int32_t SourceType() = 0;
  virtual std::int32_t SourceId() = 0;
  // 0 equal, 1 below, 2 above (each within kCompareTolerance), 3 any value.
  virtual std::int32_t CompareKind() = 0;
  virtual double Threshold() = 0;
  virtual std::int32_t SourceChannel() { return 0; }
  virtual double Hysteresis() { return 0.0; }
  // Sensor build: bit 0 set, the activation writes no Threshold to the event.
  virtual std::int32_t ThresholdFlags() { return 0; }
  virtual std::uint32_t StartDelay() { return 0; }  // seconds
  virtual std::uint32_t EndDelay() { return 0; }    // seconds
  // Called after an activation, a close and a momentary event.
  virtual void OnAlarmChange() {}

  // Evaluates the value, mirrors the transition into the event, runs the delay step and
  // updates the worst value.
  void Process(double value);
  // The delay step alone, for owners without a new value.
  void Step();
  // Linked build: raises a momentary event of this alarm's key now (when a manager is
  // attached) and resets the alarm. False, doing nothing, in the sensor build.
  bool Momentary();
  // Clears state, worst, state time, link and event id; touches no event. Virtual so that
  // a derived alarm with fields of its own (the line leak alarms' test kind and
  // malfunction code) clears them with the block; it calls this one.
  virtual void Reset();

  std::int32_t State() const { return state_; }
  float Worst() const { return worst_; }
  std::int32_t EventId() const { return eventId_; }
  double Value() const { return value_; }
  CZemTime StateTime() const { return stateTime_; }
  std::int32_t Link() const { return link_; }
  void SetLink(std::int32_t link) { link_ = link; }
  AlarmBuild Build() const { return build_; }
  IEventManager* EventManager() const { return eventManager_; }

  // 2 when a or b is NaN, 1 when a - b > tolerance, -1 when a - b < -tolerance, else 0.
  static int CompareDoubles(double a, double b, double tolerance);

 protected:
  // Transition codes of Evaluate.
  enum Transition { kNoChange = 0, kStartBegan = 1, kStartWithdrawn = 2, kEndWithdrawn = 3, kEndBegan = 4 };

  Transition Evaluate();
  Transition ConditionTrue();
  Transition ConditionFalse();
  void MirrorTransition(Transition t);
  bool DelayElapsed();
  void Activate();
  void Close();
  void UpdateWorst();
  // Worst value tracking for the compare kind; true when worst changed.
  bool TrackWorst(double value, std::int32_t kind);

 private:
  bool Linked() const { return build_ == AlarmBuild::kLinked; }
  // The event of eventId (null when there is none or the manager refuses).
  com::ComPtr<IEvent> OpenEvent();
  // Creates the start-pending event of this key (eventId set on success).
  void CreatePendingEvent();
  // Writes the activation fields and begins the event; true when Begin succeeded.
  bool BeginEvent(IEvent* event);
  // The retry of a refused Create or Begin (start pending and active states).
  void RetryEvent();
  void NoteEventFailure(const char* what);
  void WriteKey(IEvent* event);

  AlarmBuild build_;
  double value_ = InvalidDouble();
  std::int32_t state_ = kNormal;
  float worst_ = 0.0f;
  CZemTime stateTime_;
  std::int32_t link_ = 0;
  std::int32_t eventId_ = 0;
  IEventManager* eventManager_ = nullptr;
  // The event is owed a Begin (active, but Begin failed or the event came late).
  bool beginOwed_ = false;
  bool failureLogged_ = false;
};

}  // namespace zem
